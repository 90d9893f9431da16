// The conversion graph built and run on real files: what the build reports to its host,
// the pin routines on the graph it makes, each refusal, and the AVI it writes.
#include "engine/conversion_graph.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/pin_routines.h"
#include "platform/win32/codepage.h"
#include "tests/engine/conversion_host.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/probe.h"

namespace {

namespace fs = std::filesystem;

using conversion_test::RecordingHost;
using conversion_test::Request;

// Gives each test a folder of its own for outputs and generated sources, and holds the helper that
// runs a built graph.
class ConversionGraphTest : public ::testing::Test {
  protected:
    // Runs once, ahead of the first SetUp, so the tests find COM initialised on their thread.
    static void SetUpTestSuite() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    void SetUp() override {
        // The process id keeps test processes running side by side apart, and the test name keeps
        // the tests of one process apart.
        out = fs::temp_directory_path() /
              ("tesvano-engine-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(out);
    }
    void TearDown() override { fs::remove_all(out); }

    // Runs a built graph to its end, as the window's run loop does.
    static LONG RunToEnd(ConversionGraph& g) {
        // Uses EXPECT because ASSERT needs a void function; after a failed run the event is still
        // returned, and the caller's own check judges it.
        const conversion_test::RunResult r = conversion_test::RunGraph(g);
        EXPECT_EQ(r.run, S_OK);
        return r.event;
    }
    fs::path out;
};

TEST_F(ConversionGraphTest, BuildsTheVideoAndAudioPathsAndReportsTheSource) {
    // The two numbers are the video and audio compressor choices the host gives the build; the
    // refusal cases further down pass unusable ones.
    RecordingHost host(1, 2);
    ConversionGraph g;
    auto request = Request(fixtures::Path("clip.avi"), (out / "clip.avi").string(), true);
    ASSERT_EQ(BuildConversionGraph(request, host, g), BuildFailure::None);
    // The string records the host's calls in order, so this also fixes that the video compressor
    // is asked for before the audio one.
    EXPECT_EQ(host.calls, "stop;video;audio;");
    EXPECT_EQ(host.audioResult, ConversionBuildHost::AudioResult::Connected);
    // Height first: the fixtures are 160 wide and 128 high.
    EXPECT_EQ(host.height, 128);
    EXPECT_EQ(host.width, 160);
    EXPECT_EQ(host.seconds, 2u);
    // Durations count units of 100 ns: 20,000,000 * 1e-7 = 2.0 seconds.
    EXPECT_NEAR(g.totalDuration * 1e-7, 2.0, 0.1);

    // The pin routines on the real graph: the walk upstream from the pin feeding the
    // video compressor ends at the splitter's audio output, not in the video path.
    InterfaceHolder<IPin> feeding;
    ASSERT_EQ(g.videoCompressorIn->ConnectedTo(feeding.Out()), S_OK);
    // Shows that the grabber sits directly in front of the compressor, which makes its output the
    // starting point of the walk below.
    EXPECT_EQ(feeding.get(), g.videoGrabberOut.get());
    InterfaceHolder<IPin> audio;
    ASSERT_EQ(FindUpstreamOutputPin(feeding.get(), MEDIATYPE_Audio, 0, audio.Out()), S_OK);
    PIN_INFO info{};
    ASSERT_EQ(audio->QueryPinInfo(&info), S_OK);
    // Neither the source filter nor the video grabber may own the pin found, which leaves a filter
    // between them, the splitter.
    EXPECT_NE(info.pFilter, g.sourceFilter.get());
    EXPECT_NE(info.pFilter, g.videoGrabberFilter.get());
    // QueryPinInfo hands out the filter with a reference added; without this release the filter
    // would outlive the graph.
    if (info.pFilter) info.pFilter->Release();
    InterfaceHolder<IPin> second;
    // The index counts from 0, so 1 asks for a second audio output. The clip has one, and the
    // failure must leave the holder empty.
    EXPECT_EQ(FindUpstreamOutputPin(feeding.get(), MEDIATYPE_Audio, 1, second.Out()), E_FAIL);
    EXPECT_FALSE(second);

    IPin* pin = nullptr;
    // Index 1 is one past the grabber's single input; the call has to fail and leave a null
    // pointer.
    EXPECT_EQ(PinAt(g.videoGrabberFilter.get(), PINDIR_INPUT, 1, &pin), E_FAIL);
    EXPECT_EQ(pin, nullptr);
    EXPECT_EQ(OutputPinAt(g.videoGrabberFilter.get(), 0), g.videoGrabberOut.get());
}

// Audio is requested here although the source has none: the build must report NotFound and still
// succeed, and the file must hold a single stream.
TEST_F(ConversionGraphTest, ASilentSourceGoesOnWithVideoOnly) {
    RecordingHost host(1, 2);
    ConversionGraph g;
    auto request = Request(fixtures::Path("clip_silent.avi"), (out / "v.avi").string(), true);
    ASSERT_EQ(BuildConversionGraph(request, host, g), BuildFailure::None);
    EXPECT_EQ(host.audioResult, ConversionBuildHost::AudioResult::NotFound);
    EXPECT_EQ(host.calls, "stop;video;");  // no audio compressor is made

    InterfaceHolder<IPin> feeding;
    g.videoCompressorIn->ConnectedTo(feeding.Out());
    IPin* audio = nullptr;
    EXPECT_EQ(FindUpstreamOutputPin(feeding.get(), MEDIATYPE_Audio, 0, &audio), E_FAIL);
    EXPECT_EQ(audio, nullptr);

    ASSERT_EQ(RunToEnd(g), EC_COMPLETE);
    auto probe = fixtures::ProbeFile((out / "v.avi").string());
    ASSERT_TRUE(probe.ok);
    EXPECT_EQ(probe.streams.size(), 1u);
}

TEST_F(ConversionGraphTest, EachRefusalEndsTheBuildWithItsOwnReason) {
    // 5 bytes of "/tmp/" and 255 of 'a' make 260, the first length refused. One byte less gets
    // past that test and fails later because no such file exists, hence SourceMissing for the
    // 259-byte case.
    std::string longPath = "/tmp/" + std::string(255, 'a');  // 260 bytes
    std::string longest = longPath.substr(0, 259);           // 259 bytes: passes the length test
    struct Case {
        const char* name;
        std::string source;
        std::string output;
        LONG video, audio;
        bool saveAudio;
        BuildFailure expected;
    } cases[] = {
        {"empty source", "", (out / "o.avi").string(), 1, 2, false, BuildFailure::SourceMissing},
        {"source is a folder", out.string(), (out / "o.avi").string(), 1, 2, false,
         BuildFailure::SourceMissing},
        {"260-byte source", longPath, (out / "o.avi").string(), 1, 2, false,
         BuildFailure::SourceNameTooLong},
        {"259-byte source", longest, (out / "o.avi").string(), 1, 2, false,
         BuildFailure::SourceMissing},
        {"260-byte output", fixtures::Path("clip.avi"), longPath, 1, 2, false,
         BuildFailure::OutputNameTooLong},
        {"no video compressor", fixtures::Path("clip.avi"), (out / "o.avi").string(), 999, 2, false,
         BuildFailure::CannotAddVideoCompressor},
        {"no audio compressor", fixtures::Path("clip.avi"), (out / "o.avi").string(), 1, -1, true,
         BuildFailure::CannotAddAudioCompressor},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Host and graph are new for each case, so nothing a refused build left behind can affect
        // the next one.
        RecordingHost host(c.video, c.audio);
        ConversionGraph g;
        EXPECT_EQ(BuildConversionGraph(Request(c.source, c.output, c.saveAudio), host, g),
                  c.expected);
    }
}

TEST_F(ConversionGraphTest, ANonMediaSourceIsRefusedBeforeTheRun) {
    for (const char* name : {"text.avi", "empty.avi"}) {
        SCOPED_TRACE(name);
        RecordingHost host(1, 2);
        ConversionGraph g;
        BuildFailure f = BuildConversionGraph(
            Request(fixtures::Path(name), (out / "o.avi").string(), true), host, g);
        // Two reasons are accepted, since the file may be turned down when its source filter is
        // made or when the video is connected; both come before anything runs.
        EXPECT_TRUE(f == BuildFailure::NoSourceFilter || f == BuildFailure::CannotConnectVideo)
            << static_cast<int>(f);
    }
}

TEST_F(ConversionGraphTest, TheWrittenAviMatchesTheSource) {
    RecordingHost host(1, 2);
    std::string output = (out / "视频 输出.avi").string();  // a Chinese name with a blank
    {
        // The inner block ends the graph's lifetime, and its hold on the output, before the probe
        // opens the file.
        ConversionGraph g;
        // The name is held as GBK bytes, so it is converted to UTF-8 for the request and again for
        // the probe; both must name the same file.
        auto request = Request(fixtures::Path("clip.mov"), win32::GbkToUtf8(output), true);
        ASSERT_EQ(BuildConversionGraph(request, host, g), BuildFailure::None);
        ASSERT_EQ(RunToEnd(g), EC_COMPLETE);
    }
    auto probe = fixtures::ProbeFile(win32::GbkToUtf8(output));
    ASSERT_TRUE(probe.ok);
    const auto* video = probe.First("video");
    const auto* audio = probe.First("audio");
    ASSERT_TRUE(video && audio);
    EXPECT_EQ(video->codec, "mpeg4");
    EXPECT_EQ(video->tag, "XVID");
    EXPECT_EQ(video->width, 160);
    EXPECT_EQ(video->height, 128);
    // 50 pictures in 2 seconds is 25 a second; one more or one fewer is accepted.
    EXPECT_NEAR(video->frames, 50, 1);
    EXPECT_EQ(audio->codec, "mp3");
    EXPECT_NEAR(audio->duration, 2.0, 0.05);
}

TEST_F(ConversionGraphTest, ThePositionOnlyRisesAndEndsAtTheDuration) {
    // Long enough that the run loop's 100 ms waits see the position move many times.
    const std::string source = (out / "long.m2t").string();
    // Needs ffmpeg on the path. The single quotes keep the shell from splitting a folder name that
    // contains blanks.
    const std::string make =
        "ffmpeg -hide_banner -loglevel error -nostdin -y "
        "-f lavfi -i testsrc2=size=640x360:rate=25:duration=30 "
        "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=30 "
        "-c:v mpeg2video -b:v 2M -c:a mp2 -shortest -f mpegts '" +
        source + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);

    RecordingHost host(1, 2);
    ConversionGraph g;
    ASSERT_EQ(BuildConversionGraph(Request(source, (out / "long.avi").string(), true), host, g),
              BuildFailure::None);
    const conversion_test::RunResult r = conversion_test::RunGraph(g);
    ASSERT_EQ(r.run, S_OK);
    ASSERT_EQ(r.event, EC_COMPLETE);
    const std::vector<LONGLONG>& samples = r.positions;
    // Three samples give at least two steps to compare, and the assertion also guards
    // samples.back() below against an empty list.
    ASSERT_GE(samples.size(), 3u) << "the run was too short to sample";
    // Equal neighbours pass, because the position may stand still between two waits; a step back
    // fails.
    for (std::size_t i = 1; i < samples.size(); ++i)
        EXPECT_LE(samples[i - 1], samples[i]) << "sample " << i;
    // Exact on purpose: the last position has to be the total the build read, not merely close to
    // it.
    EXPECT_EQ(samples.back(), g.totalDuration);
    EXPECT_NEAR(g.totalDuration * 1e-7, 30.0, 0.1);
}

}  // namespace

// Stands outside the unnamed namespace, yet can use its fixture because both are in the same
// translation unit.
TEST_F(ConversionGraphTest, ASourceThatShrinksDuringTheRunEndsWhereItsDataEnds) {
    // A recording still being cut while it converts: the file loses three quarters
    // between the build (which read its 20 s header) and the streaming.
    const std::string source = (out / "shrinking.mpg").string();
    const std::string make =
        "ffmpeg -hide_banner -loglevel error -nostdin -y "
        "-f lavfi -i testsrc=size=320x240:rate=25:duration=20 "
        "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=20 "
        "-c:v mpeg1video -b:v 1M -c:a mp2 -shortest -f mpeg '" +
        source + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    RecordingHost host(1, 2);
    ConversionGraph g;
    const std::string avi = (out / "shrunk.avi").string();
    ASSERT_EQ(BuildConversionGraph(Request(source, avi, true), host, g), BuildFailure::None);
    EXPECT_NEAR(g.totalDuration * 1e-7, 20.0, 0.1);
    // Has to come after the build, which has already taken the 20-second total, and before the
    // run. A quarter of the bytes is about 20 / 4 = 5 seconds, hence the limits of 3 and 7 below.
    fs::resize_file(source, fs::file_size(source) / 4);
    ASSERT_EQ(RunToEnd(g), EC_COMPLETE);
    LONGLONG position = 0, duration = 0;
    g.mediaSeeking->GetCurrentPosition(&position);
    g.mediaSeeking->GetDuration(&duration);
    // Both are read after the run and must agree, although the build had announced 20 seconds.
    EXPECT_EQ(position, duration);

    // The AVI holds the content that was there, picture and sound ending together,
    // and that is what the run reported.
    const fixtures::Probe p = fixtures::ProbeFile(avi);
    ASSERT_TRUE(p.ok);
    const fixtures::ProbedStream* v = p.First("video");
    const fixtures::ProbedStream* a = p.First("audio");
    ASSERT_NE(v, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_GT(v->duration, 3.0);
    EXPECT_LT(v->duration, 7.0);
    // The tolerance adds up to 0.095 seconds; one picture at 25 a second lasts 0.04.
    EXPECT_NEAR(a->duration, v->duration, 0.04 + 0.055);
    // The reported duration is held against the longer stream, so 5.00 seconds of picture and 5.03
    // of sound would call for about 5.03.
    EXPECT_NEAR(duration * 1e-7, std::max(a->duration, v->duration), 0.04 + 0.055);
}
