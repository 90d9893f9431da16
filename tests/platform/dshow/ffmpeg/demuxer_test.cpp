// The demuxer's durations (which for PS, VOB and TS need the size answer of the seek
// callback), its seeking, and its timestamp mending across VOB cells.
#include "platform/dshow/ffmpeg/demuxer.h"

#include <gtest/gtest.h>

#include "tests/platform/dshow/ffmpeg/source_helpers.h"

using namespace srctest;

namespace {

// A FileReader that will not tell its size, as a non-seekable source would not.
class SizelessReader final : public Reader {
  public:
    explicit SizelessReader(std::unique_ptr<Reader> r) : r_(std::move(r)) {}
    int Read(std::uint8_t* b, int n) override { return r_->Read(b, n); }
    std::int64_t Seek(std::int64_t o, int w) override {
        return w == SEEK_END ? AVERROR(ENOSYS) : r_->Seek(o, w);
    }
    std::int64_t Size() override { return AVERROR(ENOSYS); }

  private:
    std::unique_ptr<Reader> r_;
};

constexpr double Seconds(RefTime t) {
    return static_cast<double>(t) / kRefTimePerSecond;
}

TEST(Demuxer, DurationOfEveryFormat) {
    const struct {
        const char* file;
        double seconds;
    } cases[] = {
        {"mpeg1.mpg", 2.0},
        {"mpeg2_silent.mpg", 2.0},
        {"clip.m2t", 2.0},
        {"cell1.vob", 1.0},
        // Two cells whose timestamps restart: the ends of the file alone say 0.9 s.
        {"clip.vob", 2.0},
        {"clip_silent.vob", 2.0},
        {"clip.avi", 2.0},
        {"clip.mov", 2.0},
        {"clip.rm", 2.0},
        {"clip_silent.qt", 2.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::unique_ptr<Demuxer> d;
        ASSERT_EQ(OpenFile(fixtures::Path(c.file), &d), S_OK);
        EXPECT_NEAR(Seconds(d->Duration()), c.seconds, 0.06);
    }
}

TEST(Demuxer, ProgramStreamDurationNeedsTheSizeAnswer) {
    // Without AVSEEK_SIZE the end-of-file timestamp scan cannot run: the duration is
    // then missing or a guess, not the two seconds the scan finds.
    for (const char* file : {"mpeg1.mpg", "clip.m2t", "mpeg2.mpg"}) {
        SCOPED_TRACE(file);
        HRESULT hr = E_FAIL;
        auto r = FileReader::Open(fixtures::Path(file), &hr);
        ASSERT_TRUE(r);
        std::unique_ptr<Demuxer> d;
        ASSERT_EQ(Demuxer::Open(std::make_unique<SizelessReader>(std::move(r)), &d), S_OK);
        EXPECT_GT(std::abs(Seconds(d->Duration()) - 2.0), 0.06);
    }
}

TEST(Demuxer, RestartingVobCellsAreMendedIntoOneTimeline) {
    std::unique_ptr<Demuxer> d;
    ASSERT_EQ(OpenFile(fixtures::Path("clip.vob"), &d), S_OK);
    Packet pkt = MakePacket();
    std::vector<RefTime> last(8, kNoTime);
    RefTime maxVideo = 0;
    while (d->ReadPacket(pkt.get()) == S_OK) {
        const int i = pkt->stream_index;
        const AVRational tb =
            d->Streams()[0].index == i ? d->Streams()[0].timeBase : d->Streams()[1].timeBase;
        if (pkt->dts != AV_NOPTS_VALUE) {
            const RefTime t = ToRefTime(pkt->dts, tb);
            if (last[i] != kNoTime) {
                EXPECT_GE(t, last[i] - kRefTimePerSecond / 2);
            }
            last[i] = t;
            if (i == d->Streams()[0].index) maxVideo = std::max(maxVideo, t);
        }
        av_packet_unref(pkt.get());
    }
    // The second cell follows the first instead of starting again at zero.
    EXPECT_NEAR(Seconds(maxVideo), 1.9, 0.1);
}

TEST(Demuxer, SeekGoesBackToTheStart) {
    std::unique_ptr<Demuxer> d;
    ASSERT_EQ(OpenFile(fixtures::Path("clip.avi"), &d), S_OK);
    Packet pkt = MakePacket();
    int first = 0;
    while (d->ReadPacket(pkt.get()) == S_OK) {
        ++first;
        av_packet_unref(pkt.get());
    }
    ASSERT_EQ(d->Seek(0), S_OK);
    int again = 0;
    while (d->ReadPacket(pkt.get()) == S_OK) {
        ++again;
        av_packet_unref(pkt.get());
    }
    EXPECT_EQ(again, first);
}

TEST(Demuxer, MissingFileGivesFileNotFound) {
    HRESULT hr = S_OK;
    EXPECT_FALSE(FileReader::Open("/nonexistent/dir/x.avi", &hr));
    EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

}  // namespace
