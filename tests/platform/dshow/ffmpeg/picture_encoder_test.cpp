// The picture encoders behind the video encoder: one context on its own thread, and
// key-frame intervals side by side. Real MPEG-4 encoders take real pictures from a small
// pool, so a picture that never comes back to the pool hangs the test, one lost or sent
// twice shows in the packets.
#include "platform/dshow/ffmpeg/picture_encoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/dshow/ffmpeg/gop_lanes.h"

namespace {

using namespace dshow::ff;

constexpr int kSize = 32;
constexpr AVRational kTimeBase{1, 25};

HRESULT OpenMpeg4(CodecContext* out) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!codec) return E_FAIL;
    CodecContext ctx(avcodec_alloc_context3(codec));
    if (!ctx) return E_OUTOFMEMORY;
    ctx->width = ctx->height = kSize;
    ctx->time_base = kTimeBase;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->gop_size = 4;
    ctx->max_b_frames = 0;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return E_FAIL;
    *out = std::move(ctx);
    return S_OK;
}

struct Pool {
    explicit Pool(int n) {
        for (int i = 0; i < n; ++i) {
            Frame f = MakeFrame();
            f->format = AV_PIX_FMT_YUV420P;
            f->width = f->height = kSize;
            EXPECT_GE(av_frame_get_buffer(f.get(), 0), 0);
            frames.push_back(std::move(f));
        }
    }
    std::vector<AVFrame*> Borrow() const {
        std::vector<AVFrame*> out;
        for (const Frame& f : frames) out.push_back(f.get());
        return out;
    }
    std::vector<Frame> frames;
};

struct Kind {
    const char* name;
    std::function<std::unique_ptr<PictureEncoder>(const Pool&)> make;
};

const Kind kKinds[] = {
    {"serial",
     [](const Pool& pool) -> std::unique_ptr<PictureEncoder> {
         CodecContext ctx;
         if (FAILED(OpenMpeg4(&ctx))) return nullptr;
         auto enc = std::make_unique<SerialEncoder>(std::move(ctx), pool.Borrow(), kTimeBase);
         if (FAILED(enc->Start())) return nullptr;
         return enc;
     }},
    {"inline",
     [](const Pool& pool) -> std::unique_ptr<PictureEncoder> {
         CodecContext ctx;
         if (FAILED(OpenMpeg4(&ctx))) return nullptr;
         auto enc =
             std::make_unique<SerialEncoder>(std::move(ctx), pool.Borrow(), kTimeBase, false);
         if (FAILED(enc->Start())) return nullptr;
         return enc;
     }},
    {"lanes",
     [](const Pool& pool) -> std::unique_ptr<PictureEncoder> {
         auto enc = std::make_unique<GopLanes>(OpenMpeg4, 3, 4, pool.Borrow(), kTimeBase);
         if (FAILED(enc->Start())) return nullptr;
         return enc;
     }},
};

void Paint(AVFrame* f, int n) {
    ASSERT_GE(av_frame_make_writable(f), 0);
    for (int p = 0; p < 3; ++p) {
        const int rows = p ? kSize / 2 : kSize;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < f->linesize[p]; ++x)
                f->data[p][y * f->linesize[p] + x] = static_cast<uint8_t>(n * 7 + x + y);
    }
}

TEST(PictureEncoder, EveryPictureComesOutOnceInOrderThroughASmallPool) {
    constexpr int kPictures = 30;
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        Pool pool(kind.name == std::string("lanes") ? 3 * 4 + 1 : 3);
        auto enc = kind.make(pool);
        ASSERT_TRUE(enc);
        std::vector<Packet> packets;
        for (int n = 0; n < kPictures; ++n) {
            AVFrame* f = nullptr;
            ASSERT_EQ(enc->TakePicture(&f), S_OK);
            Paint(f, n);
            f->pts = n;
            enc->Submit(f, false);
            ASSERT_EQ(enc->TakeReady(&packets), S_OK);
        }
        ASSERT_EQ(enc->Flush(), S_OK);
        ASSERT_EQ(enc->TakeReady(&packets), S_OK);
        ASSERT_EQ(packets.size(), static_cast<size_t>(kPictures));
        for (int n = 0; n < kPictures; ++n) {
            EXPECT_EQ(packets[n]->pts, n);
            EXPECT_EQ(av_cmp_q(packets[n]->time_base, kTimeBase), 0);
        }
        EXPECT_TRUE(packets[0]->flags & AV_PKT_FLAG_KEY);
    }
}

// Pictures lent a decoder's planes give them back once encoded, so the decoder's pool
// does not wait for the pool picture's next use; pictures with planes of their own keep
// them for the next conversion.
TEST(PictureEncoder, LentPlanesGoBackOnceEncodedAndOwnOnesStay) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        Pool pool(kind.name == std::string("lanes") ? 3 * 4 + 1 : 3);
        Pool decoded(8);
        auto enc = kind.make(pool);
        ASSERT_TRUE(enc);
        std::vector<AVFrame*> used;
        for (int n = 0; n < 8; ++n) {
            AVFrame* f = nullptr;
            ASSERT_EQ(enc->TakePicture(&f), S_OK);
            const bool lent = n % 2 == 0;
            if (lent) {
                Paint(decoded.frames[n].get(), n);
                av_frame_unref(f);
                ASSERT_GE(av_frame_ref(f, decoded.frames[n].get()), 0);
            } else {
                if (!f->buf[0]) {
                    f->format = AV_PIX_FMT_YUV420P;
                    f->width = f->height = kSize;
                    ASSERT_GE(av_frame_get_buffer(f, 0), 0);
                }
                Paint(f, n);
            }
            f->pts = n;
            enc->Submit(f, lent);
            used.push_back(f);
        }
        ASSERT_EQ(enc->Flush(), S_OK);
        std::vector<Packet> packets;
        ASSERT_EQ(enc->TakeReady(&packets), S_OK);
        EXPECT_EQ(packets.size(), 8u);
        for (int n = 0; n < 8; n += 2)
            EXPECT_EQ(av_buffer_get_ref_count(decoded.frames[n]->buf[0]), 1) << "picture " << n;
        // The last picture given out for each kind of planes: nothing used it since.
        EXPECT_EQ(used[6]->buf[0], nullptr);
        EXPECT_NE(used[7]->buf[0], nullptr);
    }
}

// An encoder that fails mid-stream frees the producer with its failure instead of a
// picture, however many pictures are still out.
TEST(PictureEncoder, AFailingLaneFreesTheProducerWithItsFailure) {
    Pool pool(3);
    GopLanes lanes([](CodecContext*) { return E_OUTOFMEMORY; }, 2, 2, pool.Borrow(), kTimeBase);
    ASSERT_EQ(lanes.Start(), S_OK);
    HRESULT hr = S_OK;
    int taken = 0;
    for (; taken < 10; ++taken) {
        AVFrame* f = nullptr;
        hr = lanes.TakePicture(&f);
        if (FAILED(hr)) break;
        f->pts = taken;
        lanes.Submit(f, false);
    }
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    EXPECT_LE(taken, 4);  // the pool and no more: nothing waited for a picture in vain
    std::vector<Packet> packets;
    EXPECT_EQ(lanes.TakeReady(&packets), E_OUTOFMEMORY);
    EXPECT_EQ(lanes.Flush(), E_OUTOFMEMORY);
    EXPECT_TRUE(packets.empty());
}

// A stopped run drops its picture encoder with pictures still queued: it goes at once.
TEST(PictureEncoder, DroppedWithPicturesQueuedItEndsItsThreads) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        Pool pool(kind.name == std::string("lanes") ? 3 * 4 + 1 : 3);
        auto enc = kind.make(pool);
        ASSERT_TRUE(enc);
        for (int n = 0; n < 3; ++n) {
            AVFrame* f = nullptr;
            ASSERT_EQ(enc->TakePicture(&f), S_OK);
            Paint(f, n);
            f->pts = n;
            enc->Submit(f, false);
        }
        enc.reset();  // returns: a thread left waiting would hang here
    }
}

}  // namespace
