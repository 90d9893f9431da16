// libavcodec's failures as statuses and log text.
#include "platform/dshow/ffmpeg/codec_errors.h"

#include "platform/dshow/ffmpeg/av_holders.h"
#include "platform/dshow/ffmpeg/ffmpeg_log.h"
#include "platform/win32/log.h"

namespace dshow::ff {

HRESULT CodecStatus(int averror, CodecCall call) {
    if (averror >= 0) return S_OK;
    if (averror == -1 || averror == AVERROR(ENOMEM)) return E_OUTOFMEMORY;
    if (call == CodecCall::Open && averror == AVERROR(EAGAIN)) return E_OUTOFMEMORY;
    const HRESULT hr = HresultFromAverror(averror);
    return FAILED(hr) ? hr : E_FAIL;
}

std::string CodecErrorText(int averror, CodecCall call) {
    if (averror == -1) return "out of memory, or a thread that cannot start (libavcodec's -1)";
    if (averror == AVERROR(ENOMEM)) return "out of memory";
    if (call == CodecCall::Open && averror == AVERROR(EAGAIN))
        return "cannot start a thread (" + ErrorText(averror) + ")";
    return ErrorText(averror);
}

void FrameMemoryWatch::Attach(AVCodecContext* c) {
    c->opaque = this;
    c->get_buffer2 = &FrameMemoryWatch::GetBuffer;
#if LIBAVCODEC_VERSION_MAJOR < 60
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    c->thread_safe_callbacks = 1;  // GetBuffer only sets a flag; the default does the rest
#pragma GCC diagnostic pop
#endif
}

int FrameMemoryWatch::GetBuffer(AVCodecContext* c, AVFrame* frame, int flags) {
    const int ret = avcodec_default_get_buffer2(c, frame, flags);
    if (ret == AVERROR(ENOMEM)) static_cast<FrameMemoryWatch*>(c->opaque)->noMemory_ = true;
    return ret;
}

HRESULT FrameMemoryWatch::Status(const char* what) const {
    if (!noMemory_) return S_OK;
    win32::log::Error(win32::log::Category::Decode, "%s: out of memory for a frame", what);
    return E_OUTOFMEMORY;
}

}  // namespace dshow::ff
