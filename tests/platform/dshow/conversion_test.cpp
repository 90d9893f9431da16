// The conversion graph built for real on fixtures of every source format, run without a
// clock, and the AVI checked with ffprobe.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "graph_support.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/probe.h"

namespace {

using namespace graphtest;

std::string OutPath(const std::string& name) {
    auto dir = std::filesystem::temp_directory_path() / "dshow_conversion_test";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

struct SourceCase {
    const char* file;
    bool sound;
};

class Conversion : public ::testing::TestWithParam<SourceCase> {};

TEST_P(Conversion, WritesAviMatchingTheSource) {
    Apartment apt;
    const SourceCase& c = GetParam();
    std::string src = fixtures::Path(c.file);
    std::string out = OutPath(std::string(c.file) + ".avi");
    std::filesystem::remove(out);
    fixtures::Probe in = fixtures::ProbeFile(src);
    ASSERT_TRUE(in.ok);
    const fixtures::ProbedStream* inV = in.First("video");
    ASSERT_NE(inV, nullptr);
    {
        Built b = Build(src, out, 1, 2, true);
        ASSERT_EQ(b.failedAt, "");
        EXPECT_EQ(b.audio, c.sound);
        RunResult r = graphtest::Run(b);
        ASSERT_EQ(r.run, S_OK);
        EXPECT_EQ(r.event, EC_COMPLETE);
        EXPECT_FALSE(r.positionWentBack);
        EXPECT_GT(r.duration, 0);
        EXPECT_EQ(r.position, r.duration);
    }
    fixtures::Probe p = fixtures::ProbeFile(out);
    ASSERT_TRUE(p.ok) << out;
    const fixtures::ProbedStream* v = p.First("video");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->codec, "mpeg4");
    EXPECT_EQ(v->tag, "XVID");
    // Odd sizes are padded up to what the encoder needs (one pixel at most for MPEG-4).
    EXPECT_GE(v->width, inV->width);
    EXPECT_LE(v->width, inV->width + 1);
    EXPECT_GE(v->height, inV->height);
    EXPECT_LE(v->height, inV->height + 1);
    // Every fixture is 2 s at 25 fps (the VOB as two cells of 1 s each, whose duration
    // ffprobe itself misjudges), so the reference is what the generator made.
    const double seconds = 2.0, fps = 25.0;
    EXPECT_NEAR(v->frames, seconds * fps, 1.01) << c.file;
    const fixtures::ProbedStream* a = p.First("audio");
    if (c.sound) {
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->codec, "mp3");
        ASSERT_NE(in.First("audio"), nullptr);
        // Within 50 ms, beside the encoder's last frame padded with silence.
        EXPECT_NEAR(a->duration, seconds, 0.05 + 1152.0 / a->sampleRate) << c.file;
    } else {
        EXPECT_EQ(a, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EverySourceFormat, Conversion,
    ::testing::Values(SourceCase{"mpeg1.mpg", true}, SourceCase{"mpeg1_silent.mpg", false},
                      SourceCase{"mpeg2.mpg", true}, SourceCase{"clip.mpeg", true},
                      SourceCase{"clip.avi", true}, SourceCase{"clip_silent.avi", false},
                      SourceCase{"clip.mov", true}, SourceCase{"clip.qt", true},
                      SourceCase{"clip_silent.mov", false}, SourceCase{"clip.m2t", true},
                      SourceCase{"clip_silent.m2t", false}, SourceCase{"clip.vob", true},
                      SourceCase{"clip.rm", true}, SourceCase{"clip.rmvb", true},
                      SourceCase{"clip_silent.rm", false}, SourceCase{"vfr.mov", true},
                      SourceCase{"odd.avi", true}),
    [](const auto& info) {
        std::string n = info.param.file;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

}  // namespace
