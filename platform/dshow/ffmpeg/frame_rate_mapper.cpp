// Constant-frame-rate mapping of video frames by their presentation times.
#include "platform/dshow/ffmpeg/frame_rate_mapper.h"

#include <cmath>

namespace dshow::ff {

namespace {
// A jump forward this large is no real gap but a broken or restarted clock; filling it
// would write hours of repeated frames from a single bad timestamp.
constexpr RefTime kForwardLimit = 60 * kRefTimePerSecond;
}  // namespace

FrameRateMapper::FrameRateMapper(AVRational rate, RefTime start, RefTime restartLimit)
    : rate_(rate.num > 0 && rate.den > 0 ? rate : AVRational{25, 1}),
      start_(start),
      restartLimit_(restartLimit) {}

RefTime FrameRateMapper::SlotTime(std::int64_t slot) const {
    return start_ +
           av_rescale(slot, static_cast<std::int64_t>(rate_.den) * kRefTimePerSecond, rate_.num);
}

double FrameRateMapper::SlotOf(RefTime t) const {
    return static_cast<double>(t - start_) * rate_.num /
           (static_cast<double>(rate_.den) * kRefTimePerSecond);
}

std::int64_t FrameRateMapper::Map(RefTime pts) {
    if (pts == kNoTime) {
        // Without a time the frame simply follows the previous one.
        last_ = NextTime();
        ++out_;
        return 1;
    }
    RefTime t = pts + offset_;
    const RefTime next = NextTime();
    const bool restarted = last_ != kNoTime && t < last_ - restartLimit_;
    if (restarted || t > next + kForwardLimit) {
        offset_ = next - pts;
        t = next;
    }
    last_ = t;
    const double delta = SlotOf(t) - static_cast<double>(out_);
    const std::int64_t n = std::llround(delta) + 1;
    if (n <= 0) return 0;
    out_ += n;
    return n;
}

std::int64_t FrameRateMapper::Finish(RefTime end) {
    if (end == kNoTime) return 0;
    const std::int64_t slots = std::llround(SlotOf(end));
    if (slots <= out_) return 0;
    const std::int64_t n = slots - out_;
    out_ = slots;
    return n;
}

std::int64_t FrameRateMapper::HoldUntil(RefTime end, RefTime limit) {
    if (end == kNoTime || end <= 0) return 0;
    const RefTime t = end + offset_;
    if (t > NextTime() + limit) return 0;
    return Finish(t);
}

std::int64_t FrameRateMapper::Hold(RefTime duration) {
    if (last_ == kNoTime || duration <= 0) return 0;
    return Finish(last_ + duration);
}

}  // namespace dshow::ff
