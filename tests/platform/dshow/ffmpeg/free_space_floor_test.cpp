// The AVI writer's floor under its disk's free space, on a small real disk: no write
// takes the disk below it, the file ends whole and indexed where the floor stopped it,
// and a disk below the floor at the start is not written at all. Without a floor the
// same disk fills to its last block.
#include <gtest/gtest.h>

#include "tests/platform/dshow/ffmpeg/sink_test_support.h"
#include "tests/support/avi_chunks.h"
#include "tests/support/small_disk.h"

using namespace sinktest;

namespace {

constexpr std::uint64_t kMiB = 1 << 20;

TEST(FreeSpaceFloor, NoWriteTakesTheDiskBelowItAndTheFileEndsIndexed) {
    const CompressorEntry* raw = Video(AV_CODEC_ID_RAWVIDEO);
    ASSERT_NE(raw, nullptr);
    std::vector<uint8_t> dib = QuadrantDib(640, 480);  // 900 KiB a frame
    const struct Case {
        const char* name;
        std::uint64_t disk, floor;
        HRESULT begin, end;
    } cases[] = {
        {"a floor of half the disk", 100 * kMiB, 50 * kMiB, S_OK, STG_E_MEDIUMFULL},
        // Whatever the disk answers when it is full (FUSE and tmpfs differ).
        {"no floor", 100 * kMiB, 0, S_OK, E_FAIL},
        {"a disk already below the floor", 40 * kMiB, 50 * kMiB, STG_E_MEDIUMFULL,
         STG_E_MEDIUMFULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::TestFolder folder;
        support::SmallDisk disk(folder.Path() / "disk", c.disk);
        ASSERT_TRUE(disk.Ready()) << disk.Why();
        SCOPED_TRACE(disk.Kind());
        const std::string path = disk.File("out.avi");
        std::unique_ptr<VideoEncoder> enc;
        ASSERT_EQ(VideoEncoder::Create(*raw, VideoEncoderConfig{640, 480, {25, 1}, 0}, &enc), S_OK);
        std::unique_ptr<AviWriter> w;
        ASSERT_EQ(AviWriter::Create(path, &w), S_OK);
        w->KeepFreeSpace(c.floor);
        int vi = -1;
        ASSERT_EQ(w->AddStream(enc->Parameters(), enc->TimeBase(), &vi), S_OK);
        HRESULT hr = w->Begin();
        EXPECT_EQ(hr, c.begin);
        int accepted = 0;
        for (int i = 0; i < 400 && SUCCEEDED(hr); ++i) {
            std::vector<Packet> packets;
            ASSERT_EQ(enc->Encode(dib.data(), dib.size(), i, &packets), S_OK);
            for (Packet& p : packets) {
                hr = w->WritePacket(vi, std::move(p));
                if (FAILED(hr)) break;
                ++accepted;
                // Never below the floor, at any step.
                ASSERT_GE(disk.FreeBytes(), c.floor) << "after packet " << accepted;
            }
        }
        const HRESULT finished = w->Finish();
        if (c.end == E_FAIL) {
            EXPECT_TRUE(FAILED(hr));
            EXPECT_EQ(finished, hr);
        } else {
            EXPECT_EQ(hr, c.end);
            EXPECT_EQ(finished, c.end);
        }
        w.reset();
        const std::uint64_t left = disk.FreeBytes();
        if (c.begin != S_OK) {
            EXPECT_EQ(accepted, 0);
            continue;
        }
        if (c.floor) {
            EXPECT_GE(left, c.floor);
            // Stopped near the floor, not far above it: one step of room and a frame.
            EXPECT_LT(left, c.floor + 10 * kMiB);
        } else {
            EXPECT_LT(left, 8 * kMiB) << "the disk without a floor fills up";
        }
        const avichunks::File f = avichunks::Read(path);
        ASSERT_TRUE(f.ok()) << f.error;
        EXPECT_EQ(f.chunks.size(), static_cast<size_t>(accepted));
        EXPECT_EQ(f.idx1Entries, static_cast<size_t>(accepted));
        EXPECT_GT(accepted, 10);
    }
}

}  // namespace
