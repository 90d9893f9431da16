// Continuous placement of decoded audio chunks by their start times.
#include "platform/dshow/ffmpeg/audio_timeline.h"

#include <algorithm>

namespace dshow::ff {

namespace {
// As for video: a jump this far forward is a broken clock, not a pause to fill with
// minutes of silence.
constexpr RefTime kForwardLimit = 60 * kRefTimePerSecond;
}  // namespace

AudioTimeline::AudioTimeline(int sampleRate, RefTime start, RefTime tolerance, RefTime restartLimit)
    : rate_(sampleRate > 0 ? sampleRate : 1),
      start_(start),
      tolerance_(tolerance),
      restartLimit_(restartLimit) {}

RefTime AudioTimeline::NextTime() const {
    return start_ + av_rescale(out_, kRefTimePerSecond, rate_);
}

AudioPlacement AudioTimeline::Place(RefTime start, std::int64_t frames) {
    AudioPlacement p;
    if (frames < 0) frames = 0;
    if (start != kNoTime) {
        const RefTime expected = NextTime();
        RefTime t = start + offset_;
        if (t < expected - restartLimit_ || t > expected + kForwardLimit) {
            offset_ = expected - start;
            t = expected;
        }
        const RefTime diff = t - expected;
        if (diff > tolerance_) {
            p.silenceFrames = av_rescale(diff, rate_, kRefTimePerSecond);
        } else if (diff < -tolerance_) {
            p.skipFrames =
                std::min<std::int64_t>(frames, av_rescale(-diff, rate_, kRefTimePerSecond));
        }
    }
    out_ += p.silenceFrames + frames - p.skipFrames;
    return p;
}

}  // namespace dshow::ff
