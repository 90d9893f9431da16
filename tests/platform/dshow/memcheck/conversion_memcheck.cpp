// Short conversions for valgrind's memcheck: every compressor over a table of frame sizes
// (odd, tiny, portrait, not multiples of 16 or 32), every audio compressor, the
// interlaced, turned and anamorphic picture paths, each kind of container the open
// dialog offers beyond MPEG, AVI and QuickTime, and runs stopped or cut half-way.
// FFmpeg's SIMD code reads and writes whole blocks past the ends of rows, which AddressSanitizer
// does not see inside FFmpeg itself; memcheck does. CTest runs this program under
// valgrind, one entry per compressor (see CMakeLists.txt), failing on any memory error.
// Run alone it is an ordinary test of the same conversions.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dshow/ffmpeg/compressor_catalogue.h"
#include "tests/platform/dshow/engine_run.h"
#include "tests/support/stalling_source.h"
#include "tests/support/thread_count.h"

namespace {

using namespace enginerun;

struct Size {
    int w, h;
};
// Every compressor converts these: tiny, odd, not multiples of 16 or 32, portrait.
// 176x144 is whole macroblocks, which the MPEG-family encoders take in place.
constexpr Size kSizes[] = {{2, 2},     {4, 4},     {24, 24},   {40, 30},  {97, 71},
                           {176, 144}, {426, 240}, {360, 640}, {638, 358}};
// The colour conversion alone (raw frames) and the default compressor also take the
// large ones, each of which costs memcheck seconds a frame.
constexpr Size kLargeSizes[] = {{700, 394},   {1000, 562},  {540, 960},
                                {1080, 1080}, {1916, 1076}, {1080, 1920}};
constexpr Size kDvSizes[] = {{720, 480}, {720, 576}};

// The name a compressor goes by in test names and CTest filters.
std::string ShortName(const dshow::ff::CompressorEntry& e) {
    return e.encoderName ? e.encoderName : "raw";
}

// One folder for the whole run: each clip is made once, by the first case that needs it.
class Clips {
  public:
    static Clips& Get() {
        static Clips clips;
        return clips;
    }
    std::string Video(Size s) {
        std::lock_guard<std::mutex> l(lock_);
        // Odd sizes, which 4:2:0 H.264 cannot hold, come as FFV1 in AVI.
        const bool odd = (s.w | s.h) & 1;
        const std::string name =
            std::to_string(s.w) + "x" + std::to_string(s.h) + (odd ? ".avi" : ".mov");
        auto it = made_.find(name);
        if (it != made_.end()) return it->second;
        const std::string path = (dir_ / name).string();
        // Two frames of 4:2:0 H.264 in MOV, as phones and cameras write it; 30000/1001
        // for the 480-line size so that DV takes it as NTSC.
        const std::string rate = s.h == 480 ? "30000/1001" : "25";
        MakeClip(path, "-f lavfi -i testsrc=size=" + std::to_string(s.w) + "x" +
                           std::to_string(s.h) + ":rate=" + rate +
                           " -frames:v 2 -pix_fmt yuv420p " +
                           (odd ? "-c:v ffv1" : "-c:v libx264 -preset ultrafast"));
        return made_[name] = path;
    }
    std::string Sound(const std::string& layout) {
        std::lock_guard<std::mutex> l(lock_);
        const std::string name = "sound_" + layout + ".mov";
        auto it = made_.find(name);
        if (it != made_.end()) return it->second;
        const std::string path = (dir_ / name).string();
        MakeClip(path,
                 "-f lavfi -i testsrc2=size=40x30:rate=25 -f lavfi -i "
                 "sine=frequency=440:sample_rate=48000 -filter_complex "
                 "[1:a]aformat=channel_layouts=" +
                     layout +
                     "[a] -map 0:v -map [a] -t 0.2 -c:v libx264 -preset ultrafast "
                     "-pix_fmt yuv420p -c:a aac");
        return made_[name] = path;
    }
    std::string Out(const std::string& name) const { return (dir_ / name).string(); }

  private:
    Clips() : dir_(fs::temp_directory_path() / ("tesvano-memcheck-" + std::to_string(getpid()))) {
        fs::create_directories(dir_);
    }
    ~Clips() { fs::remove_all(dir_); }
    std::mutex lock_;
    fs::path dir_;
    std::map<std::string, std::string> made_;
};

struct VideoCase {
    LONG position;
    const dshow::ff::CompressorEntry* entry;
    Size size;
    bool large;
};

void PrintTo(const VideoCase& c, std::ostream* os) {
    *os << ShortName(*c.entry) << " " << c.size.w << "x" << c.size.h;
}

std::vector<VideoCase> VideoCases() {
    std::vector<VideoCase> cases;
    const auto& list = dshow::ff::AvailableVideoCompressors();
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& e = *list[i];
        auto add = [&](Size s, bool large) {
            cases.push_back({static_cast<LONG>(i), list[i], s, large});
        };
        if (e.video.sizePolicy == dshow::ff::SizePolicy::FixedDv) {
            for (Size s : kDvSizes) add(s, false);
            continue;
        }
        for (Size s : kSizes) add(s, false);
        if (!e.encoderName || e.codecId == AV_CODEC_ID_MPEG4)
            for (Size s : kLargeSizes) add(s, true);
    }
    return cases;
}

class VideoMemcheck : public ::testing::TestWithParam<VideoCase> {};

TEST_P(VideoMemcheck, Converts) {
    const VideoCase& c = GetParam();
    const std::string src = Clips::Get().Video(c.size);
    ASSERT_TRUE(fs::exists(src));
    const std::string out =
        Clips::Get().Out(ShortName(*c.entry) + "_" + fs::path(src).stem().string() + ".avi");
    Result r = Convert(src, out, c.position);
    ASSERT_EQ(r.failure, BuildFailure::None);
    EXPECT_EQ(r.event, EC_COMPLETE);
    EXPECT_EQ(r.width, c.size.w);
    EXPECT_EQ(r.height, c.size.h);
    fs::remove(out);
}

INSTANTIATE_TEST_SUITE_P(Sizes, VideoMemcheck, ::testing::ValuesIn(VideoCases()),
                         [](const ::testing::TestParamInfo<VideoCase>& i) {
                             return ShortName(*i.param.entry) + (i.param.large ? "_large_" : "_") +
                                    std::to_string(i.param.size.w) + "x" +
                                    std::to_string(i.param.size.h);
                         });

struct AudioCase {
    LONG position;
    const dshow::ff::CompressorEntry* entry;
    const char* layout;
};

void PrintTo(const AudioCase& c, std::ostream* os) {
    *os << ShortName(*c.entry) << " " << c.layout;
}

std::vector<AudioCase> AudioCases() {
    std::vector<AudioCase> cases;
    const auto& list = dshow::ff::AvailableAudioCompressors();
    for (size_t i = 0; i < list.size(); ++i)
        for (const char* layout : {"mono", "stereo", "5.1"})
            cases.push_back({static_cast<LONG>(i), list[i], layout});
    return cases;
}

class AudioMemcheck : public ::testing::TestWithParam<AudioCase> {};

TEST_P(AudioMemcheck, Converts) {
    const AudioCase& c = GetParam();
    const std::string src = Clips::Get().Sound(c.layout);
    ASSERT_TRUE(fs::exists(src));
    const std::string out = Clips::Get().Out(ShortName(*c.entry) + "_" + c.layout + ".avi");
    // Video through the raw path, which converts nothing more.
    LONG raw = 0;
    const auto& video = dshow::ff::AvailableVideoCompressors();
    for (size_t i = 0; i < video.size(); ++i)
        if (!video[i]->encoderName) raw = static_cast<LONG>(i);
    Result r = Convert(src, out, raw, c.position, true);
    ASSERT_EQ(r.failure, BuildFailure::None);
    EXPECT_EQ(r.event, EC_COMPLETE);
    fs::remove(out);
}

INSTANTIATE_TEST_SUITE_P(Layouts, AudioMemcheck, ::testing::ValuesIn(AudioCases()),
                         [](const ::testing::TestParamInfo<AudioCase>& i) {
                             std::string layout = i.param.layout;
                             for (char& ch : layout)
                                 if (ch == '.') ch = '_';
                             return ShortName(*i.param.entry) + "_" + layout;
                         });

// The picture paths beside the plain one: interlaced frames through bwdif, a phone clip
// to turn, an anamorphic picture, full-range pictures, a bare MPEG video stream, a clip
// of 1000 frames a second; with the raw path (RGB24 rows) and the default compressor
// (the decoder's own picture).
struct ShapeCase {
    const char* name;
    const char* make;  // ffmpeg arguments of the clip
    const char* ext;
    const char* rotate;  // a turn written into the clip afterwards, or null
    bool raw;
};

void PrintTo(const ShapeCase& c, std::ostream* os) {
    *os << c.name << (c.raw ? " raw" : " mpeg4");
}

std::vector<ShapeCase> ShapeCases() {
    const ShapeCase shapes[] = {
        {"interlaced",
         "-f lavfi -i testsrc=size=720x576:rate=50 -vf tinterlace=interleave_top,setfield=tff "
         "-frames:v 3 -c:v mpeg2video -flags +ilme+ildct -top 1 -f mpegts",
         "ts", nullptr, false},
        {"interlaced_h264",
         "-f lavfi -i testsrc=size=362x202:rate=50 -vf tinterlace=interleave_top,setfield=tff "
         "-frames:v 3 -c:v libx264 -preset ultrafast -x264-params interlaced=1:tff=1 -f mpegts",
         "ts", nullptr, false},
        {"turned",
         "-f lavfi -i testsrc=size=362x202:rate=30 -frames:v 2 -c:v libx264 -preset ultrafast "
         "-pix_fmt yuv420p",
         "mov", "90", false},
        {"anamorphic",
         "-f lavfi -i testsrc=size=720x576:rate=25 -vf setdar=16/9 -frames:v 2 -c:v mpeg2video "
         "-f vob",
         "vob", nullptr, false},
        // Full-range pictures at an odd size: the MPEG-4 encoder takes them in its own
        // range, padded; the raw path converts them to RGB24.
        {"full_range",
         "-f lavfi -i testsrc=size=97x71:rate=25 -frames:v 3 -c:v mjpeg -pix_fmt yuvj420p", "mov",
         nullptr, false},
        // A bare MPEG video stream, scanned for its length and read again from its start.
        {"elementary",
         "-f lavfi -i testsrc=size=98x70:rate=25 -frames:v 4 -c:v mpeg1video -f mpeg1video", "mpg",
         nullptr, false},
        // Portrait and odd at 1000 frames a second, its tracks checked for data in the file.
        {"fast", "-f lavfi -i testsrc=size=35x63:rate=1000 -frames:v 6 -c:v mpeg4 -r 1000", "mov",
         nullptr, false},
    };
    std::vector<ShapeCase> cases;
    for (const ShapeCase& c : shapes) {
        cases.push_back(c);
        cases.push_back(c);
        cases.back().raw = true;
    }
    return cases;
}

class ShapeMemcheck : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ShapeMemcheck, Converts) {
    const ShapeCase& c = GetParam();
    const std::string name = std::string(c.name) + (c.raw ? "_raw" : "_mpeg4");
    std::string src = Clips::Get().Out(name + "." + c.ext);
    ASSERT_TRUE(MakeClip(src, c.make));
    if (c.rotate) {
        const std::string turned = Clips::Get().Out(name + "_turned." + c.ext);
        ASSERT_TRUE(
            MakeClip(turned, "-i " + Quote(src) + " -c copy -metadata:s:v:0 rotate=" + c.rotate));
        src = turned;
    }
    LONG position = 0;
    const auto& video = dshow::ff::AvailableVideoCompressors();
    for (size_t i = 0; i < video.size(); ++i)
        if (c.raw ? !video[i]->encoderName : video[i]->codecId == AV_CODEC_ID_MPEG4)
            position = static_cast<LONG>(i);
    const std::string out = Clips::Get().Out(name + ".avi");
    Result r = Convert(src, out, position);
    ASSERT_EQ(r.failure, BuildFailure::None);
    EXPECT_EQ(r.event, EC_COMPLETE);
    fs::remove(out);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ShapeMemcheck, ::testing::ValuesIn(ShapeCases()),
                         [](const ::testing::TestParamInfo<ShapeCase>& i) {
                             return std::string(i.param.name) + (i.param.raw ? "_raw" : "_mpeg4");
                         });

// The containers phones, cameras and the web make, each with its usual sound, at a size
// of no whole macroblocks, converted with the default compressors and the sound saved.
struct ContainerCase {
    const char* name;
    const char* make;  // ffmpeg arguments after the picture and the sound
    const char* ext;
};

void PrintTo(const ContainerCase& c, std::ostream* os) {
    *os << c.name;
}

class ContainerMemcheck : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(ContainerMemcheck, ConvertsWithItsSound) {
    const ContainerCase& c = GetParam();
    const std::string src = Clips::Get().Out(std::string("container_") + c.name + "." + c.ext);
    ASSERT_TRUE(MakeClip(src, std::string("-f lavfi -i testsrc=size=98x70:rate=25 -f lavfi -i "
                                          "sine=frequency=440:sample_rate=48000 -frames:v 3 "
                                          "-t 0.12 ") +
                                  c.make));
    const std::string out = Clips::Get().Out(std::string("container_") + c.name + ".avi");
    Result r = Convert(src, out, 1, 2, true);
    ASSERT_EQ(r.failure, BuildFailure::None);
    EXPECT_EQ(r.event, EC_COMPLETE);
    fs::remove(out);
}

INSTANTIATE_TEST_SUITE_P(
    Containers, ContainerMemcheck,
    ::testing::Values(
        ContainerCase{"mp4", "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac", "mp4"},
        ContainerCase{"mkv", "-c:v mpeg4 -c:a libvorbis", "mkv"},
        ContainerCase{"webm", "-c:v libvpx-vp9 -deadline realtime -c:a libopus", "webm"},
        ContainerCase{"m2ts",
                      "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a ac3 "
                      "-mpegts_m2ts_mode 1 -f mpegts",
                      "m2ts"},
        ContainerCase{"flv", "-c:v flv1 -c:a libmp3lame -ar 44100", "flv"},
        ContainerCase{"wmv", "-c:v wmv2 -c:a wmav2 -f asf", "wmv"}),
    [](const ::testing::TestParamInfo<ContainerCase>& i) { return std::string(i.param.name); });

// A run that does not reach its end: stopped half-way, or cut by the file size limit
// (as by a full disk), so that the writer ends picture and sound together from what it
// holds.
TEST(EndMemcheck, StoppedAndCutRuns) {
    const std::string src = Clips::Get().Out("long_sound.mov");
    ASSERT_TRUE(MakeClip(src,
                         "-f lavfi -i testsrc2=size=40x30:rate=25 -f lavfi -i "
                         "sine=frequency=440:sample_rate=44100 -t 60 -c:v libx264 -preset "
                         "ultrafast -pix_fmt yuv420p -c:a aac -ac 2"));
    const std::string stopped = Clips::Get().Out("stopped.avi");
    double at = 0;
    Result r = Convert(src, stopped, 1, 2, true, 1.0, &at);
    ASSERT_EQ(r.failure, BuildFailure::None);
    EXPECT_EQ(r.event, 0);
    EXPECT_GE(at, 1.0);
    fs::remove(stopped);

    const std::string cut = Clips::Get().Out("cut.avi");
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit limited = before;
    limited.rlim_cur = 96 * 1024;
    signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    r = Convert(src, cut, 1, 2, true);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
    ASSERT_EQ(r.failure, BuildFailure::None);
    EXPECT_EQ(r.event, EC_ERRORABORT);
    fs::remove(cut);
}

// A run whose source stops answering, stopped while the read is held and released
// before the read comes back: what the held read uses is still there when it returns.
// Then a run whose reads fail half-way, which ends as a failure.
TEST(EndMemcheck, AReadLeftBehindAndAReadThatFails) {
    const std::string src = Clips::Get().Out("held.mov");
    ASSERT_TRUE(MakeClip(src,
                         "-f lavfi -i testsrc2=size=40x30:rate=25 -f lavfi -i "
                         "sine=frequency=440:sample_rate=44100 -t 20 -c:v libx264 -preset "
                         "ultrafast -pix_fmt yuv420p -c:a aac -ac 2 -movflags +faststart"));
    const auto size = static_cast<std::int64_t>(fs::file_size(src));
    const int threads = ThreadCount();
    {
        stalling::Source slow;
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        {
            PositionBuildHost host(1, 2);
            ConversionGraph g;
            ConversionRequest request;
            request.sourcePath = win32::Utf8ToGbk(src);
            request.outputPath = win32::Utf8ToGbk(Clips::Get().Out("held.avi"));
            request.saveAudio = true;
            request.suppressDurationWarning = true;
            ASSERT_EQ(BuildConversionGraph(request, host, g), BuildFailure::None);
            slow.Hold(size / 2);
            ASSERT_EQ(g.mediaControl->Run(), S_OK);
            ASSERT_TRUE(slow.WaitForAStuckRead());
            g.mediaControl->Stop();
        }
        EXPECT_EQ(slow.StuckReads(), 1);
        slow.Open();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (ThreadCount() > threads && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_LE(ThreadCount(), threads);
    }
    stalling::FailingSource failing(size / 2);
    const Result r = Convert(src, Clips::Get().Out("failed.avi"), 1, 2, true);
    ASSERT_EQ(r.failure, BuildFailure::None);
    EXPECT_EQ(r.event, EC_ERRORABORT);
}

}  // namespace
