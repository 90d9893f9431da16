// Maps the frames of a video stream onto the constant frame rate of the AVI file: each
// decoded frame, by its presentation time, is written out 0 times (dropped: it falls
// into an output slot already filled), once, or several times (repeated: it fills the
// slots of a gap before it). So a variable-rate source, or one with gaps or duplicate
// timestamps, keeps its timing in a constant-rate file and stays in sync with its sound.
//
// A jump back of more than `restartLimit` (timestamps that restart, as concatenated VOB
// cells do when the demuxer could not mend them) is taken as a new segment that
// continues right after the last frame written, not as frames to drop.
//
// Pure arithmetic, no threads; one caller at a time.
#pragma once

#include <cstdint>

#include "platform/dshow/ffmpeg/ref_time.h"

extern "C" {
#include <libavutil/rational.h>
}

namespace dshow::ff {

class FrameRateMapper {
  public:
    // `rate` in frames per second (StreamInfo::frameRate); `start` is the time that
    // output slot 0 begins at (normally 0).
    explicit FrameRateMapper(AVRational rate, RefTime start = 0,
                             RefTime restartLimit = kRefTimePerSecond);

    // How many times the frame presented at `pts` (100 ns; kNoTime = right after the
    // previous frame) is to be written. Advances the output by that count.
    std::int64_t Map(RefTime pts);

    // Copies of the last frame still needed so that the output reaches `end` (100 ns),
    // e.g. the stream's duration; advances the output by that count.
    std::int64_t Finish(RefTime end);
    // Copies of the last frame still needed so that it lasts `duration` (100 ns) from
    // its own time, on the mended timeline; advances the output by that count.
    std::int64_t Hold(RefTime duration);
    // Copies of the last frame still needed so that the output reaches the input time
    // `end` (as Map takes it: restarts mended), unless that lies more than `limit`
    // beyond the output's end; advances the output by that count.
    std::int64_t HoldUntil(RefTime end, RefTime limit);

    // Frames written so far, and the time where the next output slot begins.
    std::int64_t FramesOut() const { return out_; }
    RefTime SlotTime(std::int64_t slot) const;
    RefTime NextTime() const { return SlotTime(out_); }

  private:
    // Position of `t` in output slots, as a fraction, relative to the current segment.
    double SlotOf(RefTime t) const;
    AVRational rate_;
    RefTime start_;
    RefTime restartLimit_;
    std::int64_t out_ = 0;
    RefTime offset_ = 0;      // added to input times after a restart
    RefTime last_ = kNoTime;  // last input time, with offset
};

}  // namespace dshow::ff
