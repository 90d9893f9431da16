// Constant-rate mapping: how many times each frame is written for a given sequence of
// presentation times.
#include "platform/dshow/ffmpeg/frame_rate_mapper.h"

#include <gtest/gtest.h>

#include <vector>

using dshow::ff::FrameRateMapper;
using dshow::ff::kNoTime;
using dshow::ff::RefTime;

namespace {

// Feeds lists of presentation times to a FrameRateMapper and checks which slots of the
// constant-rate output they fill. Map returns how often the given frame is to be written, zero
// meaning it is dropped, and FramesOut holds the running total. Finish then pads the tail up to an
// end time. Times count 100 ns units, so 40 ms is 400000.
constexpr RefTime kFrame = 400000;  // 25 fps
constexpr RefTime ms(double m) {
    return static_cast<RefTime>(m * 10000);
}

struct Case {
    const char* name;
    AVRational rate;
    std::vector<RefTime> pts;
    std::vector<std::int64_t> copies;
};

TEST(FrameRateMapper, CopiesPerFrameFollowTheTimestamps) {
    // A gap is filled by the frame that ends it, not by the one before: in the two-frame gap the
    // third frame takes slots 2, 3 and 4, hence 3 copies. A time exactly halfway belongs to the
    // earlier slot, so 20 ms (slot 0.5) and 60 ms (slot 1.5) give no copy.
    const Case cases[] = {
        {"exact rate", {25, 1}, {0, kFrame, 2 * kFrame, 3 * kFrame}, {1, 1, 1, 1}},
        {"jitter under half a frame", {25, 1}, {0, ms(43), ms(78), ms(121)}, {1, 1, 1, 1}},
        {"gap of two frames is filled", {25, 1}, {0, kFrame, 4 * kFrame, 5 * kFrame}, {1, 1, 3, 1}},
        {"late start is filled from zero", {25, 1}, {2 * kFrame, 3 * kFrame}, {3, 1}},
        {"duplicate timestamps drop", {25, 1}, {0, kFrame, kFrame, 2 * kFrame}, {1, 1, 0, 1}},
        {"double rate source halves",
         {25, 1},
         {0, ms(20), ms(40), ms(60), ms(80)},
         {1, 0, 1, 0, 1}},
        {"half rate source doubles", {50, 1}, {0, kFrame, 2 * kFrame}, {1, 2, 2}},
        {"restart continues after last", {25, 1}, {0, ms(1200), 0, ms(40)}, {1, 30, 1, 1}},
        {"restart after ten seconds", {25, 1}, {ms(10000), ms(10040), 0, ms(40)}, {251, 1, 1, 1}},
        {"small step back is no restart",
         {25, 1},
         {0, kFrame, 2 * kFrame, kFrame, 3 * kFrame},
         {1, 1, 1, 0, 1}},
        {"missing times follow on", {25, 1}, {0, kNoTime, kNoTime, 3 * kFrame}, {1, 1, 1, 1}},
        {"ntsc rate", {30000, 1001}, {0, 333667, 667333, 1001000}, {1, 1, 1, 1}},
        {"absurd jump forward restarts", {25, 1}, {0, kFrame, ms(3.6e9)}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRateMapper m(c.rate);
        std::vector<std::int64_t> got;
        std::int64_t sum = 0;
        for (RefTime t : c.pts) {
            got.push_back(m.Map(t));
            sum += got.back();
        }
        EXPECT_EQ(got, c.copies);
        EXPECT_EQ(m.FramesOut(), sum);
    }
}

TEST(FrameRateMapper, FinishRepeatsTheLastFrameUpToTheEnd) {
    FrameRateMapper m({25, 1});
    m.Map(0);
    m.Map(kFrame);
    // The end time is exclusive: slots 0 and 1 are taken, so the repeats fill slots 2 to 9.
    EXPECT_EQ(m.Finish(10 * kFrame), 8);
    EXPECT_EQ(m.FramesOut(), 10);
    EXPECT_EQ(m.NextTime(), 10 * kFrame);
    // Already past the end: nothing more.
    EXPECT_EQ(m.Finish(5 * kFrame), 0);
    EXPECT_EQ(m.Finish(kNoTime), 0);
}

TEST(FrameRateMapper, SlotTimesAreExactForFractionalRates) {
    FrameRateMapper m({30000, 1001});
    // 30000 slots of 1001/30000 s last exactly 1001 s; summing a slot length rounded to 333667
    // would end 1 ms late.
    EXPECT_EQ(m.SlotTime(30000), 1001 * dshow::ff::kRefTimePerSecond);
    FrameRateMapper bad({0, 0});  // an unusable rate falls back to 25 fps
    EXPECT_EQ(bad.SlotTime(25), dshow::ff::kRefTimePerSecond);
}

}  // namespace
