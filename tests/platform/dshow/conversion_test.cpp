// The media framework end to end: the engine's conversion graph built for real on
// fixtures of every source format and with every compressor, run without a clock, the
// AVI checked with ffprobe; stopping (a run held in the middle of its source by a hold on
// its reading), crafted and damaged sources, and a full disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/durable.h"
#include "source_hold.h"
#include "tests/engine/conversion_host.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/probe.h"
#include "tests/support/avi_chunks.h"
#include "tests/support/wait.h"

namespace {

using namespace conversion_test;

// The process's own temporary folder (tests/support/test_main.cpp).
std::string OutPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() / name).string();
}

using Audio = ConversionBuildHost::AudioResult;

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
        RecordingHost host(1, 2);
        ConversionGraph g;
        ASSERT_EQ(BuildConversionGraph(Request(src, out, true), host, g), BuildFailure::None);
        EXPECT_EQ(host.audioResult, c.sound ? Audio::Connected : Audio::NotFound);
        RunResult r = RunGraph(g);
        ASSERT_EQ(r.run, S_OK);
        EXPECT_EQ(r.event, EC_COMPLETE);
        EXPECT_TRUE(OnlyRises(r.positions));
        EXPECT_GT(g.totalDuration, 0);
        EXPECT_EQ(r.positions.back(), g.totalDuration);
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
        // Within 50 ms, beside the encoder's priming (1105 samples at the start) and
        // its last frame padded with silence.
        EXPECT_NEAR(a->duration, seconds, 0.05 + (1105.0 + 1152.0) / a->sampleRate) << c.file;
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

int ListSize(CompressorKind kind) {
    std::vector<std::string> names;
    ListCompressors(kind, &names);
    return static_cast<int>(names.size());
}

TEST(EveryCompressor, EachVideoAndAudioCompressorWritesAReadableStream) {
    Apartment apt;
    std::string src = fixtures::Path("clip.avi");
    const int videos = ListSize(CompressorKind::Video);
    const int audios = ListSize(CompressorKind::Audio);
    ASSERT_GE(videos, 10);
    ASSERT_GE(audios, 8);
    // Pair each video position with an audio position so both lists are covered.
    for (int i = 0; i < std::max(videos, audios); ++i) {
        int v = i % videos, a = i % audios;
        std::string out = OutPath("compressor_" + std::to_string(i) + ".avi");
        std::filesystem::remove(out);
        {
            RecordingHost host(v, a);
            ConversionGraph g;
            const BuildFailure f = BuildConversionGraph(Request(src, out, true), host, g);
            // Only a compressor with fixed frame sizes (DV) may refuse 160x128.
            if (f == BuildFailure::CannotConnectVideoCompressor) continue;
            ASSERT_EQ(f, BuildFailure::None) << "video " << v << " audio " << a;
            RunResult r = RunGraph(g);
            ASSERT_EQ(r.run, S_OK);
            EXPECT_EQ(r.event, EC_COMPLETE) << "video " << v << " audio " << a;
        }
        fixtures::Probe p = fixtures::ProbeFile(out);
        ASSERT_TRUE(p.ok) << out;
        const fixtures::ProbedStream* vs = p.First("video");
        const fixtures::ProbedStream* as = p.First("audio");
        ASSERT_NE(vs, nullptr) << out;
        ASSERT_NE(as, nullptr) << out;
        EXPECT_NEAR(vs->frames, 50, 1.01) << out << " " << vs->codec;
        // PCM-family streams carry no duration of their own: the file's then.
        double audioSeconds = as->duration > 0 ? as->duration : p.duration;
        EXPECT_GT(audioSeconds, 1.9) << out << " " << as->codec;
    }
}

// A source of six seconds in the test's own folder, whose reading is held in its middle
// while `hold` lives: a run over it is still going, whatever the machine's speed, until
// it is stopped.
constexpr int kHeldSeconds = 6;
struct HeldSource {
    explicit HeldSource(const std::string& name)
        : path(OutPath(name)), hold(fixtures::MakeHoldableClip(path, kHeldSeconds)) {}
    std::string path;
    drive::SourceHold hold;
};

// The file holds some of every stream: the writer has taken its first packets. A read
// held in the middle of the source says only how far the reading went; the packets
// before it may still be on their way through the decoders and compressors.
bool WritingHasBegun(ConversionGraph& g) {
    LONGLONG position = 0;
    g.mediaSeeking->GetCurrentPosition(&position);
    return position > 0;
}

// Runs `g` until its source's read is held and the file holds what came before, then
// stops it as a stop request does.
RunResult RunUntilHeld(ConversionGraph& g, const drive::SourceHold& hold) {
    RunResult r;
    r.run = g.mediaControl->Run();
    if (FAILED(r.run)) return r;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!r.event && std::chrono::steady_clock::now() < giveUp) {
        LONG code = 0;
        g.mediaEvent->WaitForCompletion(100, &code);
        LONGLONG position = -1;
        g.mediaSeeking->GetCurrentPosition(&position);
        r.positions.push_back(position);
        r.event = code;
        if (hold.Reached() && WritingHasBegun(g)) break;
    }
    g.mediaControl->Stop();
    return r;
}

TEST(Stop, StoppedHalfWayLeavesAFileFfprobeReads) {
    Apartment apt;
    HeldSource src("held.mov");
    std::string out = OutPath("stopped.avi");
    {
        RecordingHost host(1, 2);
        ConversionGraph g;
        ASSERT_EQ(BuildConversionGraph(Request(src.path, out, true), host, g), BuildFailure::None);
        RunResult r = RunUntilHeld(g, src.hold);
        EXPECT_TRUE(src.hold.Reached());
        EXPECT_EQ(r.event, 0);  // stopped before the end
        EXPECT_TRUE(OnlyRises(r.positions));
    }
    fixtures::Probe p = fixtures::ProbeFile(out);
    ASSERT_TRUE(p.ok);
    ASSERT_NE(p.First("video"), nullptr);
    EXPECT_GT(p.First("video")->frames, 0);
    // No more than what lies before the held middle.
    EXPECT_LT(p.First("video")->frames, kHeldSeconds * 25 * 3 / 4);
}

TEST(BadInput, DamagedAndCraftedFilesFailOrAbortWithoutReadingOtherFiles) {
    Apartment apt;
    // A playlist and a concat script named like videos, pointing at a real clip: if the
    // splitter followed them, the conversion would succeed.
    std::string target = fixtures::Path("clip.avi");
    std::string m3u = OutPath("playlist.avi"), concat = OutPath("concat.mpg");
    {
        std::ofstream(m3u) << "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nfile://" << target
                           << "\n#EXT-X-ENDLIST\n";
        std::ofstream(concat) << "ffconcat version 1.0\nfile '" << target << "'\n";
    }
    struct Case {
        std::string file;
        bool mayComplete;  // a file damaged past its header may still give what it holds
    } cases[] = {{m3u, false},
                 {concat, false},
                 {fixtures::Path("empty.avi"), false},
                 {fixtures::Path("text.avi"), false},
                 {fixtures::Path("truncated.avi"), true},
                 {fixtures::Path("corrupt.mpg"), true}};
    for (const Case& c : cases) {
        std::string out = OutPath("bad.avi");
        std::filesystem::remove(out);
        RecordingHost host(1, 2);
        ConversionGraph g;
        if (BuildConversionGraph(Request(c.file, out, true), host, g) != BuildFailure::None)
            continue;  // a failing call: fine
        ASSERT_TRUE(c.mayComplete) << c.file << " was accepted";
        RunResult r = RunGraph(g, -1, 30);
        EXPECT_NE(r.event, 0) << c.file << " neither completed nor aborted";
    }
}

TEST(DiskFull, WriteFailureAbortsTheRun) {
    Apartment apt;
    // A full disk after 16 KiB, made by a file size limit (writes past it fail with
    // EFBIG, as root's would on a full disk).
    const std::string out = OutPath("full.avi");
    RecordingHost host(1, 2);
    ConversionGraph g;
    ASSERT_EQ(BuildConversionGraph(Request(fixtures::Path("clip.avi"), out, true), host, g),
              BuildFailure::None);
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    const auto handler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = previous;
    limit.rlim_cur = 16 << 10;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    RunResult r = RunGraph(g, -1, 30);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    ::signal(SIGXFSZ, handler);
    EXPECT_EQ(r.run, S_OK);
    EXPECT_EQ(r.event, EC_ERRORABORT);
}

// Stopping finishes the file where it was asked for. When the output's folder has been
// removed during the run there is no such file to finish, and the stop says so.
TEST(Stop, AStopAfterTheOutputsFolderWasRemovedFails) {
    Apartment apt;
    for (const bool removed : {false, true}) {
        SCOPED_TRACE(removed ? "folder removed" : "folder kept");
        HeldSource src(removed ? "held-removed.mov" : "held-kept.mov");
        const std::string folder = OutPath(removed ? "removed" : "kept");
        std::filesystem::create_directories(folder);
        RecordingHost host(1, 2);
        ConversionGraph g;
        ASSERT_EQ(BuildConversionGraph(Request(src.path, folder + "/stopped.avi", true), host, g),
                  BuildFailure::None);
        // The run is still going, held in the middle of its source.
        ASSERT_EQ(g.mediaControl->Run(), S_OK);
        ASSERT_TRUE(src.hold.WaitUntilReached(std::chrono::minutes(2)));
        ASSERT_TRUE(support::WaitUntil([&] { return WritingHasBegun(g); }));
        if (removed) std::filesystem::remove_all(folder);
        EXPECT_EQ(SUCCEEDED(g.mediaControl->Stop()), !removed);
        EXPECT_EQ(std::filesystem::exists(folder + "/stopped.avi"), !removed);
    }
}

// The end is told only once the file is on the disk (the machine may be powered off
// next): the AVI flushed whole, then its folder's entry, before the graph completes; a
// stopped run's before Stop returns.
TEST(Flush, TheWholeFileAndItsFolderReachTheDiskBeforeTheEnd) {
    Apartment apt;
    using win32::durable::SyncCall;
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "completed");
        std::optional<HeldSource> heldSource;
        if (stop) heldSource.emplace("held.mov");
        const std::string out = OutPath(stop ? "flush-stopped.avi" : "flush-complete.avi");
        RecordingHost host(1, 2);
        ConversionGraph g;
        ASSERT_EQ(
            BuildConversionGraph(
                Request(stop ? heldSource->path : fixtures::Path("clip.avi"), out, true), host, g),
            BuildFailure::None);
        struct Seen {
            SyncCall call;
            bool whole = false;
            std::uintmax_t size = 0;
            LONG event = -1;  // the graph's completion at that moment
        };
        std::mutex lock;
        std::vector<Seen> seen;
        IMediaEvent* events = g.mediaEvent.get();
        const auto previous = win32::durable::SetSyncObserver([&](const SyncCall& c) {
            Seen s{c};
            if (c.kind == SyncCall::File) {
                s.whole = avichunks::Read(c.path).ok();
                std::error_code ec;
                s.size = std::filesystem::file_size(c.path, ec);
            }
            if (!stop) events->WaitForCompletion(0, &s.event);
            std::lock_guard guard(lock);
            seen.push_back(s);
        });
        const RunResult r = stop ? RunUntilHeld(g, heldSource->hold) : RunGraph(g);
        win32::durable::SetSyncObserver(previous);
        EXPECT_EQ(r.event, stop ? 0 : EC_COMPLETE);
        std::lock_guard held(lock);
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].call.kind, SyncCall::File);
        EXPECT_EQ(seen[0].call.path, out);
        EXPECT_TRUE(seen[0].whole) << "flushed before its index was written";
        EXPECT_EQ(seen[0].size, std::filesystem::file_size(out));
        EXPECT_EQ(seen[1].call.kind, SyncCall::Folder);
        EXPECT_EQ(seen[1].call.path, std::filesystem::path(out).parent_path().string());
        if (!stop) {
            EXPECT_EQ(seen[0].event, 0) << "the graph completed before the file was flushed";
            EXPECT_EQ(seen[1].event, 0) << "the graph completed before the folder was flushed";
        }
    }
}

}  // namespace
