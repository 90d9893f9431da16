// Continuous audio placement: silence for gaps, trimming of overlaps, restarts.
#include "platform/dshow/ffmpeg/audio_timeline.h"

#include <gtest/gtest.h>

#include <vector>

using dshow::ff::AudioTimeline;
using dshow::ff::kNoTime;
using dshow::ff::RefTime;

namespace {

constexpr RefTime ms(double m) {
    return static_cast<RefTime>(m * 10000);
}

struct Chunk {
    RefTime start;
    std::int64_t frames;
    std::int64_t silence;  // expected
    std::int64_t skip;     // expected
};

struct Case {
    const char* name;
    int rate;
    std::vector<Chunk> chunks;
};

TEST(AudioTimeline, PlacesChunksOnAContinuousTimeline) {
    const Case cases[] = {
        {"contiguous chunks pass untouched",
         48000,
         {{0, 1152, 0, 0}, {ms(24), 1152, 0, 0}, {ms(48), 1152, 0, 0}}},
        {"jitter within tolerance",
         48000,
         {{0, 1152, 0, 0}, {ms(30), 1152, 0, 0}, {ms(40), 1152, 0, 0}}},
        {"gap becomes silence", 48000, {{0, 1152, 0, 0}, {ms(124), 1152, 4800, 0}}},
        {"late first chunk is preceded by silence", 44100, {{ms(500), 1024, 22050, 0}}},
        {"overlap is trimmed", 48000, {{0, 4800, 0, 0}, {ms(50), 4800, 0, 2400}}},
        {"chunk wholly behind is dropped", 48000, {{0, 48000, 0, 0}, {ms(100), 1000, 0, 1000}}},
        {"restart carries on",
         48000,
         {{0, 48000, 0, 0}, {ms(1000), 48000, 0, 0}, {0, 480, 0, 0}, {ms(10), 480, 0, 0}}},
        {"missing start follows on",
         48000,
         {{0, 480, 0, 0}, {kNoTime, 480, 0, 0}, {ms(20), 480, 0, 0}}},
        {"absurd jump forward restarts", 48000, {{0, 480, 0, 0}, {ms(3.6e9), 480, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioTimeline t(c.rate);
        std::int64_t written = 0;
        for (std::size_t i = 0; i < c.chunks.size(); ++i) {
            SCOPED_TRACE(i);
            const Chunk& k = c.chunks[i];
            const auto p = t.Place(k.start, k.frames);
            EXPECT_EQ(p.silenceFrames, k.silence);
            EXPECT_EQ(p.skipFrames, k.skip);
            written += p.silenceFrames + k.frames - p.skipFrames;
        }
        EXPECT_EQ(t.FramesOut(), written);
    }
}

TEST(AudioTimeline, SampleCountMatchesTimeAfterManyGaps) {
    // 100 chunks of 10 ms, each followed by a 5 ms hole: holes under the tolerance are
    // not filled one by one, but the written count never strays further than the
    // tolerance from the time (without filling it would end 495 ms short).
    AudioTimeline t(44100);
    RefTime start = 0;
    for (int i = 0; i < 100; ++i) {
        t.Place(start, 441);
        start += ms(15);
    }
    const RefTime end = start - ms(5);
    EXPECT_NEAR(static_cast<double>(t.NextTime()), static_cast<double>(end), ms(20));
}

}  // namespace
