// AVI writer engine: interleaving in the file, files stopped half-way, write errors.
#include "platform/dshow/ffmpeg/avi_writer.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "tests/platform/dshow/ffmpeg/sink_test_support.h"
#include "tests/support/avi_chunks.h"
#include "tests/support/file_size_limit.h"

using namespace sinktest;

namespace {

const CompressorEntry* ById(const std::vector<const CompressorEntry*>& list, AVCodecID id) {
    for (const CompressorEntry* e : list)
        if (e->codecId == id) return e;
    return nullptr;
}

struct Streams {
    std::unique_ptr<VideoEncoder> video;
    std::unique_ptr<AudioEncoder> audio;
    std::vector<Packet> videoPackets, audioPackets;
};

// Encodes `seconds` of 25 fps MPEG-4 video and 44.1 kHz MP2 audio up front.
Streams EncodeBoth(double seconds) {
    Streams s;
    const CompressorEntry* v = ById(AvailableVideoCompressors(), AV_CODEC_ID_MPEG4);
    const CompressorEntry* a = ById(AvailableAudioCompressors(), AV_CODEC_ID_MP2);
    EXPECT_EQ(VideoEncoder::Create(*v, VideoEncoderConfig{160, 120, {25, 1}, 0}, &s.video), S_OK);
    EXPECT_EQ(AudioEncoder::Create(*a, AudioEncoderConfig{44100, 2}, &s.audio), S_OK);
    std::vector<uint8_t> dib = QuadrantDib(160, 120);
    for (int i = 0; i < static_cast<int>(seconds * 25); ++i)
        EXPECT_EQ(s.video->Encode(dib.data(), dib.size(), i, &s.videoPackets), S_OK);
    EXPECT_EQ(s.video->Flush(&s.videoPackets), S_OK);
    std::vector<int16_t> pcm = Tone(44100, 2, seconds);
    EXPECT_EQ(s.audio->Encode(pcm.data(), pcm.size() / 2, &s.audioPackets), S_OK);
    EXPECT_EQ(s.audio->Flush(&s.audioPackets), S_OK);
    return s;
}

// A writer of both streams of `s` into `path`, with one second of period and preroll
// (full interleaving when `full`), begun.
void BeginBoth(const std::string& path, const Streams& s, bool full, std::unique_ptr<AviWriter>* w,
               int* vi, int* ai) {
    ASSERT_EQ(AviWriter::Create(path, w), S_OK);
    ASSERT_EQ((*w)->AddStream(s.video->Parameters(), s.video->TimeBase(), vi), S_OK);
    ASSERT_EQ((*w)->AddStream(s.audio->Parameters(), s.audio->TimeBase(), ai), S_OK);
    ASSERT_EQ((*w)->SetInterleaving(full, 10'000'000, 10'000'000), S_OK);
    ASSERT_EQ((*w)->Begin(), S_OK);
}

struct FilePacket {
    int64_t pos;
    char type;
    double time;
};

// Packets in the order they sit in the file (by byte position).
std::vector<FilePacket> PacketsInFileOrder(const std::string& path) {
    std::string out = Shell(
        "ffprobe -v error -show_entries packet=codec_type,pts_time,pos "
        "-of csv=p=0 " +
        Quote(path));
    std::vector<FilePacket> list;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        char type[16] = {};
        double t = 0;
        long long pos = 0;
        if (std::sscanf(line.c_str(), "%15[^,],%lf,%lld", type, &t, &pos) == 3)
            list.push_back({pos, type[0], t});
    }
    std::sort(list.begin(), list.end(),
              [](const FilePacket& x, const FilePacket& y) { return x.pos < y.pos; });
    return list;
}

// The largest gap, in stream time, between the last audio and last video chunk seen at
// any point of the file.
double WorstSkew(const std::vector<FilePacket>& list) {
    double lastA = 0, lastV = 0, worst = 0;
    for (const FilePacket& p : list) {
        (p.type == 'a' ? lastA : lastV) = p.time;
        worst = std::max(worst, std::abs(lastA - lastV));
    }
    return worst;
}

}  // namespace

// The streaming threads deliver all video before any audio here, the worst case: the
// file must still keep the sound within the preroll of the picture.
TEST(AviWriter, FullInterleavingAlternatesStreamsWithinThePeriod) {
    ScratchDir dir;
    struct Case {
        bool full;
        double maxSkew;  // seconds; < 0 means "must exceed 2 s" (nothing reorders)
    } cases[] = {{true, 1.0 + 1e-3}, {false, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.full ? "full" : "none");
        Streams s = EncodeBoth(6.0);
        std::string path = dir.File("i.avi");
        std::unique_ptr<AviWriter> w;
        int vi = -1, ai = -1;
        ASSERT_NO_FATAL_FAILURE(BeginBoth(path, s, c.full, &w, &vi, &ai));
        ASSERT_EQ(WriteAll(*w, vi, s.videoPackets), S_OK);
        ASSERT_EQ(w->EndOfStream(vi), S_OK);
        ASSERT_EQ(WriteAll(*w, ai, s.audioPackets), S_OK);
        ASSERT_EQ(w->EndOfStream(ai), S_OK);
        ASSERT_EQ(w->Finish(), S_OK);

        std::vector<FilePacket> list = PacketsInFileOrder(path);
        ASSERT_GT(list.size(), 150u);
        double skew = WorstSkew(list);
        if (c.maxSkew >= 0) {
            EXPECT_LE(skew, c.maxSkew);
            // Audio leads: the first chunk in the file is audio.
            EXPECT_EQ(list.front().type, 'a');
        } else {
            EXPECT_GT(skew, 2.0);
        }
        EXPECT_EQ(CountPackets(path, "v:0"), 150);
    }
}

// The file's order is the packets' own, not the order the streaming threads hand them
// in: the same packets give the same bytes whichever stream runs ahead.
TEST(AviWriter, TheSamePacketsGiveTheSameFileInAnyArrivalOrder) {
    ScratchDir dir;
    enum Order { VideoFirst, AudioFirst, Alternating };
    std::string first;
    for (Order order : {VideoFirst, AudioFirst, Alternating}) {
        SCOPED_TRACE(order);
        // Longer than any stretch a writer might hold before giving up on order.
        Streams s = EncodeBoth(12.0);
        const std::string path = dir.File("o" + std::to_string(order) + ".avi");
        std::unique_ptr<AviWriter> w;
        int vi = -1, ai = -1;
        ASSERT_NO_FATAL_FAILURE(BeginBoth(path, s, true, &w, &vi, &ai));
        size_t nv = 0, na = 0;
        auto video = [&](size_t n) {
            for (; n > 0 && nv < s.videoPackets.size(); --n, ++nv)
                ASSERT_EQ(w->WritePacket(vi, std::move(s.videoPackets[nv])), S_OK);
        };
        auto audio = [&](size_t n) {
            for (; n > 0 && na < s.audioPackets.size(); --n, ++na)
                ASSERT_EQ(w->WritePacket(ai, std::move(s.audioPackets[na])), S_OK);
        };
        while (nv < s.videoPackets.size() || na < s.audioPackets.size()) {
            if (order == VideoFirst) video(1000), audio(1000);
            if (order == AudioFirst) audio(1000), video(1000);
            if (order == Alternating) video(7), audio(3);
        }
        ASSERT_EQ(w->EndOfStream(vi), S_OK);
        ASSERT_EQ(w->EndOfStream(ai), S_OK);
        ASSERT_EQ(w->Finish(), S_OK);
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        ASSERT_GT(bytes.size(), 10000u);
        if (first.empty())
            first = bytes;
        else
            EXPECT_TRUE(bytes == first) << "the file depends on the arrival order";
    }
}

// A writer stopped with all of the picture and half of the sound, or destroyed without
// Finish, leaves a file that ffprobe reads, cut where both streams end together.
TEST(AviWriter, StoppedHalfWayLeavesAReadableFile) {
    ScratchDir dir;
    for (bool explicitFinish : {true, false}) {
        SCOPED_TRACE(explicitFinish ? "Finish" : "destructor");
        Streams s = EncodeBoth(4.0);
        std::string path = dir.File("half.avi");
        {
            std::unique_ptr<AviWriter> w;
            int vi = -1, ai = -1;
            ASSERT_NO_FATAL_FAILURE(BeginBoth(path, s, true, &w, &vi, &ai));
            // The whole picture and half of the sound, then stop.
            ASSERT_EQ(WriteAll(*w, vi, s.videoPackets), S_OK);
            for (size_t i = 0; i < s.audioPackets.size() / 2; ++i)
                ASSERT_EQ(w->WritePacket(ai, std::move(s.audioPackets[i])), S_OK);
            if (explicitFinish) {
                ASSERT_EQ(w->Finish(AviWriter::Ending::Stopped), S_OK);
            }
        }
        EXPECT_EQ(Probe(path, "v:0", "codec_tag_string"), "XVID");
        // Half the sound is 77 frames of 1152 samples (2.011 s): 50 pictures end with it.
        EXPECT_EQ(CountPackets(path, "v:0"), 50);
        EXPECT_EQ(CountPackets(path, "a:0"), 77);
        EXPECT_NEAR(std::atof(Probe(path, "v:0", "duration").c_str()), 2.0, 0.05);
        // The index is there: a seek to the middle finds a frame.
        std::string seek = Shell("ffmpeg -v error -ss 1 -i " + Quote(path) +
                                 " -frames:v 1 -f null - 2>&1; echo rc=$?");
        EXPECT_EQ(seek, "rc=0\n");
    }
}

// A full disk while the whole picture, handed in ahead of its sound (as a quick video
// compressor beside a slow sound one hands it), waits in the writer for the sound: the
// file still ends its picture and its sound together, within one frame of the sound.
TEST(AviWriter, AFullDiskAfterThePictureEndedEndsBothTogether) {
    ScratchDir dir;
    const Streams s = EncodeBoth(4.0);
    auto copies = [](const std::vector<Packet>& from) {
        std::vector<Packet> to;
        for (const Packet& p : from) to.emplace_back(av_packet_clone(p.get()));
        return to;
    };
    // Writes the picture to its end, then the sound until the disk refuses it.
    auto write = [&](const std::string& path, HRESULT* stoppedBy) {
        std::unique_ptr<AviWriter> w;
        int vi = -1, ai = -1;
        ASSERT_NO_FATAL_FAILURE(BeginBoth(path, s, true, &w, &vi, &ai));
        std::vector<Packet> video = copies(s.videoPackets), audio = copies(s.audioPackets);
        ASSERT_EQ(WriteAll(*w, vi, video), S_OK);
        ASSERT_EQ(w->EndOfStream(vi), S_OK);
        *stoppedBy = WriteAll(*w, ai, audio);
        if (SUCCEEDED(*stoppedBy)) *stoppedBy = w->EndOfStream(ai);
        const HRESULT finished = w->Finish(AviWriter::Ending::Stopped);
        EXPECT_EQ(finished, *stoppedBy);
    };
    HRESULT whole = E_FAIL;
    write(dir.File("whole.avi"), &whole);
    ASSERT_EQ(whole, S_OK);
    const auto size = std::filesystem::file_size(dir.File("whole.avi"));

    HRESULT cut = S_OK;
    {
        FileSizeLimit limit(size / 2);
        write(dir.File("cut.avi"), &cut);
    }
    EXPECT_EQ(cut, HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    const avichunks::File f = avichunks::Read(dir.File("cut.avi"));
    ASSERT_TRUE(f.ok()) << f.error;
    const int v = f.First(true), a = f.First(false);
    ASSERT_GE(v, 0);
    ASSERT_GE(a, 0);
    EXPECT_EQ(f.idx1Entries, f.chunks.size());
    EXPECT_GT(f.ends[v], 1.0);
    EXPECT_LT(f.ends[v], 3.5);
    EXPECT_LE(std::abs(f.ends[v] - f.ends[a]), f.Longest(a) + 1e-3)
        << "picture " << f.ends[v] << " s, sound " << f.ends[a] << " s";
}

// Refusals at Begin and failures on the way give their own status codes. Only a regular
// file is written: a device or a pipe is refused at once, never waited on (a watchdog
// alarm ends the test if an open blocks).
TEST(AviWriter, WriteFailuresGiveClearStatusCodes) {
    ScratchDir dir;
    const CompressorEntry* raw = ById(AvailableVideoCompressors(), AV_CODEC_ID_RAWVIDEO);
    ASSERT_NE(raw, nullptr);
    std::unique_ptr<VideoEncoder> enc;
    ASSERT_EQ(VideoEncoder::Create(*raw, VideoEncoderConfig{640, 480, {25, 1}, 0}, &enc), S_OK);
    ASSERT_EQ(::mkfifo(dir.File("pipe.avi").c_str(), 0644), 0);

    struct Case {
        std::string path;
        rlim_t sizeLimit;  // > 0: a full disk after this many bytes
        HRESULT want;
    } cases[] = {
        {dir.File("full.avi"), 2u << 20, HRESULT_FROM_WIN32(ERROR_DISK_FULL)},
        {"/dev/full", 0, E_ACCESSDENIED},           // a device
        {dir.File("pipe.avi"), 0, E_ACCESSDENIED},  // a pipe nobody reads
        {dir.File("no/such/folder/out.avi"), 0, HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
        {dir.File(""), 0, E_ACCESSDENIED},  // the folder itself
    };
    std::vector<uint8_t> dib = QuadrantDib(640, 480);
    ::alarm(120);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::optional<FileSizeLimit> limit;
        if (c.sizeLimit) limit.emplace(c.sizeLimit);
        std::unique_ptr<AviWriter> w;
        ASSERT_EQ(AviWriter::Create(c.path, &w), S_OK);
        int vi = -1;
        ASSERT_EQ(w->AddStream(enc->Parameters(), enc->TimeBase(), &vi), S_OK);
        HRESULT first = w->Begin();
        if (!c.sizeLimit) {
            EXPECT_EQ(first, c.want) << "refused at its start";
        }
        for (int i = 0; i < 20 && SUCCEEDED(first); ++i) {
            std::vector<Packet> packets;
            ASSERT_EQ(enc->Encode(dib.data(), dib.size(), i, &packets), S_OK);
            first = WriteAll(*w, vi, packets);
        }
        if (SUCCEEDED(first)) first = w->Finish();
        EXPECT_EQ(first, c.want);
        if (c.sizeLimit) {
            // Once failed, the writer keeps saying why, and Finish reports it too.
            Packet p = MakePacket();
            EXPECT_EQ(w->WritePacket(vi, std::move(p)), c.want);
            EXPECT_EQ(w->Finish(), c.want);
        }
        enc.reset();
        ASSERT_EQ(VideoEncoder::Create(*raw, VideoEncoderConfig{640, 480, {25, 1}, 0}, &enc), S_OK);
    }
    ::alarm(0);
    EXPECT_TRUE(std::filesystem::is_fifo(dir.File("pipe.avi")));
}

// A file the user removes or replaces during the run, alone or with its folder, is no
// file written: the run fails at the latest when the file is closed, and at the next
// step of the file's growth when it is still going on (so it does not fill the disk
// with a file nobody can reach).
TEST(AviWriter, AFileGoneFromItsPathDuringTheRunFails) {
    ScratchDir dir;
    const CompressorEntry* raw = ById(AvailableVideoCompressors(), AV_CODEC_ID_RAWVIDEO);
    ASSERT_NE(raw, nullptr);
    std::vector<uint8_t> dib = QuadrantDib(640, 480);  // 900 KiB a frame
    namespace fs = std::filesystem;
    const struct Case {
        const char* name;
        std::function<void(const std::string& folder, const std::string& file)> meddle;
        int framesAfter;  // frames written after the meddling
        HRESULT want;
    } cases[] = {
        {"untouched", [](const std::string&, const std::string&) {}, 2, S_OK},
        {"file removed", [](const std::string&, const std::string& f) { fs::remove(f); }, 2,
         HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
        {"folder removed", [](const std::string& d, const std::string&) { fs::remove_all(d); }, 2,
         HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
        {"replaced",
         [](const std::string& d, const std::string& f) {
             std::ofstream(d + "/other") << "another file";
             fs::rename(d + "/other", f);
         },
         2, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {"removed while it grows", [](const std::string&, const std::string& f) { fs::remove(f); },
         20, HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir.File(std::string("run ") + c.name);
        const std::string path = folder + "/out.avi";
        fs::create_directories(folder);
        std::unique_ptr<VideoEncoder> enc;
        ASSERT_EQ(VideoEncoder::Create(*raw, VideoEncoderConfig{640, 480, {25, 1}, 0}, &enc), S_OK);
        std::unique_ptr<AviWriter> w;
        ASSERT_EQ(AviWriter::Create(path, &w), S_OK);
        int vi = -1;
        ASSERT_EQ(w->AddStream(enc->Parameters(), enc->TimeBase(), &vi), S_OK);
        ASSERT_EQ(w->Begin(), S_OK);
        int frame = 0;
        auto write = [&](int frames, HRESULT* first) {
            for (int i = 0; i < frames && SUCCEEDED(*first); ++i) {
                std::vector<Packet> packets;
                ASSERT_EQ(enc->Encode(dib.data(), dib.size(), frame++, &packets), S_OK);
                *first = WriteAll(*w, vi, packets);
            }
        };
        HRESULT before = S_OK, after = S_OK;
        write(2, &before);
        ASSERT_EQ(before, S_OK);
        c.meddle(folder, path);
        write(c.framesAfter, &after);
        // 20 frames are past a step of growth: that write fails already.
        if (c.framesAfter == 20) {
            EXPECT_EQ(after, c.want);
        }
        EXPECT_EQ(w->Finish(), c.want);
        if (c.want == S_OK) {
            EXPECT_EQ(CountPackets(path, "v:0"), 4);
        }
    }
}

// A run that ends before its first packet (an abort, a stop at once, no room for the
// first picture) leaves no file of its own, which would hold no picture a player could
// open, and leaves the file that was there before exactly as it was. Once a packet is
// written, the old file is replaced.
TEST(AviWriter, NoFileIsLeftWithoutAPacketAndAnOldOneIsKeptUntilTheFirst) {
    ScratchDir dir;
    const CompressorEntry* raw = ById(AvailableVideoCompressors(), AV_CODEC_ID_RAWVIDEO);
    ASSERT_NE(raw, nullptr);
    const std::vector<uint8_t> dib = QuadrantDib(640, 480);  // 900 KiB a frame
    const std::string old = "the film the user had here";
    const struct Case {
        const char* name;
        bool existed;
        bool packet;       // one packet is handed in
        rlim_t sizeLimit;  // > 0: no room for that packet
        HRESULT want;
    } cases[] = {
        {"new, no packet", false, false, 0, S_OK},
        {"old, no packet", true, false, 0, S_OK},
        {"new, no room for the first packet", false, true, 64 << 10,
         HRESULT_FROM_WIN32(ERROR_DISK_FULL)},
        {"old, no room for the first packet", true, true, 64 << 10,
         HRESULT_FROM_WIN32(ERROR_DISK_FULL)},
        {"old, one packet", true, true, 0, S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(std::string(c.name) + ".avi");
        if (c.existed) std::ofstream(path, std::ios::binary) << old;
        std::unique_ptr<VideoEncoder> enc;
        ASSERT_EQ(VideoEncoder::Create(*raw, VideoEncoderConfig{640, 480, {25, 1}, 0}, &enc), S_OK);
        {
            std::optional<FileSizeLimit> limit;
            if (c.sizeLimit) limit.emplace(c.sizeLimit);
            std::unique_ptr<AviWriter> w;
            ASSERT_EQ(AviWriter::Create(path, &w), S_OK);
            int vi = -1;
            ASSERT_EQ(w->AddStream(enc->Parameters(), enc->TimeBase(), &vi), S_OK);
            ASSERT_EQ(w->Begin(), S_OK);
            HRESULT written = S_OK;
            if (c.packet) {
                std::vector<Packet> packets;
                ASSERT_EQ(enc->Encode(dib.data(), dib.size(), 0, &packets), S_OK);
                written = WriteAll(*w, vi, packets);
            }
            EXPECT_EQ(written, c.want);
            EXPECT_EQ(w->Finish(AviWriter::Ending::Stopped), c.want);
        }
        if (c.packet && c.want == S_OK) {
            EXPECT_EQ(CountPackets(path, "v:0"), 1);
        } else if (c.existed) {
            std::ifstream in(path, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), old);
        } else {
            EXPECT_FALSE(std::filesystem::exists(path));
        }
    }
}

// One writer at a time: a second writer on a file another one is writing (another copy
// of the program converting to the same name) is refused at its start and leaves the
// first one's file whole; once the first has finished, the file may be written again.
TEST(AviWriter, AFileAnotherWriterHoldsIsRefusedAndLeftWhole) {
    ScratchDir dir;
    const std::string path = dir.File("shared.avi");
    Streams s = EncodeBoth(2.0);
    std::unique_ptr<AviWriter> first;
    ASSERT_EQ(AviWriter::Create(path, &first), S_OK);
    int vi = -1;
    ASSERT_EQ(first->AddStream(s.video->Parameters(), s.video->TimeBase(), &vi), S_OK);
    ASSERT_EQ(first->Begin(), S_OK);
    const std::size_t half = s.videoPackets.size() / 2;
    for (std::size_t i = 0; i < half; ++i)
        ASSERT_EQ(first->WritePacket(vi, std::move(s.videoPackets[i])), S_OK);

    Streams other = EncodeBoth(0.2);
    std::unique_ptr<AviWriter> second;
    ASSERT_EQ(AviWriter::Create(path, &second), S_OK);
    int vi2 = -1;
    ASSERT_EQ(second->AddStream(other.video->Parameters(), other.video->TimeBase(), &vi2), S_OK);
    EXPECT_EQ(second->Begin(), HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION));
    second.reset();

    for (std::size_t i = half; i < s.videoPackets.size(); ++i)
        ASSERT_EQ(first->WritePacket(vi, std::move(s.videoPackets[i])), S_OK);
    ASSERT_EQ(first->Finish(), S_OK);
    EXPECT_EQ(CountPackets(path, "v:0"), 50);
    EXPECT_EQ(Shell("ffmpeg -v error -i " + Quote(path) + " -f null - 2>&1; echo rc=$?"), "rc=0\n");

    std::unique_ptr<AviWriter> third;
    ASSERT_EQ(AviWriter::Create(path, &third), S_OK);
    int vi3 = -1;
    ASSERT_EQ(third->AddStream(other.video->Parameters(), other.video->TimeBase(), &vi3), S_OK);
    EXPECT_EQ(third->Begin(), S_OK);
    EXPECT_EQ(third->Finish(), S_OK);
}

TEST(AviWriter, AFileToKeepIsNeverOpenedForWriting) {
    // The source being read, named by its own path, a symbolic link or a hard link.
    ScratchDir dir;
    const std::string source = dir.File("source.mov");
    const std::string bytes = "the source's own bytes";
    std::ofstream(source, std::ios::binary) << bytes;
    std::filesystem::create_symlink(source, dir.File("link.avi"));
    std::filesystem::create_hard_link(source, dir.File("hard.avi"));
    FileIdentity id;
    ASSERT_TRUE(IdentityOf(source, &id));
    Streams s = EncodeBoth(0.2);
    for (const char* name : {"source.mov", "link.avi", "hard.avi", "other.avi"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<AviWriter> w;
        ASSERT_EQ(AviWriter::Create(dir.File(name), &w), S_OK);
        w->KeepFile(id);
        int vi = -1;
        ASSERT_EQ(w->AddStream(s.video->Parameters(), s.video->TimeBase(), &vi), S_OK);
        const HRESULT hr = w->Begin();
        std::ifstream in(source, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
        if (std::string(name) == "other.avi") {
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(w->Finish(), S_OK);
        } else {
            EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION));
        }
    }
}

TEST(AviWriter, RawVideoKeepsItsColoursAndOrientation) {
    ScratchDir dir;
    const CompressorEntry* raw = ById(AvailableVideoCompressors(), AV_CODEC_ID_RAWVIDEO);
    ASSERT_NE(raw, nullptr);
    // 30 pixels wide: 90-byte rows, padded to 92 in the DIB.
    std::string path = dir.File("raw.avi");
    ASSERT_EQ(EncodeVideoFile(*raw, 30, 20, 2, path, nullptr), S_OK);
    std::vector<uint8_t> rgb = FirstFrameRgb(path);
    ASSERT_EQ(rgb.size(), 30u * 20 * 3);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
            const Rgb& want = kQuadrants[(y >= 10 ? 2 : 0) + (x >= 15 ? 1 : 0)];
            const uint8_t* px = &rgb[(y * 30 + x) * 3];
            ASSERT_EQ(px[0], want.r) << x << "," << y;
            ASSERT_EQ(px[1], want.g) << x << "," << y;
            ASSERT_EQ(px[2], want.b) << x << "," << y;
        }
}
