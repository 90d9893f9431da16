// The libavcodec context of a video compressor: the catalogue entry's settings (pixel
// format, bit rate scaled to the picture, key-frame interval, options) applied to one
// picture size and rate, opened. Used for the run's encoders and, without threads, for
// the probe that tells what the stream will be before any run.
#pragma once

#include "platform/dshow/ffmpeg/av_holders.h"
#include "platform/dshow/ffmpeg/compressor_catalogue.h"
#include "platform/dshow/ffmpeg/thread_budget.h"

namespace dshow::ff {

// The pictures a context encodes: the padded size, the rate and the pixel shape.
struct VideoShape {
    int width = 0, height = 0;
    AVRational frameRate{25, 1};
    AVRational sampleAspect{1, 1};
};

// Whether the encoder is one of libavcodec's MPEG family, which threads by slices of
// macroblock rows.
bool SliceThreaded(AVCodecID id);

// The threads an encoder of the entry takes under `budget` for pictures of `height` rows:
// the entry's own count where it fixes one, else the budget's (slices for the MPEG
// family).
int EncoderThreadsFor(const CompressorEntry& entry, const ThreadBudget& budget, int height);

// A fresh context for `entry` and `shape`, opened with `threads` threads (1: none of
// libavcodec's). The failure, logged with libavcodec's cause: REGDB_E_CLASSNOTREG when
// this libavcodec has no such encoder, E_OUTOFMEMORY when memory or a thread cannot be
// had, E_FAIL when the encoder refuses the settings.
HRESULT OpenVideoContext(const CompressorEntry& entry, const VideoShape& shape, int threads,
                         CodecContext* out);

}  // namespace dshow::ff
