// Sources shaped like users' own, converted through the window's graph build and read
// back with ffprobe: anamorphic HDV, DVD and DVB pictures keep their display shape,
// rotated phone clips are turned upright, DV gets its standard's frame rate, a damaged
// VOB keeps its declared rate, and interlaced broadcasts come out deinterlaced while
// progressive sources pass untouched.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <vector>

#include "tests/platform/dshow/engine_run.h"

namespace {

using namespace enginerun;

// Compressor list positions (the default catalogue order).
constexpr LONG kMpeg4 = 1, kMsMpeg4V3 = 2, kDv = 6, kRaw = 9, kH264 = 10;

// PSNR (dB, average over the frames) of `ours` against `source` passed through the
// ffmpeg tool's `filter`; -1 when it cannot be measured.
double Psnr(const std::string& ours, const std::string& source, const std::string& filter) {
    std::string out =
        Shell("ffmpeg -hide_banner -nostdin -i " + Quote(ours) + " -i " + Quote(source) +
              " -lavfi '[1:v]" + filter + "[r];[0:v][r]psnr' -f null - 2>&1");
    auto at = out.rfind("average:");
    if (at == std::string::npos) return -1;
    std::string v = out.substr(at + 8, out.find(' ', at) - at - 8);
    return v == "inf" ? 99 : std::atof(v.c_str());
}

struct AspectCase {
    const char* name;
    const char* make;  // ffmpeg arguments of the source
    const char* ext;
    const char* sar;  // what the AVI's stream says
    const char* dar;
};

void PrintTo(const AspectCase& c, std::ostream* os) {
    *os << c.name;
}

class DisplayShape : public ::testing::TestWithParam<AspectCase> {};

// The pixel shape reaches the AVI's video properties header (every compressor) and the
// coded stream itself where the codec has room for it (MPEG-4 Part 2, H.264).
TEST_P(DisplayShape, AnamorphicSourcesKeepTheirShape) {
    const AspectCase& c = GetParam();
    TestDir dir;
    const std::string src = dir.File(std::string("source.") + c.ext);
    ASSERT_TRUE(MakeClip(src, c.make));
    struct Codec {
        LONG position;
        const char* elementary;  // format of the bare stream, "" = no shape of its own
    } codecs[] = {{kMpeg4, "m4v"}, {kH264, "h264"}, {kRaw, ""}, {kMsMpeg4V3, ""}};
    for (const Codec& k : codecs) {
        SCOPED_TRACE(k.position);
        const std::string out = dir.File("out" + std::to_string(k.position) + ".avi");
        Result r = Convert(src, out, k.position);
        ASSERT_EQ(r.failure, BuildFailure::None);
        EXPECT_EQ(r.event, EC_COMPLETE);
        EXPECT_EQ(Probe(out, "v:0", "stream=sample_aspect_ratio"), c.sar);
        EXPECT_EQ(Probe(out, "v:0", "stream=display_aspect_ratio"), c.dar);
        if (!*k.elementary) continue;
        // Out of the AVI, the bare stream tells its own shape.
        const std::string bare = dir.File("bare" + std::to_string(k.position));
        Shell("ffmpeg -v error -nostdin -y -i " + Quote(out) + " -c copy -f " + k.elementary + " " +
              Quote(bare));
        EXPECT_EQ(Probe(bare, "v:0", "stream=sample_aspect_ratio"), c.sar);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, DisplayShape,
    ::testing::Values(AspectCase{"Hdv1440x1080",
                                 "-f lavfi -i testsrc2=size=1440x1080:rate=25 -frames:v 3 "
                                 "-vf setsar=4/3 -c:v mpeg2video -f mpegts",
                                 "m2t", "4:3", "16:9"},
                      AspectCase{"DvdVob16x9",
                                 "-f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 3 "
                                 "-vf setdar=16/9 -c:v mpeg2video -f vob",
                                 "vob", "64:45", "16:9"},
                      AspectCase{"DvbTs16x9",
                                 "-f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 3 "
                                 "-vf setdar=16/9 -c:v libx264 -preset ultrafast -f mpegts",
                                 "ts", "64:45", "16:9"}),
    [](const ::testing::TestParamInfo<AspectCase>& i) { return std::string(i.param.name); });

// A phone clip stored sideways is written turned as its display matrix says: the AVI's
// pictures are what the ffmpeg tool shows after its own automatic rotation.
TEST(Rotation, PhoneClipsAreTurnedUpright) {
    TestDir dir;
    const std::string flat = dir.File("flat.mov");
    ASSERT_TRUE(MakeClip(flat,
                         "-f lavfi -i testsrc2=size=320x180:rate=30 -frames:v 3 -c:v libx264 "
                         "-preset ultrafast -pix_fmt yuv420p"));
    for (int degrees : {90, 180, 270}) {
        SCOPED_TRACE(degrees);
        const std::string src = dir.File("phone" + std::to_string(degrees) + ".mov");
        ASSERT_TRUE(MakeClip(src, "-i " + Quote(flat) + " -c copy -metadata:s:v:0 rotate=" +
                                      std::to_string(degrees)));
        const std::string out = dir.File("out" + std::to_string(degrees) + ".avi");
        Result r = Convert(src, out, kRaw);
        ASSERT_EQ(r.failure, BuildFailure::None);
        EXPECT_EQ(r.event, EC_COMPLETE);
        const bool turned = degrees != 180;
        EXPECT_EQ(r.width, turned ? 180 : 320);
        EXPECT_EQ(r.height, turned ? 320 : 180);
        EXPECT_EQ(Probe(out, "v:0", "stream=width"), turned ? "180" : "320");
        // The tool rotates the source itself; the pictures agree but for colour rounding.
        EXPECT_GT(Psnr(out, src, "null"), 35);
    }
}

struct DvCase {
    const char* size;
    const char* sourceRate;
    const char* wantRate;
    double fps;
};

void PrintTo(const DvCase& c, std::ostream* os) {
    *os << c.size;
}

// Frames a second of a rate written "N/D".
double Rate(const char* fraction) {
    double num = 0, den = 1;
    std::sscanf(fraction, "%lf/%lf", &num, &den);
    return num / den;
}

class DvRate : public ::testing::TestWithParam<DvCase> {};

// DV frames belong to a television standard: a source at another rate is converted to
// the standard's rate, and the AVI says that rate.
TEST_P(DvRate, SourcesAtForeignRatesGetTheStandardsRate) {
    const DvCase& c = GetParam();
    TestDir dir;
    const std::string src = dir.File("source.mpg");
    ASSERT_TRUE(MakeClip(src, std::string("-f lavfi -i testsrc2=size=") + c.size +
                                  ":rate=" + c.sourceRate + " -t 2 -c:v mpeg2video"));
    const std::string out = dir.File("dv.avi");
    Result r = Convert(src, out, kDv);
    ASSERT_EQ(r.failure, BuildFailure::None);
    EXPECT_EQ(r.event, EC_COMPLETE);
    EXPECT_EQ(Probe(out, "v:0", "stream=codec_name"), "dvvideo");
    EXPECT_EQ(Probe(out, "v:0", "stream=r_frame_rate"), c.wantRate);
    // The film lasts its frames at their rate. The container's duration is the ffmpeg
    // tool's estimate, which leaves out the last frame or not depending on how the
    // tool's encoder sliced the pictures, that is on the machine's cores.
    const long frames = CountFrames(src);
    ASSERT_GT(frames, 0);
    const double seconds = frames / Rate(c.sourceRate);
    EXPECT_NEAR(CountFrames(out), seconds * c.fps, 1.5);
}

INSTANTIATE_TEST_SUITE_P(Standards, DvRate,
                         ::testing::Values(DvCase{"720x576", "30000/1001", "25/1", 25.0},
                                           DvCase{"720x480", "24000/1001", "30000/1001",
                                                  30000.0 / 1001}),
                         [](const ::testing::TestParamInfo<DvCase>& i) {
                             return std::string(i.param.size[4] == '5' ? "Pal" : "Ntsc");
                         });

// 200 flipped bits in the middle of a two-cell VOB make the timestamps average to a rate
// no camera has; the stream's declared 25 fps holds, so MPEG-4 Part 2 still takes it.
TEST(DamagedVob, KeepsTheDeclaredFrameRate) {
    TestDir dir;
    const std::string cell1 = dir.File("cell1.vob"), cell2 = dir.File("cell2.vob");
    for (const std::string* cell : {&cell1, &cell2})
        ASSERT_TRUE(MakeClip(*cell,
                             "-f lavfi -i testsrc=size=160x128:rate=25:duration=1 -f lavfi -i "
                             "sine=frequency=1000:sample_rate=48000:duration=1 -c:v mpeg2video "
                             "-b:v 800k -c:a mp2 -b:a 128k -f vob"));
    std::vector<char> data;
    for (const std::string* cell : {&cell1, &cell2}) {
        std::ifstream in(*cell, std::ios::binary);
        data.insert(data.end(), std::istreambuf_iterator<char>(in), {});
    }
    std::mt19937 random(2);
    const size_t third = data.size() / 3;
    for (int i = 0; i < 200; ++i) {
        const uint32_t v = random();
        data[third + v % third] ^= static_cast<char>(1 << (v >> 29));
    }
    const std::string src = dir.File("damaged.vob");
    std::ofstream(src, std::ios::binary)
        .write(data.data(), static_cast<std::streamsize>(data.size()));
    for (LONG video : {kMpeg4, kMsMpeg4V3}) {
        SCOPED_TRACE(video);
        const std::string out = dir.File("out" + std::to_string(video) + ".avi");
        Result r = Convert(src, out, video);
        ASSERT_EQ(r.failure, BuildFailure::None);
        EXPECT_EQ(r.event, EC_COMPLETE);
        EXPECT_EQ(Probe(out, "v:0", "stream=r_frame_rate"), "25/1");
    }
}

struct InterlaceCase {
    const char* name;
    const char* size;
    const char* codec;  // ffmpeg arguments of the coding
};

void PrintTo(const InterlaceCase& c, std::ostream* os) {
    *os << c.name;
}

class Interlaced : public ::testing::TestWithParam<InterlaceCase> {};

// Broadcast recordings whose frames say they are interlaced come out as bwdif makes them
// (one frame per frame: the count and rate stay); the same pictures coded progressive
// pass untouched.
TEST_P(Interlaced, FieldCodedFramesAreDeinterlacedAndProgressiveOnesAreNot) {
    const InterlaceCase& c = GetParam();
    TestDir dir;
    // Fields from a 50 fps moving picture, so that each frame's two fields differ.
    const std::string fields = std::string("-f lavfi -i testsrc2=size=") + c.size +
                               ":rate=50 -vf tinterlace=interleave_top,setfield=tff -frames:v 6 ";
    const std::string interlaced = dir.File("interlaced.ts"),
                      progressive = dir.File("progressive.ts");
    ASSERT_TRUE(MakeClip(interlaced, fields + c.codec + " -f mpegts"));
    ASSERT_TRUE(MakeClip(
        progressive,
        std::string("-f lavfi -i testsrc2=size=") + c.size + ":rate=25 -frames:v 6 -c:v " +
            (std::string(c.codec).find("264") != std::string::npos ? "libx264 -preset ultrafast"
                                                                   : "mpeg2video -b:v 8M") +
            " -f mpegts"));
    const std::string bwdif = "bwdif=mode=send_frame:parity=auto:deint=interlaced";

    const std::string out = dir.File("interlaced.avi");
    Result r = Convert(interlaced, out, kRaw);
    ASSERT_EQ(r.failure, BuildFailure::None);
    EXPECT_EQ(r.event, EC_COMPLETE);
    EXPECT_EQ(CountFrames(out), 6);
    EXPECT_EQ(Probe(out, "v:0", "stream=r_frame_rate"), "25/1");
    const double deinterlaced = Psnr(out, interlaced, bwdif),
                 combed = Psnr(out, interlaced, "null");
    EXPECT_GT(deinterlaced, 38);
    EXPECT_GT(deinterlaced, combed + 6);

    const std::string plain = dir.File("progressive.avi");
    r = Convert(progressive, plain, kRaw);
    ASSERT_EQ(r.failure, BuildFailure::None);
    EXPECT_EQ(CountFrames(plain), 6);
    EXPECT_GT(Psnr(plain, progressive, "null"), 38);
}

INSTANTIATE_TEST_SUITE_P(
    Broadcasts, Interlaced,
    ::testing::Values(
        InterlaceCase{"Mpeg2_576i", "720x576", "-c:v mpeg2video -flags +ilme+ildct -top 1 -b:v 8M"},
        InterlaceCase{"Mpeg2_1080i", "1920x1080",
                      "-c:v mpeg2video -flags +ilme+ildct -top 1 -b:v 20M"},
        InterlaceCase{"H264_576i", "720x576",
                      "-c:v libx264 -preset ultrafast -x264-params interlaced=1:tff=1"},
        InterlaceCase{"H264_1080i", "1920x1080",
                      "-c:v libx264 -preset ultrafast -x264-params interlaced=1:tff=1"}),
    [](const ::testing::TestParamInfo<InterlaceCase>& i) { return std::string(i.param.name); });

}  // namespace
