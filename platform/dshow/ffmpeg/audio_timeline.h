// Lays decoded audio chunks on a continuous timeline: a chunk that starts later than
// the audio written so far is preceded by silence, one that starts earlier has its
// overlapping head trimmed (or is dropped whole), and jitter within `tolerance` is
// ignored so that exact streams pass untouched. The count of sample frames written then
// always matches the time, so the sound stays in step with the constant-rate video.
//
// A jump back of more than `restartLimit` is a timestamp restart: the timeline carries
// on from where it is instead of trimming everything until it catches up.
//
// Pure arithmetic, no threads; one caller at a time.
#pragma once

#include <cstdint>

#include "platform/dshow/ffmpeg/ref_time.h"

namespace dshow::ff {

struct AudioPlacement {
    std::int64_t silenceFrames = 0;  // to write before the chunk
    std::int64_t skipFrames = 0;     // to drop from the chunk's head (<= its length)
};

class AudioTimeline {
  public:
    AudioTimeline(int sampleRate, RefTime start = 0, RefTime tolerance = 200000 /* 20 ms */,
                  RefTime restartLimit = kRefTimePerSecond);

    // Places a chunk of `frames` sample frames starting at `start` (100 ns; kNoTime =
    // right after the previous one) and advances the timeline by what is written:
    // silenceFrames + frames - skipFrames.
    AudioPlacement Place(RefTime start, std::int64_t frames);

    std::int64_t FramesOut() const { return out_; }
    // The time of the next sample frame to be written.
    RefTime NextTime() const;

  private:
    int rate_;
    RefTime start_;
    RefTime tolerance_;
    RefTime restartLimit_;
    std::int64_t out_ = 0;
    RefTime offset_ = 0;
};

}  // namespace dshow::ff
