// The media detector: opens a file with the splitter's demuxer (same formats, same
// confinement, the same cancellable reader) and reports its streams: count, major type,
// media type, length. Its open waits for each answer of the data no longer than the
// open's bound: a file on a share that stops answering fails put_Filename after it,
// with the read left behind, instead of holding the caller's thread.
#include "platform/dshow/class_factories.h"
#include "platform/dshow/ffmpeg/demuxer.h"
#include "platform/dshow/media_type.h"
#include "platform/win32/codepage.h"

namespace dshow {
namespace {

class MediaDet : public com::Object<IMediaDet> {
  public:
    HRESULT put_Filename(BSTR fileName) override {
        if (!fileName) return E_POINTER;
        std::lock_guard<std::mutex> g(lock_);
        demuxer_.reset();
        withoutStreams_ = false;
        current_ = 0;
        name_.assign(fileName, SysStringLen(fileName));
        HRESULT hr = S_OK;
        auto reader = ff::OpenSourceReader(win32::Utf16ToUtf8(name_), &hr);
        if (!reader) return FAILED(hr) ? hr : E_FAIL;
        // The detector names streams; the duration scan would cost a read of the file.
        hr = ff::Demuxer::Open(std::move(reader), &demuxer_, /*probeOnly=*/true);
        // A file whose tracks all keep their data elsewhere is a file without streams,
        // as the splitter sees it: no stream is named, and none is audio.
        withoutStreams_ = hr == ff::kNoStreamData;
        if (FAILED(hr)) {
            demuxer_.reset();
            if (withoutStreams_) return S_OK;
            // A file that cannot be read (or did not answer) says so; the rest is no media.
            return hr == E_FAIL ? VFW_E_UNKNOWN_FILE_TYPE : hr;
        }
        return S_OK;
    }
    HRESULT get_Filename(BSTR* fileName) override {
        if (!fileName) return E_POINTER;
        std::lock_guard<std::mutex> g(lock_);
        *fileName = SysAllocStringLen(name_.data(), static_cast<UINT>(name_.size()));
        return S_OK;
    }
    HRESULT get_OutputStreams(LONG* count) override {
        if (!count) return E_POINTER;
        std::lock_guard<std::mutex> g(lock_);
        *count = 0;
        if (withoutStreams_) return S_OK;
        if (!demuxer_) return E_INVALIDARG;
        *count = static_cast<LONG>(demuxer_->Streams().size());
        return S_OK;
    }
    HRESULT get_CurrentStream(LONG* index) override {
        if (!index) return E_POINTER;
        std::lock_guard<std::mutex> g(lock_);
        *index = current_;
        return S_OK;
    }
    HRESULT put_CurrentStream(LONG index) override {
        std::lock_guard<std::mutex> g(lock_);
        if (!demuxer_) return E_INVALIDARG;
        if (index < 0 || index >= static_cast<LONG>(demuxer_->Streams().size()))
            return E_INVALIDARG;
        current_ = index;
        return S_OK;
    }
    HRESULT get_StreamType(GUID* majorType) override {
        if (!majorType) return E_POINTER;
        std::lock_guard<std::mutex> g(lock_);
        *majorType = GUID_NULL;
        const ff::StreamInfo* s = Current();
        if (!s) return E_INVALIDARG;
        *majorType = s->kind == ff::StreamKind::Video ? MEDIATYPE_Video : MEDIATYPE_Audio;
        return S_OK;
    }
    HRESULT get_StreamMediaType(AM_MEDIA_TYPE* mt) override {
        if (!mt) return E_POINTER;
        std::lock_guard<std::mutex> g(lock_);
        std::memset(mt, 0, sizeof *mt);
        const ff::StreamInfo* s = Current();
        if (!s) return E_INVALIDARG;
        CodecInfo info;
        info.par = s->params;
        info.timeBase = s->timeBase;
        info.frameRate = s->frameRate;
        info.duration = s->duration;
        MediaType t = MakeCodecType(info);
        if (t.empty()) return E_OUTOFMEMORY;
        return CopyMediaType(*mt, t.get());
    }
    HRESULT get_StreamLength(double* seconds) override {
        if (!seconds) return E_POINTER;
        std::lock_guard<std::mutex> g(lock_);
        const ff::StreamInfo* s = Current();
        if (!s) return E_INVALIDARG;
        REFERENCE_TIME d = s->duration > 0 ? s->duration : demuxer_->Duration();
        *seconds = static_cast<double>(d) / 1e7;
        return S_OK;
    }
    HRESULT get_FrameRate(double* fps) override {
        if (!fps) return E_POINTER;
        std::lock_guard<std::mutex> g(lock_);
        const ff::StreamInfo* s = Current();
        if (!s || s->kind != ff::StreamKind::Video) return E_INVALIDARG;
        *fps = av_q2d(s->frameRate);
        return S_OK;
    }

  private:
    // Call with lock_ held and don't keep the pointer past it, since put_Filename destroys the
    // demuxer behind it.
    const ff::StreamInfo* Current() const {
        if (!demuxer_ || current_ < 0 || current_ >= static_cast<LONG>(demuxer_->Streams().size()))
            return nullptr;
        return &demuxer_->Streams()[current_];
    }

    std::mutex lock_;
    // Set before the open is tried, so get_Filename also returns the name of a file that failed to
    // open.
    std::u16string name_;
    std::unique_ptr<ff::Demuxer> demuxer_;
    bool withoutStreams_ = false;
    LONG current_ = 0;
};

}  // namespace

HRESULT CreateMediaDet(REFIID riid, void** ppv) {
    return com::CreateAndQuery<MediaDet>(riid, ppv);
}

}  // namespace dshow
