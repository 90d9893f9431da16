// Media times of the framework: signed 64-bit counts of 100 nanoseconds, and the
// conversions between them and FFmpeg's rational time bases.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

namespace dshow::ff {

// 100 ns units, the framework's REFERENCE_TIME.
using RefTime = std::int64_t;
inline constexpr RefTime kRefTimePerSecond = 10'000'000;
// No time known; equal to AV_NOPTS_VALUE so that it survives a round trip unchanged.
inline constexpr RefTime kNoTime = AV_NOPTS_VALUE;

inline constexpr AVRational kRefTimeBase{1, 10'000'000};

inline RefTime ToRefTime(std::int64_t ts, AVRational tb) {
    if (ts == AV_NOPTS_VALUE) return kNoTime;
    return av_rescale_q_rnd(ts, tb, kRefTimeBase,
                            static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

inline std::int64_t FromRefTime(RefTime t, AVRational tb) {
    if (t == kNoTime) return AV_NOPTS_VALUE;
    return av_rescale_q_rnd(t, kRefTimeBase, tb,
                            static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

}  // namespace dshow::ff
