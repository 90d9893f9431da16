// What every encoder engine does after handing libavcodec a frame: take back every
// packet it has ready, until it wants more input or has ended.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dshow/ffmpeg/av_holders.h"

namespace dshow::ff {

// Appends the packets `ctx` has ready to *out (the caller's), with `timeBase` set on
// each and their timestamps moved on by `shift` (in that time base).
HRESULT DrainPackets(AVCodecContext* ctx, AVRational timeBase, std::vector<Packet>* out,
                     std::int64_t shift = 0);

// Sends `frame` (null: the end of the stream, which an encoder that has already ended
// takes again quietly) and drains, as DrainPackets does.
HRESULT SendAndDrain(AVCodecContext* ctx, const AVFrame* frame, AVRational timeBase,
                     std::vector<Packet>* out, std::int64_t shift = 0);

}  // namespace dshow::ff
