// FFmpeg's own messages (av_log) routed into the platform's log, at their own level,
// under the category of the piece that spoke: a demuxer's under demux, an encoder's
// under encode, the scaler's under convert.
#pragma once

#include <string>

extern "C" {
#include <libavutil/error.h>
}

namespace dshow::ff {

// Installs the router; safe to call from every entry point, any number of times.
void RouteFfmpegLog();

// av_strerror's text for an FFmpeg error code.
std::string ErrorText(int averror);

}  // namespace dshow::ff
