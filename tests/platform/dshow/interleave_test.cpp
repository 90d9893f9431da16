// How the AVI files the conversion writes are laid out along the file, read chunk by
// chunk as a player that streams the file (over a pipe, a network share) meets them:
// picture and sound stay within the preroll of each other at every place in the file,
// whatever the picture's size and rate and the sound's compressor; the same source gives
// the same bytes every time; and a file stopped half-way, or cut by the file size
// limit, ends its picture and its sound together.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>

#include "tests/platform/dshow/engine_run.h"
#include "tests/support/avi_chunks.h"
#include "tests/support/fault_fs.h"
#include "tests/support/file_size_limit.h"

namespace {

using namespace enginerun;

// The interleaving the conversion graph sets: one second of period and of preroll.
constexpr double kPreroll = 1.0;

struct Case {
    const char* name;
    const char* size;  // of the source's picture
    int fps;
    const char* codecs;     // the source's codecs and container options for ffmpeg
    const char* extension;  // the source's container
    double seconds;
    LONG video, audio;  // compressor positions
    bool twice;         // also convert a second time and compare the bytes
};

std::string SourceArgs(const Case& c, double seconds) {
    const std::string d = std::to_string(seconds);
    return std::string("-f lavfi -i testsrc2=size=") + c.size + ":rate=" + std::to_string(c.fps) +
           ":duration=" + d + " -f lavfi -i sine=frequency=300:sample_rate=44100:duration=" + d +
           " -ac 2 " + c.codecs;
}

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Every chunk of the picture and the sound within the preroll of the other stream's
// chunks at that place in the file.
void ExpectInterleaved(const avichunks::File& f) {
    ASSERT_TRUE(f.ok()) << f.error;
    const int v = f.First(true), a = f.First(false);
    ASSERT_GE(v, 0);
    ASSERT_GE(a, 0);
    ASSERT_GT(f.ends[v], 0.0);
    ASSERT_GT(f.ends[a], 0.0);
    // Every chunk is in the index, where a player seeking or a reader of a cut file
    // finds it.
    EXPECT_EQ(f.idx1Entries, f.chunks.size());
    // Sound chunks longer than a picture may reach past the preroll by the difference.
    const double over = std::max(0.0, f.Longest(a) - f.Longest(v));
    EXPECT_LE(f.WorstSkew(v, a), kPreroll + over + 1e-3);
    // The sound leads: a player has it before the picture that needs it.
    ASSERT_FALSE(f.chunks.empty());
    EXPECT_EQ(f.chunks.front().stream, a);
}

// Picture and sound end together: within one frame of the sound.
void ExpectEndTogether(const avichunks::File& f) {
    const int v = f.First(true), a = f.First(false);
    ASSERT_GE(v, 0);
    ASSERT_GE(a, 0);
    EXPECT_LE(std::abs(f.ends[v] - f.ends[a]), f.Longest(a) + 1e-3)
        << "picture " << f.ends[v] << " s, sound " << f.ends[a] << " s";
}

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class Interleaving : public ::testing::TestWithParam<Case> {};

TEST_P(Interleaving, ChunksAlongTheFileStayWithinThePreroll) {
    const Case& c = GetParam();
    TestDir dir;
    const std::string source = dir.File(std::string("source.") + c.extension);
    ASSERT_TRUE(MakeClip(source, SourceArgs(c, c.seconds)));
    const std::string out = dir.File("out.avi");
    const Result r = Convert(source, out, c.video, c.audio, true);
    ASSERT_EQ(r.failure, BuildFailure::None);
    ASSERT_EQ(r.event, EC_COMPLETE);
    const avichunks::File f = avichunks::Read(out);
    ExpectInterleaved(f);
    EXPECT_NEAR(f.ends[f.First(true)], c.seconds, 0.1);
    if (c.twice) {
        const std::string again = dir.File("again.avi");
        ASSERT_EQ(Convert(source, again, c.video, c.audio, true).event, EC_COMPLETE);
        EXPECT_TRUE(Bytes(out) == Bytes(again)) << "the same source gave different files";
    }
}

// Small pictures (whose frames come far faster than the sound), normal and large ones,
// 12 to 60 frames a second, every sound compressor, the threaded and the side-by-side
// video compressors.
const Case kCases[] = {
    {"phone_pcm", "176x144", 15, "-c:v libx264 -c:a aac", "3gp", 6, 1, 0, true},
    {"phone_mp2", "176x144", 15, "-c:v libx264 -c:a aac", "3gp", 6, 1, 1, true},
    {"phone_mp3", "176x144", 15, "-c:v libx264 -c:a aac", "3gp", 30, 1, 2, true},
    {"phone_ac3", "176x144", 15, "-c:v libx264 -c:a aac", "3gp", 6, 1, 3, true},
    {"phone_ima", "176x144", 15, "-c:v libx264 -c:a aac", "3gp", 6, 1, 4, true},
    {"phone_msadpcm", "176x144", 15, "-c:v libx264 -c:a aac", "3gp", 6, 1, 5, true},
    {"phone_alaw", "176x144", 15, "-c:v libx264 -c:a aac", "3gp", 6, 1, 6, true},
    {"phone_mulaw", "176x144", 15, "-c:v libx264 -c:a aac", "3gp", 6, 1, 7, true},
    {"tiny_mpeg1_mp3", "64x48", 25, "-c:v mpeg1video -c:a libmp3lame -f mpeg", "mpg", 40, 2, 2,
     true},
    {"tiny_12fps", "64x48", 12, "-c:v mjpeg -c:a pcm_s16le", "avi", 6, 3, 1, true},
    {"qvga_60fps", "320x240", 60, "-c:v libx264 -c:a aac", "mov", 4, 1, 3, false},
    {"dvd_mpeg2", "720x576", 25, "-c:v mpeg2video -b:v 4M -c:a ac3 -f vob", "vob", 4, 1, 2, true},
    {"hd_1080p", "1920x1080", 30, "-c:v libx264 -preset ultrafast -c:a aac", "mp4", 2, 1, 2, false},
};

INSTANTIATE_TEST_SUITE_P(Sizes, Interleaving, ::testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return i.param.name; });

// Stopped half-way (as the window stops it when closed or when the disk runs low): the
// file is laid out as a finished one and its streams end together.
class Stopped : public ::testing::TestWithParam<Case> {};

TEST_P(Stopped, StreamsEndTogether) {
    const Case& c = GetParam();
    TestDir dir;
    const std::string source = dir.File(std::string("source.") + c.extension);
    ASSERT_TRUE(MakeClip(source, SourceArgs(c, c.seconds)));
    const std::string out = dir.File("out.avi");
    double at = 0;
    const Result r = Convert(source, out, c.video, c.audio, true, 2.0, &at);
    ASSERT_EQ(r.failure, BuildFailure::None);
    ASSERT_EQ(r.event, 0) << "the run ended before it could be stopped";
    ASSERT_GE(at, 2.0);
    const avichunks::File f = avichunks::Read(out);
    ExpectInterleaved(f);
    ExpectEndTogether(f);
    // The position never claimed more than the file holds.
    EXPECT_LE(at, std::min(f.ends[f.First(true)], f.ends[f.First(false)]) + 1e-3);
    EXPECT_LT(f.ends[f.First(true)], c.seconds - 1);
}

const Case kStopCases[] = {
    {"tiny_mpeg1_mp3", "64x48", 25, "-c:v mpeg1video -c:a libmp3lame -f mpeg", "mpg", 300, 2, 2,
     false},
    {"phone_mp2", "176x144", 15, "-c:v libx264 -c:a aac", "3gp", 200, 1, 1, false},
    {"hd_1080p", "1920x1080", 25, "-c:v libx264 -preset ultrafast -c:a aac", "mp4", 20, 1, 2,
     false},
};

INSTANTIATE_TEST_SUITE_P(Sizes, Stopped, ::testing::ValuesIn(kStopCases),
                         [](const testing::TestParamInfo<Case>& i) { return i.param.name; });

// Cut by the file size limit (as by a full disk): the run aborts, and the file is whole,
// indexed, interleaved, and its streams end together.
class Cut : public ::testing::TestWithParam<Case> {};

TEST_P(Cut, ByTheFileSizeLimitStreamsEndTogether) {
    const Case& c = GetParam();
    TestDir dir;
    const std::string source = dir.File(std::string("source.") + c.extension);
    ASSERT_TRUE(MakeClip(source, SourceArgs(c, c.seconds)));
    const std::string out = dir.File("out.avi");
    // This test's process only (each test runs in a process of its own), and back after.
    constexpr rlim_t kLimit = 1 << 20;
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit limited = before;
    limited.rlim_cur = kLimit;
    signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const Result r = Convert(source, out, c.video, c.audio, true);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
    ASSERT_EQ(r.failure, BuildFailure::None);
    EXPECT_EQ(r.event, EC_ERRORABORT);
    EXPECT_LE(fs::file_size(out), kLimit);
    const avichunks::File f = avichunks::Read(out);
    ExpectInterleaved(f);
    ExpectEndTogether(f);
    EXPECT_LT(f.ends[f.First(true)], c.seconds - 1);
}

const Case kCutCases[] = {
    {"phone_mp3", "176x144", 15, "-c:v libx264 -c:a aac", "3gp", 120, 1, 2, false},
    {"vga_pcm", "640x480", 25, "-c:v libx264 -preset ultrafast -c:a aac", "mp4", 20, 1, 0, false},
};

INSTANTIATE_TEST_SUITE_P(Sizes, Cut, ::testing::ValuesIn(kCutCases),
                         [](const testing::TestParamInfo<Case>& i) { return i.param.name; });

// Written to a file system that keeps no room of its own (no fallocate: a network
// share, FUSE) until it is full: the room is still kept ahead, block by block, so the
// run aborts with a whole file, indexed and interleaved, whose streams end together.
// Without FUSE here, the file size limit fills the disk instead.
TEST(CutOnAShare, AFullFileSystemWithoutFallocateEndsStreamsTogether) {
    const Case c{"phone_mp3", "176x144", 15, "-c:v libx264 -c:a aac", "3gp", 40, 1, 2, false};
    TestDir dir;
    const std::string source = dir.File("source.3gp");
    ASSERT_TRUE(MakeClip(source, SourceArgs(c, c.seconds)));
    constexpr std::uint64_t kCapacity = 600 * 1024;
    std::string why;
    std::optional<faultfs::FaultFs> share;
    std::optional<FileSizeLimit> limit;
    std::string out = dir.File("out.avi");
    if (faultfs::FaultFs::Available(&why)) {
        fs::create_directories(dir.File("backing"));
        share.emplace(dir.File("backing"), dir.File("share"));
        ASSERT_TRUE(share->Mounted());
        share->SetCapacity(kCapacity);
        out = share->PathOf("out.avi");
    } else {
        std::cout << "no FUSE here (" << why << "): the file size limit fills the disk\n";
        limit.emplace(kCapacity);
    }
    const Result r = Convert(source, out, c.video, c.audio, true);
    limit.reset();
    ASSERT_EQ(r.failure, BuildFailure::None);
    EXPECT_EQ(r.event, EC_ERRORABORT);
    EXPECT_LE(fs::file_size(out), kCapacity);
    const avichunks::File f = avichunks::Read(out);
    ExpectInterleaved(f);
    ExpectEndTogether(f);
    EXPECT_LT(f.ends[f.First(true)], c.seconds - 1);
}

}  // namespace
