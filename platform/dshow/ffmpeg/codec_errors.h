// What libavcodec's failures mean for a run. Two of its codes say something else than
// av_strerror's text for them: a bare -1 (AVERROR(EPERM), "Operation not permitted") is
// what its encoders return for a picture they could not allocate, and what older thread
// code returns for a thread that cannot start; an open's AVERROR(EAGAIN) ("Resource
// temporarily unavailable") is pthread_create's for its frame or slice threads. Both are
// memory or threads the system would not give: E_OUTOFMEMORY, and said so in the log.
#pragma once

#include <atomic>
#include <string>

#include "platform/win32/types.h"

struct AVCodecContext;
struct AVFrame;

namespace dshow::ff {

enum class CodecCall { Open, Code };

// The status for a failure of avcodec_open2 (Open) or of sending or receiving (Code).
HRESULT CodecStatus(int averror, CodecCall call);
// The text for the log: "out of memory", "cannot start a thread (...)", or av_strerror's.
std::string CodecErrorText(int averror, CodecCall call);

// libavcodec reports a frame buffer it cannot have as damaged data and goes on decoding,
// so the frame would be lost without a word. A decoder attaches this watch to its
// context (it takes the context's opaque and get_buffer2) and asks it after each call.
class FrameMemoryWatch {
  public:
    void Attach(AVCodecContext* c);
    // E_OUTOFMEMORY, logged as "<what>: out of memory for a frame", once a buffer could
    // not be had on any of the decoder's threads.
    HRESULT Status(const char* what) const;

  private:
    static int GetBuffer(AVCodecContext* c, AVFrame* frame, int flags);
    std::atomic<bool> noMemory_{false};
};

}  // namespace dshow::ff
