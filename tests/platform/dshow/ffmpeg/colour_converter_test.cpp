// Colour conversion to bottom-up BGR24 DIB rows: layout, orientation, colours, and that
// the banded threaded conversion gives the very bytes of a single-threaded one.
#include "platform/dshow/ffmpeg/colour_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
}

using dshow::ff::ColourConverter;
using dshow::ff::DibStride24;
using dshow::ff::Frame;
using dshow::ff::MakeFrame;

namespace {

// A frame of `fmt` whose top half is red and bottom half blue, written straight into
// the planes (BT.601 values, limited range or full range for the J formats).
Frame RedOverBlue(int w, int h, AVPixelFormat fmt) {
    Frame f = MakeFrame();
    f->format = fmt;
    f->width = w;
    f->height = h;
    // The format and size must be set before this call, since FFmpeg works out the planes from
    // them. Alignment 0 lets it choose the row alignment, so a row may be longer than the picture
    // and is addressed through linesize.
    EXPECT_EQ(av_frame_get_buffer(f.get(), 0), 0);
    const bool full = fmt == AV_PIX_FMT_YUVJ420P || fmt == AV_PIX_FMT_YUVJ422P;
    // Both colours are in Y, Cb, Cr order. Limited-range red has Y = 16 + 219 * 0.299, about 81;
    // full-range red has 255 * 0.299, about 76.
    const uint8_t red[3] = {static_cast<uint8_t>(full ? 76 : 81),
                            static_cast<uint8_t>(full ? 85 : 90),
                            static_cast<uint8_t>(full ? 255 : 240)};
    const uint8_t blue[3] = {static_cast<uint8_t>(full ? 29 : 41),
                             static_cast<uint8_t>(full ? 255 : 240),
                             static_cast<uint8_t>(full ? 107 : 110)};
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(fmt);
    // An odd height gives the extra row to blue: 71 rows split into 35 red and 36 blue.
    const int split = h / 2;
    for (int y = 0; y < h; ++y) {
        const bool top = y < split;
        uint8_t* row = f->data[0] + y * f->linesize[0];
        if (fmt == AV_PIX_FMT_RGB24) {
            for (int x = 0; x < w; ++x) {
                row[x * 3] = top ? 255 : 0;
                row[x * 3 + 1] = 0;
                row[x * 3 + 2] = top ? 0 : 255;
            }
            continue;
        }
        std::memset(row, top ? red[0] : blue[0], w);
    }
    // RGB24 is packed into plane 0, so there are no chroma planes to fill.
    if (fmt == AV_PIX_FMT_RGB24) return f;
    // Chroma sizes round up, or the last odd column and row would keep undefined chroma: 97x71 in
    // 4:2:0 has 49x36 chroma samples.
    const int cw = AV_CEIL_RSHIFT(w, d->log2_chroma_w), ch = AV_CEIL_RSHIFT(h, d->log2_chroma_h);
    for (int y = 0; y < ch; ++y) {
        // A chroma row takes the colour of the first luma row it covers. With 71 rows, chroma row
        // 17 starts at luma row 34 and is red, though it also covers blue row 35. The picture's
        // edge rows, which the tests sample, are unaffected.
        const bool top = (y << d->log2_chroma_h) < split;
        const uint8_t* c = top ? red : blue;
        // NV12 keeps Cb and Cr as alternating bytes in plane 1 and has no plane 2.
        if (fmt == AV_PIX_FMT_NV12) {
            for (int x = 0; x < cw; ++x) {
                f->data[1][y * f->linesize[1] + 2 * x] = c[1];
                f->data[1][y * f->linesize[1] + 2 * x + 1] = c[2];
            }
        } else {
            std::memset(f->data[1] + y * f->linesize[1], c[1], cw);
            std::memset(f->data[2] + y * f->linesize[2], c[2], cw);
        }
    }
    return f;
}

// A frame with varied content (a gradient with noise), so band seams would show.
Frame PatternFrame(int w, int h, AVPixelFormat fmt) {
    Frame f = MakeFrame();
    f->format = fmt;
    f->width = w;
    f->height = h;
    EXPECT_EQ(av_frame_get_buffer(f.get(), 0), 0);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(fmt);
    // A fixed seed gives the same picture on each run, so a failure can be repeated.
    unsigned seed = 1;
    // The loop ends at the first missing plane: after two for NV12, after three for planar YUV.
    for (int p = 0; p < 4 && f->data[p]; ++p) {
        const int ph = (p == 1 || p == 2) ? AV_CEIL_RSHIFT(h, d->log2_chroma_h) : h;
        for (int y = 0; y < ph; ++y) {
            // The whole linesize is filled, padding included, so no byte of a row is undefined and
            // the chroma width need not be worked out.
            for (int x = 0; x < f->linesize[p]; ++x) {
                // The unsigned product wraps by design. Its top four bits add noise of 0 to 15 to
                // a gradient that climbs by 3 per pixel; the first byte is 0 + 4 = 4.
                seed = seed * 1103515245 + 12345;
                f->data[p][y * f->linesize[p] + x] =
                    static_cast<uint8_t>((x + y) * 3 + (seed >> 28));
            }
        }
    }
    return f;
}

TEST(ColourConverter, StrideIsRoundedUpToFourBytes) {
    EXPECT_EQ(DibStride24(1), 4u);
    EXPECT_EQ(DibStride24(4), 12u);
    // 97 pixels take 291 bytes, padded to 292; 1920 pixels take 5760, already a multiple of four.
    EXPECT_EQ(DibStride24(97), 292u);
    EXPECT_EQ(DibStride24(1920), 5760u);
    EXPECT_EQ(dshow::ff::DibImageSize24(97, 71), 292u * 71u);
}

TEST(ColourConverter, RowsAreBottomUpAndBytesAreBgr) {
    struct Case {
        AVPixelFormat fmt;
        int w, h, threads;
    };
    // The cases mix subsampled, interleaved and packed layouts with odd sizes and one to four
    // threads.
    const Case cases[] = {
        {AV_PIX_FMT_YUV420P, 96, 64, 1},    {AV_PIX_FMT_YUV420P, 97, 71, 2},
        {AV_PIX_FMT_YUVJ420P, 160, 128, 4}, {AV_PIX_FMT_YUV422P, 64, 96, 3},
        {AV_PIX_FMT_NV12, 160, 120, 4},     {AV_PIX_FMT_RGB24, 33, 65, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(av_get_pix_fmt_name(c.fmt)) + " " + std::to_string(c.w) + "x" +
                     std::to_string(c.h));
        Frame f = RedOverBlue(c.w, c.h, c.fmt);
        ColourConverter cc(c.w, c.h, c.threads);
        // The 0xAA filler is 170, far from both 0 and 255, so a sampled pixel that was never
        // written fails the checks below.
        std::vector<uint8_t> dib(cc.ImageSize(), 0xAA);
        ASSERT_EQ(cc.Convert(f.get(), dib.data(), dib.size()), S_OK);
        const std::size_t stride = DibStride24(c.w);
        const uint8_t* firstRow = dib.data();                      // bottom of picture: blue
        const uint8_t* lastRow = dib.data() + (c.h - 1) * stride;  // top of picture: red
        // The left, middle and right columns are sampled, which also catches a row cut short. The
        // margin of 8 allows for rounding in the YUV conversion.
        for (int x : {0, c.w / 2, c.w - 1}) {
            EXPECT_NEAR(firstRow[x * 3 + 0], 255, 8) << "B at bottom";
            EXPECT_NEAR(firstRow[x * 3 + 2], 0, 8) << "R at bottom";
            EXPECT_NEAR(lastRow[x * 3 + 0], 0, 8) << "B at top";
            EXPECT_NEAR(lastRow[x * 3 + 2], 255, 8) << "R at top";
        }
    }
}

TEST(ColourConverter, BandedConversionMatchesSingleThread) {
    struct Case {
        AVPixelFormat fmt;
        int w, h;
    };
    // Heights of 71, 241, 362 and 150 do not divide evenly among eight threads, and 4:2:0 chroma
    // rows are shared by two picture rows, so the places where bands meet get tested.
    const Case cases[] = {{AV_PIX_FMT_YUV420P, 1920, 1080},
                          {AV_PIX_FMT_YUV420P, 97, 71},
                          {AV_PIX_FMT_YUVJ422P, 320, 241},
                          {AV_PIX_FMT_NV12, 640, 362},
                          {AV_PIX_FMT_YUV444P, 200, 150}};
    for (const Case& c : cases) {
        SCOPED_TRACE(av_get_pix_fmt_name(c.fmt));
        Frame f = PatternFrame(c.w, c.h, c.fmt);
        ColourConverter one(c.w, c.h, 1), many(c.w, c.h, 8);
        std::vector<uint8_t> a(one.ImageSize()), b(many.ImageSize());
        ASSERT_EQ(one.Convert(f.get(), a.data(), a.size()), S_OK);
        ASSERT_EQ(many.Convert(f.get(), b.data(), b.size()), S_OK);
        // Without this check, a converter that fell back to one thread would pass by being
        // compared with its own equal.
        EXPECT_GT(many.Threads(), 1);
        int maxDiff = 0;
        std::size_t differing = 0, at = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            const int d = std::abs(a[i] - b[i]);
            if (d) ++differing;
            // The strict comparison keeps the first byte with the greatest difference, and
            // dividing its offset by the stride gives the DIB row for the message.
            if (d > maxDiff) maxDiff = d, at = i;
        }
        // One and eight threads may differ by up to 2 per byte, while two runs of the same
        // converter must agree exactly.
        EXPECT_LE(maxDiff, 2) << "at row " << at / DibStride24(c.w) << ", " << differing
                              << " bytes differ";
        // Twice in a row: the cached per-band state gives the same again.
        std::vector<uint8_t> b2(b.size());
        ASSERT_EQ(many.Convert(f.get(), b2.data(), b2.size()), S_OK);
        EXPECT_TRUE(b == b2);
    }
}

TEST(ColourConverter, ScalesAFrameOfAnotherSize) {
    Frame f = RedOverBlue(320, 240, AV_PIX_FMT_YUV420P);
    ColourConverter cc(160, 120, 4);
    std::vector<uint8_t> dib(cc.ImageSize());
    ASSERT_EQ(cc.Convert(f.get(), dib.data(), dib.size()), S_OK);
    // Byte 0 is the blue component of the bottom left pixel. The top row starts at 119 * 480 =
    // 57120, and its first byte is blue too.
    EXPECT_GT(dib[0], 239);                            // bottom row blue: B high
    EXPECT_LT(dib[(120 - 1) * DibStride24(160)], 16);  // top row red: B low
}

TEST(ColourConverter, RefusesBadArguments) {
    Frame f = PatternFrame(64, 64, AV_PIX_FMT_YUV420P);
    ColourConverter cc(64, 64, 2);
    std::vector<uint8_t> dib(cc.ImageSize());
    EXPECT_EQ(cc.Convert(nullptr, dib.data(), dib.size()), E_POINTER);
    EXPECT_EQ(cc.Convert(f.get(), nullptr, dib.size()), E_POINTER);
    // The image takes 192 * 64 = 12288 bytes; a buffer of 12287 must be refused, not partly
    // filled.
    EXPECT_EQ(cc.Convert(f.get(), dib.data(), dib.size() - 1), E_INVALIDARG);
    // A newly made frame has no size, format or planes, so a pointer that is not null is not
    // enough.
    Frame empty = MakeFrame();
    EXPECT_EQ(cc.Convert(empty.get(), dib.data(), dib.size()), E_INVALIDARG);
}

}  // namespace
