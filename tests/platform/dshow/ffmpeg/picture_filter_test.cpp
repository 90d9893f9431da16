// The picture filter: progressive pictures pass untouched (no filter graph), frames
// flagged interlaced go through bwdif one for one with their times, and rotations turn
// the pictures the right way.
#include "platform/dshow/ffmpeg/picture_filter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using dshow::ff::Frame;
using dshow::ff::MakeFrame;
using dshow::ff::PictureFilter;

namespace {

// A dark 4:2:0 picture with a bright right part whose edge moves 8 columns a frame; the
// bottom field shows it half a frame later (4 columns on): the combing of an interlaced
// frame.
int Edge(int frame, int row) {
    return 8 + 8 * frame + ((row & 1) ? 4 : 0);
}

Frame Combed(int w, int h, bool interlaced, int64_t pts, int frame = 0) {
    Frame f = MakeFrame();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = w;
    f->height = h;
    EXPECT_EQ(av_frame_get_buffer(f.get(), 0), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f->data[0][y * f->linesize[0] + x] = x >= Edge(frame, y) ? 200 : 40;
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < h / 2; ++y)
            for (int x = 0; x < w / 2; ++x) f->data[p][y * f->linesize[p] + x] = 128;
    f->interlaced_frame = interlaced;
    f->top_field_first = 1;
    f->pts = pts;
    return f;
}

std::vector<Frame> PullAll(PictureFilter& filter) {
    std::vector<Frame> out;
    for (;;) {
        Frame f = MakeFrame();
        if (filter.Pull(f.get()) != S_OK) break;
        out.push_back(std::move(f));
    }
    return out;
}

TEST(PictureFilter, ProgressivePicturesPassUntouched) {
    PictureFilter filter(0);
    Frame in = Combed(64, 48, false, 400000);
    const uint8_t* plane = in->data[0];
    ASSERT_EQ(filter.Push(in.get()), S_OK);
    std::vector<Frame> out = PullAll(filter);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]->data[0], plane);  // the very buffer, not a copy
    EXPECT_EQ(out[0]->pts, 400000);
    EXPECT_FALSE(filter.Deinterlacing());
    ASSERT_EQ(filter.Push(nullptr), S_OK);
    EXPECT_TRUE(PullAll(filter).empty());
}

TEST(PictureFilter, InterlacedFramesAreDeinterlacedOneForOne) {
    PictureFilter filter(0);
    std::vector<Frame> out;
    for (int i = 0; i < 5; ++i) {
        Frame in = Combed(64, 48, true, i * 400000, i);
        ASSERT_EQ(filter.Push(in.get()), S_OK);
        for (auto& f : PullAll(filter)) out.push_back(std::move(f));
    }
    EXPECT_TRUE(filter.Deinterlacing());
    ASSERT_EQ(filter.Push(nullptr), S_OK);
    for (auto& f : PullAll(filter)) out.push_back(std::move(f));
    ASSERT_EQ(out.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i]->pts, i * 400000);
        ASSERT_EQ(out[i]->width, 64);
        ASSERT_EQ(out[i]->height, 48);
        // One field is kept and the other made anew: the edge no longer zigzags by the
        // four columns between the fields.
        int zigzag = 0;
        for (int y = 8; y < 40; ++y) {
            auto edge = [&](int row) {
                const uint8_t* line = out[i]->data[0] + row * out[i]->linesize[0];
                int x = 0;
                while (x < 63 && line[x] < 120) ++x;
                return x;
            };
            zigzag = std::max(zigzag, std::abs(edge(y) - edge(y + 1)));
        }
        EXPECT_LT(zigzag, 3);
    }
}

TEST(PictureFilter, QuarterTurnsTurnThePicture) {
    struct Case {
        int rotation;
        int w, h;  // output size of a 64x48 input
        int x, y;  // where the input's top-left pixel lands
    } cases[] = {{90, 48, 64, 47, 0}, {180, 64, 48, 63, 47}, {270, 48, 64, 0, 63}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        PictureFilter filter(c.rotation);
        int ow = 0, oh = 0;
        filter.OutputSize(64, 48, &ow, &oh);
        EXPECT_EQ(ow, c.w);
        EXPECT_EQ(oh, c.h);
        Frame in = Combed(64, 48, false, 0);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) in->data[0][y * in->linesize[0] + x] = 16;
        in->data[0][0] = 235;
        ASSERT_EQ(filter.Push(in.get()), S_OK);
        ASSERT_EQ(filter.Push(nullptr), S_OK);
        std::vector<Frame> out = PullAll(filter);
        ASSERT_EQ(out.size(), 1u);
        ASSERT_EQ(out[0]->width, c.w);
        ASSERT_EQ(out[0]->height, c.h);
        EXPECT_EQ(out[0]->data[0][c.y * out[0]->linesize[0] + c.x], 235);
        EXPECT_FALSE(filter.Deinterlacing());
    }
}

}  // namespace
