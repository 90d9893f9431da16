// What libavcodec's failures mean for a run. Two of its codes say something else than
// av_strerror's text for them: a bare -1 (AVERROR(EPERM), "Operation not permitted") is
// what its encoders return for a picture they could not allocate, and what older thread
// code returns for a thread that cannot start; an open's AVERROR(EAGAIN) ("Resource
// temporarily unavailable") is pthread_create's for its frame or slice threads. Both are
// memory or threads the system would not give: E_OUTOFMEMORY, and said so in the log.
#pragma once

#include <string>

#include "platform/win32/types.h"

namespace dshow::ff {

enum class CodecCall { Open, Code };

// The status for a failure of avcodec_open2 (Open) or of sending or receiving (Code).
HRESULT CodecStatus(int averror, CodecCall call);
// The text for the log: "out of memory", "cannot start a thread (...)", or av_strerror's.
std::string CodecErrorText(int averror, CodecCall call);

}  // namespace dshow::ff
