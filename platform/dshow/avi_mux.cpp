// The AVI multiplexer: one input per stream (a new free input appears each time one is
// connected), the file written by the AVI writer engine on the name held by the file
// writer downstream, interleaved as IConfigInterleaving says. The end of every
// connected input finishes the file (index and trailer) and ends the stream into the
// file writer; Stop finishes it too, so a stopped file is whole.
#include <algorithm>

#include "platform/dshow/base_filter.h"
#include "platform/dshow/ffmpeg/avi_writer.h"
#include "platform/dshow/file_source.h"
#include "platform/dshow/file_writer.h"
#include "platform/dshow/filters.h"

namespace dshow {
namespace {

std::u16string InputName(std::size_t n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "Input %02zu", n + 1);
    return std::u16string(buf, buf + std::strlen(buf));
}

class AviMux : public BaseFilter, public IConfigInterleaving {
  public:
    AviMux() : BaseFilter(CLSID_AviDest) {
        output_ = AddOutputPin(u"AVI Out");
        inputs_.push_back(AddInputPin(InputName(0), false));
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return BaseFilter::QueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return BaseFilter::AddRef(); }
    ULONG Release() override { return BaseFilter::Release(); }

    // IConfigInterleaving
    HRESULT put_Mode(InterleavingMode mode) override {
        if (mode < INTERLEAVE_NONE || mode > INTERLEAVE_NONE_BUFFERED) return E_INVALIDARG;
        if (!Stopped()) return VFW_E_NOT_STOPPED;
        mode_ = mode;
        return S_OK;
    }
    HRESULT get_Mode(InterleavingMode* mode) override {
        if (!mode) return E_POINTER;
        *mode = mode_;
        return S_OK;
    }
    HRESULT put_Interleaving(const REFERENCE_TIME* period, const REFERENCE_TIME* preroll) override {
        if (!period || !preroll) return E_POINTER;
        if (*period < 0 || *preroll < 0) return E_INVALIDARG;
        if (!Stopped()) return VFW_E_NOT_STOPPED;
        period_ = *period;
        preroll_ = *preroll;
        return S_OK;
    }
    HRESULT get_Interleaving(REFERENCE_TIME* period, REFERENCE_TIME* preroll) override {
        if (!period || !preroll) return E_POINTER;
        *period = period_;
        *preroll = preroll_;
        return S_OK;
    }

    // Filter hooks
    HRESULT CheckInputType(InputPin*, const AM_MEDIA_TYPE& mt) override {
        if (mt.majortype != MEDIATYPE_Video && mt.majortype != MEDIATYPE_Audio)
            return VFW_E_TYPE_NOT_ACCEPTED;
        // Only streams whose codec the writer can describe (the compressors' outputs).
        auto info = CodecOf(mt);
        return info && info->par->codec_type != AVMEDIA_TYPE_UNKNOWN ? S_OK
                                                                     : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT OnInputConnected(InputPin*) override {
        std::lock_guard<std::mutex> g(muxLock_);
        bool allUsed = std::all_of(inputs_.begin(), inputs_.end(),
                                   [](InputPin* p) { return p->IsConnected(); });
        if (allUsed) inputs_.push_back(AddInputPin(InputName(inputs_.size()), false));
        return S_OK;
    }
    std::vector<MediaType> OutputTypes(OutputPin*) override {
        std::vector<MediaType> types;
        MediaType t;
        t.get().majortype = MEDIATYPE_Stream;
        t.get().subtype = MEDIASUBTYPE_Avi;
        t.get().formattype = FORMAT_None;
        t.get().bFixedSizeSamples = TRUE;
        t.get().lSampleSize = 1;
        types.push_back(std::move(t));
        return types;
    }

    HRESULT Prepare() override {
        FileWriter* sink = FileWriter::Behind(output_->Peer().get());
        if (!sink || sink->PathUtf8().empty()) return VFW_E_NOT_CONNECTED;
        std::lock_guard<std::mutex> g(muxLock_);
        writer_.reset();
        streams_.clear();
        HRESULT hr = ff::AviWriter::Create(sink->PathUtf8(), &writer_);
        if (FAILED(hr)) return hr;
        writer_->KeepFreeSpace(sink->FreeSpaceFloor());
        // Never over the file a source upstream reads, by whatever name it was given.
        std::vector<FileSource*> sources;
        FileSource::Upstream(this, &sources);
        for (FileSource* source : sources) {
            ff::FileIdentity id;
            if (ff::IdentityOf(source->Path(), &id)) writer_->KeepFile(id);
        }
        for (InputPin* in : inputs_) {
            if (!in->IsConnected()) continue;
            MediaType t = in->ConnectedType();
            auto info = CodecOf(t.get());
            int index = -1;
            hr = writer_->AddStream(info->par, info->timeBase, &index);
            if (FAILED(hr)) return hr;
            streams_.push_back({in, index, false});
        }
        if (streams_.empty()) return VFW_E_NOT_CONNECTED;
        hr = writer_->SetInterleaving(mode_ == INTERLEAVE_FULL,
                                      mode_ == INTERLEAVE_FULL ? period_ : 0, preroll_);
        if (FAILED(hr)) return hr;
        hr = writer_->Begin();
        if (FAILED(hr)) return hr;
        finished_ = false;
        return BaseFilter::Prepare();
    }

    HRESULT Process(InputPin* pin, SamplePtr s) override {
        std::unique_lock<std::mutex> g(muxLock_);
        Stream* st = Find(pin);
        if (!st || !writer_) return E_UNEXPECTED;
        if (s->IsEndOfStream()) {
            st->ended = true;
            HRESULT hr = writer_->EndOfStream(st->index);
            if (FAILED(hr)) return hr;
            if (!std::all_of(streams_.begin(), streams_.end(),
                             [](const Stream& x) { return x.ended; }))
                return S_OK;
            hr = FinishLocked(ff::AviWriter::Ending::Complete);
            // The whole output: as far as the longest stream went into the file.
            REFERENCE_TIME end = 0;
            for (const Stream& x : streams_) end = std::max(end, writer_->WrittenEnd(x.index));
            g.unlock();
            if (FAILED(hr)) return hr;
            ReportPosition(end);
            return PushStatus(output_->DeliverEndOfStream());
        }
        if (!s->packet) return S_OK;
        HRESULT hr = writer_->WritePacket(st->index, std::move(s->packet));
        // The position is what the file holds of every stream: the least of the
        // streams still running (what the interleaver still holds does not count).
        REFERENCE_TIME pos = -1;
        for (const Stream& x : streams_) {
            if (x.ended) continue;
            const REFERENCE_TIME reached = writer_->WrittenEnd(x.index);
            pos = pos < 0 ? reached : std::min(pos, reached);
        }
        g.unlock();
        if (pos >= 0) ReportPosition(pos);
        return hr;
    }

    // A run stopped before every input ended: the file's streams are cut to end
    // together rather than one of them running on alone.
    // The position then is where the file ends, what the writer still held included.
    HRESULT FinishStop() override {
        std::unique_lock<std::mutex> g(muxLock_);
        const bool wasFinished = finished_;
        const HRESULT hr = FinishLocked(ff::AviWriter::Ending::Stopped);
        REFERENCE_TIME end = 0;
        if (writer_)
            for (const Stream& x : streams_) end = std::max(end, writer_->WrittenEnd(x.index));
        g.unlock();
        if (!wasFinished && end > 0) ReportPosition(end);
        return hr;
    }

  protected:
    void* QueryOther(REFIID riid) override {
        return riid == IID_IConfigInterleaving ? static_cast<IConfigInterleaving*>(this) : nullptr;
    }

  private:
    struct Stream {
        InputPin* pin;
        int index;
        bool ended;
    };
    Stream* Find(InputPin* pin) {
        for (Stream& s : streams_)
            if (s.pin == pin) return &s;
        return nullptr;
    }
    HRESULT FinishLocked(ff::AviWriter::Ending how) {
        if (!writer_ || finished_) return finishResult_;
        finished_ = true;
        finishResult_ = writer_->Finish(how);
        return finishResult_;
    }

    OutputPin* output_;
    std::mutex muxLock_;
    std::vector<InputPin*> inputs_;
    std::vector<Stream> streams_;
    std::unique_ptr<ff::AviWriter> writer_;
    bool finished_ = false;
    HRESULT finishResult_ = S_OK;
    std::atomic<InterleavingMode> mode_{INTERLEAVE_NONE};
    REFERENCE_TIME period_ = 10000000, preroll_ = 0;
};

}  // namespace

HRESULT CreateAviMux(IBaseFilter** out) {
    if (!out) return E_POINTER;
    *out = new AviMux;
    return S_OK;
}

}  // namespace dshow
