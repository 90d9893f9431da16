// The sample grabber: a pass-through filter whose input accepts only what its media
// type allows (major type, subtype, format type; GUID_NULL accepts any). Samples pass
// unchanged, on the sender's thread; the last one may be kept for GetCurrentBuffer and
// handed to a BufferCB callback.
#include "platform/dshow/base_filter.h"
#include "platform/dshow/filters.h"

namespace dshow {
namespace {

class SampleGrabber : public BaseFilter, public ISampleGrabber {
  public:
    SampleGrabber() : BaseFilter(CLSID_SampleGrabber) {
        input_ = AddInputPin(u"Input", false);
        output_ = AddOutputPin(u"Output");
    }

    // Both bases bring IUnknown methods; sending these calls to BaseFilter keeps one reference
    // count, whichever interface the caller holds.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return BaseFilter::QueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return BaseFilter::AddRef(); }
    ULONG Release() override { return BaseFilter::Release(); }

    // ISampleGrabber
    HRESULT SetOneShot(BOOL oneShot) override {
        oneShot_ = oneShot;
        return S_OK;
    }
    HRESULT SetMediaType(const AM_MEDIA_TYPE* mt) override {
        std::lock_guard<std::mutex> g(lock_);
        wanted_ = mt ? MediaType(*mt) : MediaType();
        return S_OK;
    }
    HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* mt) override {
        return input_->ConnectionMediaType(mt);
    }
    HRESULT SetBufferSamples(BOOL buffer) override {
        buffer_ = buffer;
        return S_OK;
    }
    HRESULT GetCurrentBuffer(LONG* bufferSize, LONG* buffer) override {
        if (!bufferSize) return E_POINTER;
        std::lock_guard<std::mutex> g(lock_);
        if (!buffer_) return E_INVALIDARG;
        if (!haveLast_) return VFW_E_WRONG_STATE;
        LONG size = static_cast<LONG>(last_.size());
        if (!buffer) {
            *bufferSize = size;
            return S_OK;
        }
        if (*bufferSize < size) return E_OUTOFMEMORY;
        std::memcpy(buffer, last_.data(), last_.size());
        *bufferSize = size;
        return S_OK;
    }
    HRESULT GetCurrentSample(IMediaSample** sample) override {
        if (sample) *sample = nullptr;
        return E_NOTIMPL;
    }
    HRESULT SetCallback(ISampleGrabberCB* callback, LONG whichMethod) override {
        if (callback && whichMethod != 1) return E_NOTIMPL;  // only BufferCB is offered
        com::Ptr<ISampleGrabberCB> next(callback);
        {
            std::lock_guard<std::mutex> g(lock_);
            callback_.swap(next);
        }
        // The one replaced is let go outside the lock: its last release may call back.
        return S_OK;
    }

    // Filter hooks
    HRESULT CheckInputType(InputPin*, const AM_MEDIA_TYPE& mt) override {
        std::lock_guard<std::mutex> g(lock_);
        return MatchesPartial(mt, wanted_.get()) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    std::vector<MediaType> OutputTypes(OutputPin*) override {
        std::vector<MediaType> types;
        if (input_->IsConnected()) types.push_back(input_->ConnectedType());
        return types;
    }
    HRESULT CheckOutputType(OutputPin*, const AM_MEDIA_TYPE& mt) override {
        if (!input_->IsConnected()) return VFW_E_NOT_CONNECTED;
        MediaType in = input_->ConnectedType();
        // Samples leave in the input's layout, so a type that does not match it, or whose format
        // block has another length, is refused.
        return MatchesPartial(mt, in.get()) && mt.cbFormat == in->cbFormat
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }

    HRESULT Process(InputPin*, SamplePtr s) override {
        if (!s->IsEndOfStream()) {
            // The callback is called on a reference of its own, outside the lock: it may
            // call the grabber back (GetCurrentBuffer, SetCallback), and a SetCallback
            // meanwhile does not free it under the call.
            com::Ptr<ISampleGrabberCB> callback;
            {
                std::lock_guard<std::mutex> g(lock_);
                callback = callback_;
            }
            const bool buffer = buffer_;
            if (buffer || callback) {
                // Someone looks at the rows: they are made here, and what the callback
                // leaves in them is what goes on.
                if (HRESULT hr = s->MakeBytes(); FAILED(hr)) return hr;
            }
            if (buffer) {
                std::lock_guard<std::mutex> g(lock_);
                last_ = s->bytes;
                haveLast_ = true;
            }
            if (callback)
                callback->BufferCB(static_cast<double>(s->start) / 1e7, s->bytes.data(),
                                   static_cast<LONG>(s->bytes.size()));
        }
        if (oneShot_) {
            // One sample, then the stream ends here; later samples are dropped.
            if (shotDone_) return S_OK;
            shotDone_ = true;
            if (s->IsEndOfStream()) return PushStatus(output_->Deliver(std::move(s)));
            HRESULT hr = PushStatus(output_->Deliver(std::move(s)));
            if (hr != S_OK) return hr;
            return PushStatus(output_->DeliverEndOfStream());
        }
        return PushStatus(output_->Deliver(std::move(s)));
    }

    HRESULT Prepare() override {
        shotDone_ = false;
        return BaseFilter::Prepare();
    }

  protected:
    void* QueryOther(REFIID riid) override {
        // The address must be that of the ISampleGrabber base, since the caller receives it as a
        // bare void*.
        return riid == IID_ISampleGrabber ? static_cast<ISampleGrabber*>(this) : nullptr;
    }

  private:
    InputPin* input_;
    OutputPin* output_;
    std::mutex lock_;
    MediaType wanted_;  // guarded by lock_
    std::atomic<BOOL> oneShot_{FALSE}, buffer_{FALSE};
    SampleBytes last_;                     // guarded by lock_
    bool haveLast_ = false;                // guarded by lock_
    bool shotDone_ = false;                // the streaming thread's own (Prepare before it)
    com::Ptr<ISampleGrabberCB> callback_;  // guarded by lock_; called on a copy, unlocked
};

}  // namespace

HRESULT CreateSampleGrabber(IBaseFilter** out) {
    if (!out) return E_POINTER;
    *out = new SampleGrabber;
    return S_OK;
}

}  // namespace dshow
