// Files that are no supported media, damaged files, and files that try to make the
// demuxer open something else: each fails cleanly or ends cleanly, and no other file is
// ever opened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/platform/dshow/ffmpeg/source_helpers.h"

using namespace srctest;
namespace fs = std::filesystem;

namespace {

// Counts what passes through, to show the demuxer read only through its reader.
class CountingReader final : public Reader {
  public:
    // The count lives with the caller because the demuxer takes the reader over by unique_ptr: it
    // can still be read once the reader is gone.
    CountingReader(std::unique_ptr<Reader> r, int* reads) : r_(std::move(r)), reads_(reads) {}
    int Read(std::uint8_t* b, int n) override {
        // Counted before the call goes on, so a read that fails or meets the end of the file
        // counts as well. Seeks and size queries are passed on uncounted.
        ++*reads_;
        return r_->Read(b, n);
    }
    std::int64_t Seek(std::int64_t o, int w) override { return r_->Seek(o, w); }
    std::int64_t Size() override { return r_->Size(); }

  private:
    std::unique_ptr<Reader> r_;
    int* reads_;
};

// Watches one file for being opened or read.
class OpenWatch {
  public:
    explicit OpenWatch(const std::string& path) {
        // Without IN_NONBLOCK the last read in Events() would wait for an event that may never
        // come.
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(fd_, 0);
        // The path must exist by now, or adding the watch fails. inotify watches the file behind
        // the path, so an open by absolute path, relative name or file: URL is seen alike.
        EXPECT_GE(inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS), 0);
    }
    ~OpenWatch() { close(fd_); }
    // Drains the queue and returns how many events came since the last call, so a second call at
    // once gives 0. The kernel merges identical events in a row, so the number is good only for
    // telling none from some.
    int Events() {
        alignas(inotify_event) char buf[4096];
        int n = 0;
        for (;;) {
            const ssize_t r = read(fd_, buf, sizeof buf);
            // An empty queue gives -1 with EAGAIN, the usual way out of the loop.
            if (r <= 0) return n;
            for (char* p = buf; p < buf + r;) {
                auto* e = reinterpret_cast<inotify_event*>(p);
                ++n;
                // Records vary in length: a fixed header, then len bytes of name. Stepping by the
                // header alone would land inside a name whenever there is one.
                p += sizeof(inotify_event) + e->len;
            }
        }
    }

  private:
    int fd_ = -1;
};

// Gives each test a folder of its own holding a playable target, which the crafted files written
// beside it can name by full path or by bare name.
class CraftedInput : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's folders.
        dir_ = fs::path(fixtures::Dir()) / ("crafted-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        target_ = (dir_ / "target.mpg").string();
        // A real clip, so that a demuxer which followed a reference would find something it can
        // open. Overwriting copes with a folder left by an earlier run under the same id.
        fs::copy_file(fixtures::Path("mpeg1.mpg"), target_, fs::copy_options::overwrite_existing);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Write(const std::string& name, const std::string& text) {
        const std::string p = (dir_ / name).string();
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the caller opens the path.
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    fs::path dir_;
    std::string target_;
};

TEST_F(CraftedInput, ReferencingFilesAreRefusedAndTheirTargetsNeverOpened) {
    // Each name has a media extension while the text is a playlist, concat script or session
    // description, so the extension cannot be what decides. The sdp text names a network stream
    // and not the target; for it the refusal is the check that counts.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"playlist.avi", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n" + target_ +
                             "\n#EXTINF:10,\ntarget.mpg\n#EXT-X-ENDLIST\n"},
        {"playlist.mpg", "#EXTM3U\n#EXTINF:10,\nfile://" + target_ + "\n"},
        {"concat.avi", "ffconcat version 1.0\nfile '" + target_ + "'\nfile 'target.mpg'\n"},
        {"concat.mov", "ffconcat version 1.0\nfile 'file:" + target_ + "'\n"},
        {"playlist.mkv", "#EXTM3U\n#EXTINF:10,\n" + target_ + "\n"},
        {"concat.wmv", "ffconcat version 1.0\nfile '" + target_ + "'\n"},
        {"playlist.mp4", "#EXTM3U\n#EXTINF:10,\nfile://" + target_ + "\n"},
        {"sdp.m2t",
         "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\nt=0 0\n"
         "m=video 5004 RTP/AVP 96\na=rtpmap:96 H264/90000\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(c.name, c.text);
        // Made anew for each case, after SetUp has copied the target, so neither that copy nor an
        // earlier case adds events.
        OpenWatch watch(target_);
        int reads = 0;
        HRESULT hr = E_FAIL;
        auto r = FileReader::Open(path, &hr);
        ASSERT_TRUE(r);
        std::unique_ptr<Demuxer> d;
        EXPECT_TRUE(
            FAILED(Demuxer::Open(std::make_unique<CountingReader>(std::move(r), &reads), &d)));
        EXPECT_FALSE(d);
        // A refusal without a single read would say nothing about how the content is judged.
        EXPECT_GT(reads, 0) << "the probe reads through the reader";
        EXPECT_EQ(watch.Events(), 0) << "the referenced file was opened";
    }
    // The watch does see an open: the check above can fail.
    OpenWatch watch(target_);
    HRESULT hr = E_FAIL;
    auto r = FileReader::Open(target_, &hr);
    EXPECT_GT(watch.Events(), 0);
}

TEST_F(CraftedInput, FifoIsNeverOpenedAsASource) {
    const std::string fifo = (dir_ / "pipe.avi").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Starts as success, so the last check holds only if Open itself writes a failure.
    HRESULT hr = S_OK;
    EXPECT_FALSE(FileReader::Open(fifo, &hr));  // would block the streaming thread
    EXPECT_TRUE(FAILED(hr));
}

TEST(DamagedInput, NoMediaIsRefused) {
    for (const char* file : {"empty.avi", "text.avi"}) {
        SCOPED_TRACE(file);
        std::unique_ptr<Demuxer> d;
        EXPECT_TRUE(FAILED(OpenFile(fixtures::Path(file), &d)));
        EXPECT_FALSE(d);
    }
}

TEST(DamagedInput, DamagedMediaEndsCleanly) {
    // The frame counts are upper limits: damage may lose frames, down to none, but must not add
    // any.
    const struct {
        const char* file;
        int maxFrames;
    } cases[] = {{"truncated.avi", 49}, {"corrupt.mpg", 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::unique_ptr<Demuxer> d;
        const HRESULT hr = OpenFile(fixtures::Path(c.file), &d);
        if (FAILED(hr)) continue;  // refusing is a clean result too
        const Decoded r = DecodeAll(*d);
        // S_FALSE is a success code, so FAILED alone would miss the ordinary end. An end of S_OK
        // fails here.
        EXPECT_TRUE(r.end == S_FALSE || FAILED(r.end));
        EXPECT_LE(r.videoFrames, c.maxFrames);
    }
}

// The newer kinds cut short, as a download that stopped leaves them: each opens and
// ends cleanly with what it holds, or is refused.
TEST_F(CraftedInput, CutFilesOfTheNewerKindsEndCleanly) {
    for (const char* kind : {"mkv", "webm", "flv", "wmv", "ts", "m2ts", "mp4"}) {
        SCOPED_TRACE(kind);
        std::ifstream in(fixtures::Path(std::string("clip.") + kind), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        // Keeps the first third, rounded down: 100,000 bytes become 33,333. The extension stays
        // that of the kind.
        const std::string cut =
            Write(std::string("cut.") + kind, bytes.substr(0, bytes.size() / 3));
        std::unique_ptr<Demuxer> d;
        if (FAILED(OpenFile(cut, &d))) {
            EXPECT_FALSE(d);
            continue;  // refusing is a clean result too
        }
        const Decoded r = DecodeAll(*d);
        EXPECT_TRUE(r.end == S_FALSE || FAILED(r.end));
        EXPECT_LE(r.videoFrames, 50);
    }
}

// The wav entry is a known media format, so refusal here turns on the list of formats and not only
// on unreadable content.
TEST(Probe, WhitelistedFormatsOnly) {
    const struct {
        const char* name;
        std::string bytes;
    } refused[] = {
        {"hls", "#EXTM3U\n#EXTINF:1,\n/etc/passwd\n"},
        {"concat", "ffconcat version 1.0\nfile '/etc/passwd'\n"},
        {"ffmetadata", ";FFMETADATA1\ntitle=x\n"},
        {"sdp", "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nm=audio 5004 RTP/AVP 0\n"},
        {"wav",
         std::string("RIFF\x24\0\0\0WAVEfmt "
                     "\x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0data\0\0\0\0",
                     44)},
        {"empty", ""},
        {"tiny", "\0\0\1\xba"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        std::string name;
        EXPECT_TRUE(FAILED(
            ProbeFormat(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &name)))
            << name;
    }
    // The format is the demuxer's full FFmpeg name, compared whole. One demuxer serves qt, mp4 and
    // 3gp, so all three expect the same long string, and "mp4" alone would not match.
    const struct {
        const char* file;
        const char* format;
    } accepted[] = {{"clip.avi", "avi"},
                    {"clip.vob", "mpeg"},
                    {"clip.m2t", "mpegts"},
                    {"clip.rm", "rm"},
                    {"clip.qt", "mov,mp4,m4a,3gp,3g2,mj2"},
                    {"clip.mp4", "mov,mp4,m4a,3gp,3g2,mj2"},
                    {"clip.3gp", "mov,mp4,m4a,3gp,3g2,mj2"},
                    {"clip.mkv", "matroska,webm"},
                    {"clip.webm", "matroska,webm"},
                    {"clip.mts", "mpegts"},
                    {"clip.flv", "flv"},
                    {"clip.wmv", "asf"}};
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.file);
        std::ifstream in(fixtures::Path(c.file), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::string name;
        EXPECT_EQ(ProbeFormat(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &name),
                  S_OK);
        EXPECT_EQ(name, c.format);
    }
}

}  // namespace
