// libavcodec's failures as statuses and log text.
#include "platform/dshow/ffmpeg/codec_errors.h"

#include "platform/dshow/ffmpeg/av_holders.h"
#include "platform/dshow/ffmpeg/ffmpeg_log.h"

namespace dshow::ff {

HRESULT CodecStatus(int averror, CodecCall call) {
    if (averror >= 0) return S_OK;
    if (averror == -1 || averror == AVERROR(ENOMEM)) return E_OUTOFMEMORY;
    // Only for an open: from sending or receiving, EAGAIN just asks for the other call first, so
    // it goes on to the general mapping.
    if (call == CodecCall::Open && averror == AVERROR(EAGAIN)) return E_OUTOFMEMORY;
    const HRESULT hr = HresultFromAverror(averror);
    // A negative code never leaves as a success, even if the mapping yields one.
    return FAILED(hr) ? hr : E_FAIL;
}

// Singles out the same codes as CodecStatus; change both together, or log and status disagree.
std::string CodecErrorText(int averror, CodecCall call) {
    if (averror == -1) return "out of memory, or a thread that cannot start (libavcodec's -1)";
    if (averror == AVERROR(ENOMEM)) return "out of memory";
    if (call == CodecCall::Open && averror == AVERROR(EAGAIN))
        return "cannot start a thread (" + ErrorText(averror) + ")";
    return ErrorText(averror);
}

}  // namespace dshow::ff
