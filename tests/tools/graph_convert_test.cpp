// graph-convert, run as a program on files shaped like users' own (DVD cells whose
// timestamps jump, joined broadcast recordings, files cut short, clips at unusual
// frame rates, surround sound, an output onto the source, a disk that fills up), with
// the AVI it writes checked by ffprobe and by a small decode.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/fixtures.h"
#include "tests/support/avi_chunks.h"
#include "tests/support/ffprobe.h"
#include "tests/support/full_disk.h"

namespace {

namespace fs = std::filesystem;

const std::string kFf = "ffmpeg -hide_banner -loglevel error -nostdin -y ";

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string Output(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

void Make(const std::string& args) {
    ASSERT_EQ(std::system((kFf + args).c_str()), 0) << args;
}

// The JSON line graph-convert prints, and a number or string field of it.
struct Result {
    int status = -1;
    int signal = 0;  // what ended the child, when a signal did
    std::string json;
    double Number(const std::string& key) const {
        const auto at = json.find("\"" + key + "\": ");
        return at == std::string::npos ? -1 : std::atof(json.c_str() + at + key.size() + 4);
    }
    std::string Text(const std::string& key) const {
        const auto at = json.find("\"" + key + "\": \"");
        if (at == std::string::npos) return {};
        const auto from = at + key.size() + 5;
        return json.substr(from, json.find('"', from) - from);
    }
};

// How a child under a file size limit meets SIGXFSZ: ignored, as the tests' own limits
// have it, or at its default, as a user's `ulimit -f` leaves it.
enum class SizeSignal { Ignored, Default };

// Runs graph-convert in a child process; `fileSizeLimit` > 0 limits the files it may
// write (RLIMIT_FSIZE, with SIGXFSZ ignored unless `sizeSignal` says otherwise, so a
// write past it fails with EFBIG like a write onto a full disk).
Result Convert(const std::string& source, const std::string& output, int video = 1, int audio = 2,
               rlim_t fileSizeLimit = 0, const std::vector<std::string>& wrapper = {},
               SizeSignal sizeSignal = SizeSignal::Ignored) {
    const std::string tool = fixtures::BuildDir() + "/graph-convert";
    const std::string json = output + ".json";
    int fds[2];
    Result r;
    if (pipe(fds) != 0) return r;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        if (fileSizeLimit > 0) {
            signal(SIGXFSZ, sizeSignal == SizeSignal::Ignored ? SIG_IGN : SIG_DFL);
            struct rlimit limit {
                fileSizeLimit, fileSizeLimit
            };
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<std::string> args = wrapper;
        for (const std::string& a : {tool, std::string("--source"), source, std::string("--output"),
                                     output, std::string("--video"), std::to_string(video),
                                     std::string("--audio"), std::to_string(audio)})
            args.push_back(a);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) r.json.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return r;
}

// Per stream of a file: the duration of its packets from 0 (last packet end), the
// start time and the packet count, as ffprobe reads them.
struct Stream {
    double start = -1, end = -1;
    long packets = 0;
};
struct Streams {
    Stream video, audio;
    bool indexed = false;  // ffprobe found the duration without reading everything
};

Streams ProbeStreams(const std::string& file) {
    Streams s;
    for (const char* kind : {"v", "a"}) {
        Stream& st = kind[0] == 'v' ? s.video : s.audio;
        std::istringstream in(
            ffprobe::Run(file, {"-select_streams", std::string(kind) + ":0", "-show_entries",
                                "packet=pts_time,duration_time", "-of", "csv=p=0"}));
        std::string line;
        while (std::getline(in, line)) {
            double pts = 0, duration = 0;
            if (std::sscanf(line.c_str(), "%lf,%lf", &pts, &duration) < 1) continue;
            if (st.packets++ == 0) st.start = pts;
            st.end = std::max(st.end, pts + duration);
        }
    }
    const std::string d =
        ffprobe::Run(file, {"-show_entries", "format=duration", "-of", "csv=p=0"});
    s.indexed = std::atof(d.c_str()) > 0;
    return s;
}

class GraphConvert : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("tesvano-gc-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override {
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }
    std::string At(const std::string& name) const { return (dir / name).string(); }
    fs::path dir;
};

// Test pattern and tone of `seconds` at 160x128, 25 fps, as `args` encode them.
std::string Clip(double seconds, const std::string& args, int rate = 48000) {
    const std::string d = std::to_string(seconds);
    return "-f lavfi -i testsrc=size=160x128:rate=25:duration=" + d +
           " -f lavfi -i sine=frequency=1000:sample_rate=" + std::to_string(rate) +
           ":duration=" + d + " " + args + " ";
}

void Cut(const std::string& from, const std::string& to, int percent) {
    std::ifstream in(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(to, std::ios::binary) << bytes.substr(0, bytes.size() * percent / 100);
}

TEST_F(GraphConvert, ASourceEndsWhereItsContentEnds) {
    const std::string vob = "-c:v mpeg2video -b:v 800k -c:a mp2 -b:a 128k -f vob ";
    const std::string mov =
        "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 96k -f mov ";
    // DVD cells and a joined broadcast recording whose second part's clock jumps ahead.
    Make(Clip(3, vob) + Quote(At("cell1.vob")));
    Make(Clip(4, vob + "-output_ts_offset 99") + Quote(At("cell96.vob")));
    Make(Clip(4, vob + "-output_ts_offset 3603") + Quote(At("cell1h.vob")));
    const std::string ts = "-c:v mpeg2video -b:v 800k -c:a mp2 -b:a 128k -f mpegts ";
    Make(Clip(3, ts) + Quote(At("part1.ts")));
    Make(Clip(4, ts + "-output_ts_offset 53") + Quote(At("part2.ts")));
    auto join = [&](const char* a, const char* b, const char* to) {
        std::ofstream out(At(to), std::ios::binary);
        for (const char* f : {a, b}) out << std::ifstream(At(f), std::ios::binary).rdbuf();
    };
    join("cell1.vob", "cell96.vob", "jump96.vob");
    join("cell1.vob", "cell1h.vob", "jump1h.vob");
    join("part1.ts", "part2.ts", "jump50.m2t");
    // Cut short: a MOV with its index at the front, a RealMedia file.
    Make(Clip(6, mov + "-movflags +faststart") + Quote(At("whole.mov")));
    Make(Clip(6, "-c:v rv20 -b:v 300k -c:a ac3 -b:a 96k -f rm") + Quote(At("whole.rmvb")));
    for (int p : {10, 50, 90}) Cut(At("whole.mov"), At("cut" + std::to_string(p) + ".mov"), p);
    for (int p : {50, 90}) Cut(At("whole.rmvb"), At("cut" + std::to_string(p) + ".rmvb"), p);
    // A camera clip whose timestamps start at 10 s.
    Make(Clip(6, mov + "-output_ts_offset 10") + Quote(At("start10.mov")));

    const struct {
        const char* file;
        double least, most;  // seconds of content the source holds
    } cases[] = {
        {"jump96.vob", 6.9, 7.1}, {"jump1h.vob", 6.9, 7.1}, {"jump50.m2t", 6.9, 7.1},
        {"cut10.mov", 0.04, 0.7}, {"cut50.mov", 2.0, 3.1},  {"cut90.mov", 4.6, 5.5},
        {"cut50.rmvb", 2.0, 3.1}, {"cut90.rmvb", 4.6, 5.5}, {"start10.mov", 5.9, 6.1},
    };
    const double frame = 0.04;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string out = At(std::string(c.file) + ".avi");
        const Result r = Convert(At(c.file), out);
        ASSERT_EQ(r.Text("event"), "complete") << r.json;
        const Streams s = ProbeStreams(out);
        ASSERT_GT(s.video.packets, 0);
        ASSERT_GT(s.audio.packets, 0);
        // No frozen padding: the picture lasts as long as the content, and the sound
        // ends with it within a frame (plus what MPEG Layer-3 adds: 25 ms of priming
        // and a last frame of 26 ms filled up with silence).
        EXPECT_GE(s.video.end, c.least);
        EXPECT_LE(s.video.end, c.most + frame);
        EXPECT_NEAR(s.audio.end, s.video.end, frame + 0.055);
        // What the run reports is what was written (within a frame and the priming).
        const double written = std::max(s.video.end, s.audio.end);
        EXPECT_NEAR(r.Number("durationSeconds"), written, frame + 0.055);
        EXPECT_EQ(r.Number("positionSeconds"), r.Number("durationSeconds"));
    }
}

// When the flash (the first bright frame) and the beep (the first loud 32 samples)
// of a file appear, in seconds, as the ffmpeg tool's decoders play it.
struct Marks {
    double flash = -1, beep = -1;
};

Marks FindMarks(const std::string& file) {
    Marks m;
    std::istringstream v(
        ffprobe::Run("movie=" + file + ",signalstats",
                     {"-f", "lavfi", "-show_entries",
                      "frame=pts_time:frame_tags=lavfi.signalstats.YAVG", "-of", "csv=p=0"}));
    std::string line;
    while (std::getline(v, line)) {
        double t = 0, y = 0;
        if (std::sscanf(line.c_str(), "%lf,%lf", &t, &y) == 2 && y > 100) {
            m.flash = t;
            break;
        }
    }
    std::istringstream a(ffprobe::Run(
        "amovie=" + file + ",asetnsamples=n=32,astats=metadata=1:reset=1",
        {"-f", "lavfi", "-show_entries",
         "frame=pts_time:frame_tags=lavfi.astats.Overall.Peak_level", "-of", "csv=p=0"}));
    while (std::getline(a, line)) {
        double t = 0, peak = 0;
        if (std::sscanf(line.c_str(), "%lf,%lf", &t, &peak) == 2 && peak > -20) {
            m.beep = t;
            break;
        }
    }
    return m;
}

TEST_F(GraphConvert, TheDefaultConversionKeepsPictureAndSoundTogether) {
    // A flash and a beep at the same moment, 2 s in, at frame rates from 1 to 60 fps.
    const struct {
        int fps, rate;
    } cases[] = {{1, 44100}, {12, 11025}, {25, 48000}, {30, 22050}, {60, 44100}};
    for (const auto& c : cases) {
        const std::string f = std::to_string(c.fps), rate = std::to_string(c.rate);
        SCOPED_TRACE(f + " fps, " + rate + " Hz");
        const std::string src = At("sync" + f + ".mov"), out = At("sync" + f + ".avi");
        Make("-f lavfi -i " +
             Quote("color=black:s=160x120:r=" + f + ":d=4,geq=lum='if(between(T,2,2+0.99/" + f +
                   "),235,16)':cb=128:cr=128") +
             " -f lavfi -i " +
             Quote("aevalsrc='if(between(t,2,2.2),0.5*sin(2*PI*1000*t),0)':s=" + rate + ":d=4") +
             " -c:v mpeg4 -q:v 2 -c:a pcm_s16le -f mov " + Quote(src));
        const Result r = Convert(src, out);
        ASSERT_EQ(r.Text("event"), "complete") << r.json;
        const Marks in = FindMarks(src), got = FindMarks(out);
        ASSERT_GE(in.flash, 0);
        ASSERT_GE(in.beep, 0);
        ASSERT_GE(got.flash, 0);
        ASSERT_GE(got.beep, 0);
        // The picture keeps its time; the sound may come later by the encoder's own
        // delay (1105 samples of priming for MPEG Layer-3), never earlier.
        EXPECT_NEAR(got.flash, in.flash, 0.001);
        const double offset = (got.beep - got.flash) - (in.beep - in.flash);
        EXPECT_GE(offset, -0.020);
        EXPECT_LE(offset, 0.020 + 1105.0 / c.rate);
        // Every frame in its slot, none empty: 4 s of picture at the clip's rate.
        const Streams s = ProbeStreams(out);
        EXPECT_EQ(s.video.start, 0);
        EXPECT_EQ(s.video.packets, 4 * c.fps);
        EXPECT_NEAR(s.video.end, 4.0, 0.001);
    }
}

std::string Md5(const std::string& file) {
    return Output("md5sum " + Quote(file) + " | cut -d' ' -f1");
}

TEST_F(GraphConvert, TheOutputIsNeverTheSource) {
    // By its own name, through a symbolic link and through a hard link: the build or
    // the writer refuses before a byte is written and the source stays as it was.
    const std::string src = At("holiday.mov");
    Make(Clip(2, "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -f mov") + Quote(src));
    fs::create_symlink(src, At("link.avi"));
    fs::create_hard_link(src, At("hard.avi"));
    const std::string before = Md5(src);
    for (const char* name : {"holiday.mov", "link.avi", "hard.avi"}) {
        SCOPED_TRACE(name);
        const Result r = Convert(src, At(name));
        EXPECT_NE(r.Text("event"), "complete") << r.json;
        EXPECT_TRUE(r.Text("failure") == "OutputIsSource" || r.Text("status") == "0x80070020")
            << r.json;
        EXPECT_EQ(Md5(src), before);
    }
    // Another file in the same folder is written as usual.
    EXPECT_EQ(Convert(src, At("other.avi")).Text("event"), "complete");
}

TEST_F(GraphConvert, AFullDiskLeavesAnIndexedFileOfWhatWasWritten) {
    // 20 s at 640x480 is some 750 kB of AVI; the file may not grow past 400 kB.
    const std::string src = At("long.mov");
    Make(
        "-f lavfi -i testsrc=size=640x480:rate=25:duration=20 -f lavfi -i "
        "sine=frequency=1000:sample_rate=44100:duration=20 -c:v libx264 -preset ultrafast "
        "-pix_fmt yuv420p -c:a aac -shortest -f mov " +
        Quote(src));
    const std::string out = At("full.avi");
    const Result r = Convert(src, out, 1, 2, 400 << 10);
    ASSERT_EQ(r.Text("event"), "abort") << r.json;
    EXPECT_EQ(r.Text("status"), "0x80070070") << r.json;  // ERROR_DISK_FULL
    EXPECT_LE(fs::file_size(out), 400u << 10);

    // ffprobe finds the index (the duration without a scan) and every frame written.
    const Streams s = ProbeStreams(out);
    EXPECT_TRUE(s.indexed);
    ASSERT_GT(s.video.packets, 25);
    EXPECT_LT(s.video.packets, 500);
    // The position is what the file holds of both streams, not the source's length.
    const double position = r.Number("positionSeconds");
    EXPECT_NEAR(position, std::min(s.video.end, s.audio.end), 0.05);
    // GStreamer's AVI reader takes the index too and hands out the same frames.
    const std::string gst =
        Output("gst-launch-1.0 -v filesrc location=" + Quote(out) +
               " ! avidemux name=d d.video_0 ! fakesink silent=false 2>&1 | grep -c 'chain'");
    EXPECT_EQ(std::atol(gst.c_str()), s.video.packets);
    // The frames decode.
    const std::string decoded =
        Output("ffmpeg -v error -i " + Quote(out) + " -map 0:v -f null - 2>&1 | wc -l");
    EXPECT_EQ(std::atoi(decoded.c_str()), 0);
}

// A user's shell file size limit (`ulimit -f`) leaves SIGXFSZ at its default, which
// would end the process at the first write past it: the run ends there as at a full disk
// instead, with the file indexed.
TEST_F(GraphConvert, AShellFileSizeLimitEndsTheRunNotTheProcess) {
    const std::string src = At("limited.mov");
    Make(
        "-f lavfi -i testsrc=size=640x480:rate=25:duration=20 -f lavfi -i "
        "sine=frequency=1000:sample_rate=44100:duration=20 -c:v libx264 -preset ultrafast "
        "-pix_fmt yuv420p -c:a aac -shortest -f mov " +
        Quote(src));
    const std::string out = At("limited.avi");
    const Result r = Convert(src, out, 1, 2, 400 << 10, {}, SizeSignal::Default);
    ASSERT_EQ(r.signal, 0) << "ended by signal " << r.signal;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.Text("event"), "abort") << r.json;
    EXPECT_EQ(r.Text("status"), "0x80070070") << r.json;  // ERROR_DISK_FULL
    const Streams s = ProbeStreams(out);
    EXPECT_TRUE(s.indexed);
    EXPECT_GT(s.video.packets, 25);
}

// A file system that fills up after 1 MiB (a tmpfs of this run's own, in a private mount
// namespace that ends with the run, where the machine allows one; else a file size limit
// at the same size): the run aborts as a full disk, and the file is whole, interleaved,
// and ends its picture and sound together.
TEST_F(GraphConvert, AFullFileSystemEndsPictureAndSoundTogether) {
    const std::string src = At("phone.3gp");
    Make(
        "-f lavfi -i testsrc2=size=176x144:rate=15:duration=60 -f lavfi -i "
        "sine=frequency=1000:sample_rate=44100:duration=60 -c:v libx264 -c:a aac " +
        Quote(src));
    const support::FullDisk disk(At("small"), 1 << 20);
    std::printf("the full disk: %s\n", disk.Describe().c_str());
    RecordProperty("full disk", disk.Describe());
    const Result r = Convert(src, disk.Folder() + "/out.avi", 1, 2, disk.FileSizeLimit(),
                             disk.Wrapper("out.avi", At("kept.avi")));
    ASSERT_EQ(r.Text("event"), "abort") << r.json << " status " << r.status;
    EXPECT_EQ(r.Text("status"), "0x80070070") << r.json;  // ERROR_DISK_FULL
    const std::string kept = disk.Kept("out.avi", At("kept.avi"));
    if (disk.TheWay() == support::FullDisk::Way::PrivateTmpfs)
        EXPECT_TRUE(fs::is_empty(disk.Folder()));  // the small file system was this run's alone
    else
        EXPECT_LE(fs::file_size(kept), 1u << 20);
    const avichunks::File f = avichunks::Read(kept);
    ASSERT_TRUE(f.ok()) << f.error;
    const int v = f.First(true), a = f.First(false);
    ASSERT_GE(v, 0);
    ASSERT_GE(a, 0);
    EXPECT_GT(f.ends[v], 5.0);
    EXPECT_LT(f.ends[v], 55.0);
    EXPECT_LE(std::abs(f.ends[v] - f.ends[a]), f.Longest(a) + 1e-3)
        << "picture " << f.ends[v] << " s, sound " << f.ends[a] << " s";
    EXPECT_LE(f.WorstSkew(v, a), 1.0 + std::max(0.0, f.Longest(a) - f.Longest(v)) + 1e-3);
    EXPECT_NEAR(r.Number("positionSeconds"), std::min(f.ends[v], f.ends[a]), 0.05);
}

TEST_F(GraphConvert, AnOutputThatCannotBeWrittenSaysWhy) {
    // In a folder of its own under /tmp, which every user may enter: an unprivileged
    // user is made for the folder without write permission when the test runs as root.
    const fs::path open = fs::path("/tmp") / ("tesvano-gc-reasons-" + std::to_string(getpid()));
    fs::create_directories(open / "locked");
    fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(open / "locked", fs::perms::owner_read | fs::perms::owner_exec |
                                         fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
    const std::string src = (open / "clip.mov").string();
    Make(Clip(1, "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -f mov") + Quote(src));
    fs::permissions(src, fs::perms::others_read, fs::perm_options::add);
    fs::create_directories(open / "folder.avi");
    const std::vector<std::string> asUser =
        geteuid() == 0 ? std::vector<std::string>{"setpriv", "--reuid=65534", "--regid=65534",
                                                  "--clear-groups"}
                       : std::vector<std::string>{};
    const struct {
        std::string output;
        std::vector<std::string> wrapper;
        const char *status, *reason;
    } cases[] = {
        {(open / "missing" / "out.avi").string(),
         {},
         "0x80070003",
         "The system cannot find the path specified."},
        {(open / "folder.avi").string(), {}, "0x80070005", "Access is denied."},
        {(open / "locked" / "out.avi").string(), asUser, "0x80070005", "Access is denied."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const Result r = Convert(src, c.output, 1, 2, 0, c.wrapper);
        EXPECT_EQ(r.Text("event"), "run-failed") << r.json;
        EXPECT_EQ(r.Text("status"), c.status) << r.json;
        EXPECT_EQ(r.Text("reason"), c.reason) << r.json;
    }
    fs::permissions(open / "locked", fs::perms::owner_all);
    fs::remove_all(open);
}

// The peak of each channel of a file's sound in dB of full scale, decoded in float.
std::vector<double> ChannelPeaks(const std::string& file) {
    std::istringstream in(Output("ffmpeg -hide_banner -nostdin -i " + Quote(file) +
                                 " -map 0:a -af astats=measure_overall=none -f null - 2>&1"));
    std::vector<double> peaks;
    std::string line;
    while (std::getline(in, line)) {
        const auto at = line.find("Peak level dB: ");
        if (at != std::string::npos) peaks.push_back(std::atof(line.c_str() + at + 15));
    }
    return peaks;
}

TEST_F(GraphConvert, DownMixingKeepsTheLevelAndNeverClips) {
    const std::string video = "-f lavfi -i testsrc=size=160x128:rate=25:duration=2 ";
    // Dialogue in the centre only, at -10 dBFS, to the default stereo MPEG Layer-3:
    // left and right carry it at -3 dB.
    const std::string centre = At("centre51.mov");
    Make(video + "-f lavfi -i " +
         Quote("aevalsrc=0|0|0.3162*sin(2*PI*1000*t)|0|0|0:s=48000:d=2:c=5.1") +
         " -c:v mpeg4 -c:a pcm_s16le -shortest -f mov " + Quote(centre));
    ASSERT_EQ(Convert(centre, At("centre.avi")).Text("event"), "complete");
    const std::vector<double> stereo = ChannelPeaks(At("centre.avi"));
    ASSERT_EQ(stereo.size(), 2u);
    for (double peak : stereo) EXPECT_NEAR(peak, -13.0, 0.7);

    // 7.1 with the same loud sound in its sides and backs, to AC-3 (5.1): the
    // surrounds take both at -3 dB each and stay below full scale.
    const std::string wide = At("surround71.mov");
    Make(video + "-f lavfi -i " +
         Quote("aevalsrc=0|0|0|0|0.707*sin(2*PI*1000*t)|0.707*sin(2*PI*1000*t)|"
               "0.707*sin(2*PI*1000*t)|0.707*sin(2*PI*1000*t):s=48000:d=2:c=7.1") +
         " -c:v mpeg4 -c:a pcm_s16le -shortest -f mov " + Quote(wide));
    ASSERT_EQ(Convert(wide, At("surround.avi"), 1, 3).Text("event"), "complete");
    const std::vector<double> six = ChannelPeaks(At("surround.avi"));
    ASSERT_EQ(six.size(), 6u);
    for (double peak : six) EXPECT_LE(peak, 0.0);
    // 5.1(side): FL FR FC LFE SL SR.
    EXPECT_GE(six[4], -1.0);
    EXPECT_GE(six[5], -1.0);
    EXPECT_LT(six[0], -60.0);
}

TEST_F(GraphConvert, NamesOutsideTheCodePageAreRefusedNotRenamed) {
    // Hangul and emoji have no place in code page 936: such a source is not "missing"
    // and such an output is not written as "??.avi"; Chinese names convert as usual.
    const std::string chinese = At("\xE5\x81\x87\xE6\x9C\x9F.mov");  // 假期
    Make(Clip(1, "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -f mov") +
         Quote(chinese));
    const std::string hangul = At("\xED\x9C\xB4\xEA\xB0\x80.mov");  // 휴가
    fs::copy_file(chinese, hangul);
    const struct {
        std::string source, output;
        const char* event;
    } cases[] = {
        {hangul, At("out.avi"), "build-failed"},
        {chinese, At("\xED\x9C\xB4\xEA\xB0\x80.avi"), "build-failed"},
        {chinese, At("\xF0\x9F\x98\x80.avi"), "build-failed"},
        {chinese, At("\xE5\x81\x87\xE6\x9C\x9F.avi"), "complete"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const Result r = Convert(c.source, c.output);
        EXPECT_EQ(r.Text("event"), c.event) << r.json;
        EXPECT_EQ(fs::exists(c.output), std::string(c.event) == "complete");
        EXPECT_FALSE(fs::exists(At("??.avi")));
    }
}

}  // namespace
