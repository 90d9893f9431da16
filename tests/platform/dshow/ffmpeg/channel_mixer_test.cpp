// Down-mixing: the standard weights for the layouts the compressors meet, and a sum
// that would pass full scale held below it.
#include "platform/dshow/ffmpeg/channel_mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using dshow::ff::ChannelMixer;

constexpr float kHalfPower = 0.70710678f;

AVChannelLayout Layout(int channels) {
    AVChannelLayout l{};
    av_channel_layout_default(&l, channels);
    return l;
}

TEST(ChannelMixer, StandardWeights) {
    const struct {
        int in, out;
        std::vector<std::vector<float>> weights;  // per output channel
    } cases[] = {
        // 5.1(side) FL FR FC LFE SL SR to stereo: centre and surrounds at -3 dB, no LFE.
        {6, 2, {{1, 0, kHalfPower, 0, kHalfPower, 0}, {0, 1, kHalfPower, 0, 0, kHalfPower}}},
        // 7.1 FL FR FC LFE BL BR SL SR to 5.1(side): backs and sides share the surrounds.
        {8,
         6,
         {{1, 0, 0, 0, 0, 0, 0, 0},
          {0, 1, 0, 0, 0, 0, 0, 0},
          {0, 0, 1, 0, 0, 0, 0, 0},
          {0, 0, 0, 1, 0, 0, 0, 0},
          {0, 0, 0, 0, kHalfPower, 0, kHalfPower, 0},
          {0, 0, 0, 0, 0, kHalfPower, 0, kHalfPower}}},
        // Stereo to mono: each side at -6 dB, as before.
        {2, 1, {{0.5f, 0.5f}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.in) + " to " + std::to_string(c.out));
        AVChannelLayout in = Layout(c.in), out = Layout(c.out);
        ChannelMixer m(in, out, 48000);
        for (int o = 0; o < c.out; ++o)
            for (int i = 0; i < c.in; ++i)
                EXPECT_NEAR(m.Weight(o, i), c.weights[o][i], 1e-5) << o << "," << i;
    }
}

TEST(ChannelMixer, ALoudSumIsHeldBelowFullScaleAndQuietSoundPassesUntouched) {
    AVChannelLayout in = Layout(6), out = Layout(2);
    ChannelMixer m(in, out, 48000);
    // Full-scale front left, centre and left surround in phase: 2.4 times full scale.
    std::vector<std::int16_t> loud(6 * 4800), quiet(6 * 4800);
    for (int f = 0; f < 4800; ++f) {
        const auto v = static_cast<std::int16_t>(32767 * std::sin(f * 0.13));
        loud[6 * f] = loud[6 * f + 2] = loud[6 * f + 4] = v;
        quiet[6 * f] = static_cast<std::int16_t>(v / 10);
    }
    std::vector<float> mixed(2 * 4800);
    m.Mix(loud.data(), 4800, mixed.data());
    float peak = 0;
    for (float v : mixed) peak = std::max(peak, std::fabs(v));
    EXPECT_LE(peak, 1.0f);
    EXPECT_GE(peak, 0.9f);
    // Once the loud passage is long gone, quiet sound comes through at its own level.
    for (int i = 0; i < 10; ++i) m.Mix(quiet.data(), 4800, mixed.data());
    for (int f = 0; f < 4800; ++f) EXPECT_NEAR(mixed[2 * f], quiet[6 * f] / 32768.0f, 1e-6);
}

}  // namespace
