// Video encoder engine: frame sizes it takes or refuses, odd sizes, MPEG-4 settings,
// frame numbering, pictures that cannot be filled.
#include "platform/dshow/ffmpeg/video_encoder.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "tests/platform/dshow/ffmpeg/sink_test_support.h"

using namespace sinktest;

namespace {

// An encoder of w x h pictures at 25 fps and a begun AVI writer with its stream.
void OpenEncodedFile(const CompressorEntry& e, int w, int h, const std::string& path,
                     std::unique_ptr<VideoEncoder>* enc, std::unique_ptr<AviWriter>* writer,
                     int* index) {
    ASSERT_EQ(VideoEncoder::Create(e, VideoEncoderConfig{w, h, {25, 1}, 0}, enc), S_OK);
    ASSERT_EQ(AviWriter::Create(path, writer), S_OK);
    ASSERT_EQ((*writer)->AddStream((*enc)->Parameters(), (*enc)->TimeBase(), index), S_OK);
    ASSERT_EQ((*writer)->Begin(), S_OK);
}

}  // namespace

// The tests here take compressor entries, build a VideoEncoder from an entry and a
// VideoEncoderConfig, and feed it numbered frames as 24-bit DIB rows or decoded pictures. Encode,
// EncodePicture and Flush append packets to the caller's vector, and each packet's pts is the
// number its frame was given. Where a file is needed, the order is fixed: create the encoder, add
// its parameters and time base to an AviWriter, Begin, write packets, Flush, write the rest,
// Finish. The finished file is then read back with ffprobe or ffmpeg, so the result is judged by
// an independent reader.
TEST(VideoEncoder, DvTakesOnlyDvFrameSizes) {
    const CompressorEntry* dv = Video(AV_CODEC_ID_DVVIDEO);
    ASSERT_NE(dv, nullptr);
    struct Case {
        int w, h;
        bool ok;
    } cases[] = {{320, 240, false},
                 {720, 576, true},
                 {720, 480, true},
                 {721, 576, false},
                 {640, 480, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        // The static size check and Create must agree for the same size. 721x576 is one column off
        // an accepted size, so it shows that the match is exact and not a minimum.
        EXPECT_EQ(VideoEncoder::AcceptsFrameSize(*dv, c.w, c.h), c.ok);
        std::unique_ptr<VideoEncoder> enc;
        HRESULT hr = VideoEncoder::Create(*dv, VideoEncoderConfig{c.w, c.h, {25, 1}, 0}, &enc);
        EXPECT_EQ(SUCCEEDED(hr), c.ok);
        // A refused size must leave the caller's pointer null as well as return a failure code.
        EXPECT_EQ(enc != nullptr, c.ok);
    }
}

// Odd sizes are padded, never refused; the padding repeats the edge, so the picture's
// right and bottom edges keep their colours.
TEST(VideoEncoder, OddSizesEncodeWithEveryCompressor) {
    ScratchDir dir;
    const int w = 321, h = 241;
    for (const CompressorEntry* e : AvailableVideoCompressors()) {
        // 321x241 is not a DV frame size, and these entries refuse such sizes instead of padding
        // them.
        if (e->video.sizePolicy == SizePolicy::FixedDv) continue;
        SCOPED_TRACE(e->friendlyName);
        std::string path = dir.File("odd.avi");
        std::unique_ptr<VideoEncoder> enc;
        ASSERT_EQ(EncodeVideoFile(*e, w, h, 3, path, &enc), S_OK);
        // The encoder reports the padded size. Padding may add at most 3 to each dimension, so 321
        // may become at most 324 and 241 at most 244.
        const int ew = enc->EncodedWidth(), eh = enc->EncodedHeight();
        EXPECT_GE(ew, w);
        EXPECT_LT(ew - w, 4);
        EXPECT_GE(eh, h);
        EXPECT_LT(eh - h, 4);
        // The file must declare the padded size, not the 321x241 that was asked for. Probe's
        // answer is compared as text.
        EXPECT_EQ(Probe(path, "v:0", "width"), std::to_string(ew));
        EXPECT_EQ(Probe(path, "v:0", "height"), std::to_string(eh));
        EXPECT_EQ(CountPackets(path, "v:0"), 3);
        std::vector<uint8_t> rgb = FirstFrameRgb(path);
        // Three bytes a pixel for the padded size: 324x244, for example, would give 237168 bytes.
        // This has to stop the test on a mismatch, because the pixel index below relies on the
        // length.
        ASSERT_EQ(rgb.size(), static_cast<size_t>(ew) * eh * 3);
        // Bottom-right corner of the padded picture: the white quadrant repeated.
        const uint8_t* px = &rgb[(static_cast<size_t>(eh - 1) * ew + ew - 1) * 3];
        // Lossy compressors shift white a little, so each channel may fall from 255 to 171.
        // Padding filled with black would land far below that.
        EXPECT_GT(px[0], 170);
        EXPECT_GT(px[1], 170);
        EXPECT_GT(px[2], 170);
    }
}

TEST(VideoEncoder, Mpeg4IsTaggedXvidWithoutBFrames) {
    const CompressorEntry* e = Video(AV_CODEC_ID_MPEG4);
    ASSERT_NE(e, nullptr);
    ScratchDir dir;
    std::string path = dir.File("xvid.avi");
    // A moving picture, so that an encoder allowed B-frames would use them.
    std::unique_ptr<VideoEncoder> enc;
    // The encoder comes before the writer's stream, since AddStream takes its parameters and time
    // base from it.
    ASSERT_EQ(VideoEncoder::Create(*e, VideoEncoderConfig{320, 240, {25, 1}, 0}, &enc), S_OK);
    std::unique_ptr<AviWriter> w;
    ASSERT_EQ(AviWriter::Create(path, &w), S_OK);
    int index = -1;
    ASSERT_EQ(w->AddStream(enc->Parameters(), enc->TimeBase(), &index), S_OK);
    ASSERT_EQ(w->Begin(), S_OK);
    std::vector<Packet> packets;
    for (int i = 0; i < 30; ++i) {
        std::vector<uint8_t> dib = QuadrantDib(320, 240);
        // The sum is computed as int and cut back to a byte, so it wraps: at i = 29 and k = 12, a
        // byte of 255 becomes 255 + 203 + 12 = 470, stored as 214. The i * 7 term changes the
        // picture from frame to frame and k % 13 adds fine texture.
        for (size_t k = 0; k < dib.size(); ++k)
            dib[k] = static_cast<uint8_t>(dib[k] + i * 7 + k % 13);
        ASSERT_EQ(enc->Encode(dib.data(), dib.size(), i, &packets), S_OK);
        ASSERT_EQ(WriteAll(*w, index, packets), S_OK);
    }
    // Packets the encoder still holds come out here, so they must be written before Finish closes
    // the file.
    ASSERT_EQ(enc->Flush(&packets), S_OK);
    ASSERT_EQ(WriteAll(*w, index, packets), S_OK);
    ASSERT_EQ(w->Finish(), S_OK);

    EXPECT_EQ(Probe(path, "v:0", "codec_tag_string"), "XVID");
    // This is what the stream declares about reordering. The frame types listed next show what the
    // encoder really produced.
    EXPECT_EQ(Probe(path, "v:0", "has_b_frames"), "0");
    std::string types = Shell(
        "ffprobe -v error -select_streams v:0 -show_entries frame=pict_type "
        "-of csv=p=0 " +
        Quote(path));
    EXPECT_EQ(types.find('B'), std::string::npos) << types;
    // Without this, an empty listing or a stream of key frames alone would also pass the check for
    // B.
    EXPECT_NE(types.find('P'), std::string::npos) << types;
}

TEST(VideoEncoder, RefusesShortBuffersAndFrameNumbersThatDoNotIncrease) {
    const CompressorEntry* e = Video(AV_CODEC_ID_MPEG4);
    ASSERT_NE(e, nullptr);
    std::unique_ptr<VideoEncoder> enc;
    ASSERT_EQ(VideoEncoder::Create(*e, VideoEncoderConfig{64, 48, {25, 1}, 0}, &enc), S_OK);
    std::vector<uint8_t> dib = QuadrantDib(64, 48);
    std::vector<Packet> packets;
    // A 64x48 frame takes 192 * 48 = 9216 bytes, so 9215 is one too few. The refused call must add
    // no packet, which the count of 2 after the flush confirms.
    EXPECT_EQ(enc->Encode(dib.data(), dib.size() - 1, 0, &packets), E_INVALIDARG);
    // The first frame number need not be 0.
    EXPECT_EQ(enc->Encode(dib.data(), dib.size(), 5, &packets), S_OK);
    EXPECT_EQ(enc->Encode(dib.data(), dib.size(), 5, &packets), E_INVALIDARG);
    EXPECT_EQ(enc->Encode(dib.data(), dib.size(), 4, &packets), E_INVALIDARG);
    // Gaps are allowed, 5 to 9 here. What counts is that each number is greater than the last
    // accepted one.
    EXPECT_EQ(enc->Encode(dib.data(), dib.size(), 9, &packets), S_OK);
    ASSERT_EQ(enc->Flush(&packets), S_OK);
    ASSERT_EQ(packets.size(), 2u);
    // The gap survives in the timestamps: frames are not renumbered 0 and 1.
    EXPECT_EQ(packets[0]->pts, 5);
    EXPECT_EQ(packets[1]->pts, 9);
    // Flush ends the encoder's life. Number 10 would be in order, so the different error code
    // comes from the state and not from the argument.
    EXPECT_EQ(enc->Encode(dib.data(), dib.size(), 10, &packets), E_UNEXPECTED);
}

// The input is a frame's duration in units of 100 ns, so the rate is 10000000 / avg: 400000 gives
// 25 and 800000 gives 12.5, or 25/2. Durations rounded to whole units must still find the exact
// rate: 30000/1001 lasts 333666.67 units, so both 333666 and 333667 map to it, and 33333 maps to
// 300. A duration of 0 falls back to 25.
TEST(VideoEncoder, FrameRateFromAvgTimePerFrame) {
    struct Case {
        int64_t avg;
        AVRational want;
    } cases[] = {{400000, {25, 1}},       {333667, {30000, 1001}}, {333666, {30000, 1001}},
                 {417083, {24000, 1001}}, {200000, {50, 1}},       {0, {25, 1}},
                 {1000000, {10, 1}},      {40000, {250, 1}},       {33333, {300, 1}},
                 {10000, {1000, 1}},      {20000, {500, 1}},       {800000, {25, 2}}};
    for (const Case& c : cases) {
        AVRational r = FrameRateFromAvgTimePerFrame(c.avg);
        // av_cmp_q compares values, so an unreduced fraction such as 50/2 would count as equal to
        // 25/1.
        EXPECT_EQ(av_cmp_q(r, c.want), 0) << c.avg << " -> " << r.num << "/" << r.den;
    }
}

// Encoders without threads of their own run on several key-frame intervals at once; the
// stream must still be one whole: every frame in order, each interval opening with a key
// frame, and every decoded picture the one that went in (a bright bar that moves a few
// columns a frame).
TEST(VideoEncoder, KeyFrameIntervalsEncodedSideBySideMakeOneStream) {
    const int w = 160, h = 120;
    for (const CompressorEntry* e : AvailableVideoCompressors()) {
        if (!e->encoderName || e->video.threads != 1 || e->video.gopSize <= 1) continue;
        SCOPED_TRACE(e->friendlyName);
        ScratchDir dir;
        const std::string path = dir.File("lanes.avi");
        const int gop = e->video.gopSize, frames = gop * 5 / 2;
        std::unique_ptr<VideoEncoder> enc;
        std::unique_ptr<AviWriter> writer;
        int index = -1;
        ASSERT_NO_FATAL_FAILURE(OpenEncodedFile(*e, w, h, path, &enc, &writer, &index));
        auto bar = [&](int i) { return (i * 3) % (w - 16); };
        std::vector<Packet> packets, all;
        for (int i = 0; i < frames; ++i) {
            std::vector<uint8_t> dib(DibImageSize24(w, h), 40);
            for (int y = 0; y < h; ++y)
                std::memset(dib.data() + y * DibStride24(w) + bar(i) * 3, 230, 16 * 3);
            ASSERT_EQ(enc->Encode(dib.data(), dib.size(), i, &packets), S_OK);
            for (auto& p : packets) all.push_back(std::move(p));
            packets.clear();
        }
        ASSERT_EQ(enc->Flush(&packets), S_OK);
        for (auto& p : packets) all.push_back(std::move(p));
        ASSERT_EQ(static_cast<int>(all.size()), frames);
        for (int i = 0; i < frames; ++i) {
            EXPECT_EQ(all[i]->pts, i);
            if (i % gop == 0) {
                EXPECT_TRUE(all[i]->flags & AV_PKT_FLAG_KEY) << i;
            }
        }
        ASSERT_EQ(WriteAll(*writer, index, all), S_OK);
        ASSERT_EQ(writer->Finish(), S_OK);

        std::string rgb =
            Shell("ffmpeg -v error -i " + Quote(path) + " -f rawvideo -pix_fmt gray -");
        ASSERT_EQ(rgb.size(), static_cast<size_t>(w) * h * frames);
        for (int i = 0; i < frames; ++i) {
            const uint8_t* row = reinterpret_cast<const uint8_t*>(rgb.data()) +
                                 static_cast<size_t>(i) * w * h + static_cast<size_t>(h / 2) * w;
            int brightest = 0;
            for (int x = 0; x < w; ++x)
                if (row[x] > row[brightest]) brightest = x;
            EXPECT_NEAR(brightest, bar(i) + 8, 9) << "frame " << i;
        }
    }
}

// The MPEG-family encoders take pictures of whole macroblocks in place, copied into
// pictures laid out as their own; other sizes they copy themselves. Either way every
// decoded picture is the one that went in: a bright bar that moves a few columns a frame,
// on pictures that a decoder would hand over one after another.
TEST(VideoEncoder, PicturesOfWholeMacroblocksAndOthersComeOutFrameForFrame) {
    for (const AVCodecID codec : {AV_CODEC_ID_MPEG4, AV_CODEC_ID_MSMPEG4V3, AV_CODEC_ID_MJPEG}) {
        const CompressorEntry* e = Video(codec);
        ASSERT_NE(e, nullptr);
        for (const auto& [w, h] : {std::pair{160, 128}, std::pair{158, 126}}) {
            SCOPED_TRACE(std::string(e->friendlyName) + " " + std::to_string(w) + "x" +
                         std::to_string(h));
            ScratchDir dir;
            const std::string path = dir.File("pictures.avi");
            std::unique_ptr<VideoEncoder> enc;
            std::unique_ptr<AviWriter> writer;
            int index = -1;
            ASSERT_NO_FATAL_FAILURE(OpenEncodedFile(*e, w, h, path, &enc, &writer, &index));
            const int frames = 12;
            auto bar = [&](int i) { return 8 + i * 9; };
            std::vector<Packet> all;
            for (int i = 0; i < frames; ++i) {
                Frame picture = MakeFrame();
                picture->format = AV_PIX_FMT_YUV420P;
                picture->width = w;
                picture->height = h;
                ASSERT_GE(av_frame_get_buffer(picture.get(), 0), 0);
                for (int p = 0; p < 3; ++p) {
                    const int pw = p ? (w + 1) / 2 : w, ph = p ? (h + 1) / 2 : h;
                    for (int y = 0; y < ph; ++y) {
                        uint8_t* row = picture->data[p] + y * picture->linesize[p];
                        std::memset(row, p ? 128 : 40, pw);
                        if (!p) std::memset(row + bar(i), 230, 16);
                    }
                }
                ASSERT_EQ(enc->EncodePicture(picture.get(), i, &all), S_OK);
            }
            ASSERT_EQ(enc->Flush(&all), S_OK);
            ASSERT_EQ(static_cast<int>(all.size()), frames);
            ASSERT_EQ(WriteAll(*writer, index, all), S_OK);
            ASSERT_EQ(writer->Finish(), S_OK);

            const int ew = enc->EncodedWidth(), eh = enc->EncodedHeight();
            const std::string gray =
                Shell("ffmpeg -v error -i " + Quote(path) + " -f rawvideo -pix_fmt gray -");
            ASSERT_EQ(gray.size(), static_cast<size_t>(ew) * eh * frames);
            for (int i = 0; i < frames; ++i) {
                const auto* picture = reinterpret_cast<const uint8_t*>(gray.data()) +
                                      static_cast<size_t>(i) * ew * eh;
                for (const int y : {2, h / 2, h - 3}) {
                    const uint8_t* row = picture + static_cast<size_t>(y) * ew;
                    EXPECT_NEAR(row[bar(i) + 8], 230, 24) << "frame " << i << " row " << y;
                    EXPECT_NEAR(row[bar(i) - 6], 40, 24) << "frame " << i << " row " << y;
                    EXPECT_NEAR(row[bar(i) + 22], 40, 24) << "frame " << i << " row " << y;
                }
            }
        }
    }
}

// The decoder's picture goes to a YUV encoder as planes only: pictures a decoder marks
// as key pictures do not make the encoder cut key frames of its own accord (the file's
// index stays that of its key-frame interval), and the caller's picture is never
// written, padded or not. Every encoder takes pictures (those of packed RGB formats
// convert them once); the raw rows take none.
TEST(VideoEncoder, TakesDecodedPicturesAsPlanesOnly) {
    const CompressorEntry* mpeg4 = Video(AV_CODEC_ID_MPEG4);
    ASSERT_NE(mpeg4, nullptr);
    for (const CompressorEntry* e : AvailableVideoCompressors()) {
        std::unique_ptr<VideoEncoder> enc;
        if (e->video.sizePolicy == SizePolicy::FixedDv) continue;
        ASSERT_EQ(VideoEncoder::Create(*e, VideoEncoderConfig{64, 48, {25, 1}, 0}, &enc), S_OK);
        Frame probe = MakeFrame();
        probe->format = AV_PIX_FMT_YUV420P;
        probe->width = 64;
        probe->height = 48;
        ASSERT_GE(av_frame_get_buffer(probe.get(), 0), 0);
        EXPECT_EQ(enc->TakesPicture(probe.get()), e->encoderName != nullptr) << e->friendlyName;
    }
    for (const int w : {64, 63}) {
        SCOPED_TRACE(w);
        const int h = w == 64 ? 48 : 47;
        std::unique_ptr<VideoEncoder> enc;
        ASSERT_EQ(VideoEncoder::Create(*mpeg4, VideoEncoderConfig{w, h, {25, 1}, 0}, &enc), S_OK);
        Frame picture = MakeFrame();
        picture->format = AV_PIX_FMT_YUV420P;
        picture->width = w;
        picture->height = h;
        ASSERT_GE(av_frame_get_buffer(picture.get(), 0), 0);
        std::vector<Packet> packets;
        const int frames = 12;
        std::vector<uint8_t> before;
        for (int i = 0; i < frames; ++i) {
            for (int p = 0; p < 3; ++p) {
                const int pw = p ? (w + 1) / 2 : w, ph = p ? (h + 1) / 2 : h;
                for (int y = 0; y < ph; ++y)
                    for (int x = 0; x < pw; ++x)
                        picture->data[p][y * picture->linesize[p] + x] = static_cast<uint8_t>(
                            p ? 128 + ((x + i) & 15) : 16 + ((x * 3 + y + i * 5) & 127));
            }
            picture->pict_type = AV_PICTURE_TYPE_I;
            picture->key_frame = 1;
            const size_t bytes = static_cast<size_t>(picture->linesize[0]) * h;
            before.assign(picture->data[0], picture->data[0] + bytes);
            ASSERT_EQ(enc->EncodePicture(picture.get(), i, &packets), S_OK);
            EXPECT_TRUE(std::equal(before.begin(), before.end(), picture->data[0]));
            // The encoder may still read a lent picture: the next one gets fresh planes.
            ASSERT_GE(av_frame_make_writable(picture.get()), 0);
        }
        ASSERT_EQ(enc->Flush(&packets), S_OK);
        ASSERT_EQ(packets.size(), static_cast<size_t>(frames));
        int keys = 0;
        for (const Packet& p : packets) keys += (p->flags & AV_PKT_FLAG_KEY) ? 1 : 0;
        EXPECT_EQ(keys, 1);
        EXPECT_TRUE(packets[0]->flags & AV_PKT_FLAG_KEY);
    }
}

// A picture that cannot be converted (one without its chroma planes) fails its call and
// loses nothing: every picture of the encoder's small pool comes back, so calls after any
// number of failures still get one, on the encoder's own thread or on the caller's (one
// core). The calls run on a thread of the test's, so that a lost picture (a call waiting
// for ever for a free one) fails the test instead of hanging it.
TEST(VideoEncoder, APictureThatCannotBeFilledGoesBackToThePool) {
    const CompressorEntry* mpeg4 = Video(AV_CODEC_ID_MPEG4);
    ASSERT_NE(mpeg4, nullptr);
    for (const int cores : {1, 2}) {
        SCOPED_TRACE(std::to_string(cores) + " cores");
        std::unique_ptr<VideoEncoder> enc;
        ASSERT_EQ(VideoEncoder::Create(*mpeg4, VideoEncoderConfig{64, 48, {25, 1}, cores}, &enc),
                  S_OK);
        Frame broken = MakeFrame();
        broken->format = AV_PIX_FMT_YUV422P;  // another format: it must be converted
        broken->width = 64;
        broken->height = 48;
        ASSERT_GE(av_frame_get_buffer(broken.get(), 0), 0);
        broken->data[1] = broken->data[2] = nullptr;
        Frame good = MakeFrame();
        good->format = AV_PIX_FMT_YUV420P;
        good->width = 64;
        good->height = 48;
        ASSERT_GE(av_frame_get_buffer(good.get(), 0), 0);
        for (int p = 0; p < 3; ++p)
            std::memset(good->data[p], p ? 128 : 90,
                        static_cast<size_t>(good->linesize[p]) * (p ? 24 : 48));
        ASSERT_TRUE(enc->TakesPicture(broken.get()));

        std::mutex m;
        std::condition_variable cv;
        std::vector<HRESULT> results;
        std::vector<Packet> packets;
        bool done = false;
        std::thread caller([&] {
            for (int i = 0; i < 4; ++i) {
                const HRESULT hr =
                    enc->EncodePicture(i < 3 ? broken.get() : good.get(), i, &packets);
                std::lock_guard lock(m);
                results.push_back(hr);
            }
            const HRESULT flushed = enc->Flush(&packets);
            std::lock_guard lock(m);
            results.push_back(flushed);
            done = true;
            cv.notify_all();
        });
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, std::chrono::seconds(60), [&] { return done; })) {
            ADD_FAILURE() << "a call still waits for a picture after " << results.size()
                          << " calls: the failed ones kept theirs";
            std::fflush(stdout);
            std::_Exit(1);
        }
        lock.unlock();
        caller.join();
        ASSERT_EQ(results.size(), 5u);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(results[i], E_FAIL) << "call " << i;
        EXPECT_EQ(results[3], S_OK);
        EXPECT_EQ(results[4], S_OK);
        ASSERT_EQ(packets.size(), 1u);  // the good picture, and only it
        EXPECT_EQ(packets[0]->pts, 3);
    }
}
