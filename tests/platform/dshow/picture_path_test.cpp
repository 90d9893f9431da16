// Which picture reaches the video compressor. A reader of the RGB24 rows (the raw
// compressor, a callback on the video grabber) gets them exactly as the colour converter
// converts the decoder's pictures; a compressor of a YUV format encodes the decoder's
// picture itself; and which of the two happened shows in nothing of the file but its
// pictures.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/dshow/ffmpeg/av_holders.h"
#include "platform/dshow/ffmpeg/colour_converter.h"
#include "platform/dshow/ffmpeg/compressor_catalogue.h"
#include "platform/dshow/ffmpeg/picture_filter.h"
#include "tests/platform/dshow/engine_run.h"
#include "tests/support/avi_chunks.h"

namespace {

using namespace enginerun;
using Image = std::vector<std::uint8_t>;

LONG PositionOf(AVCodecID codec, bool raw = false) {
    const auto& list = dshow::ff::AvailableVideoCompressors();
    for (size_t i = 0; i < list.size(); ++i)
        if (raw ? !list[i]->encoderName : (list[i]->encoderName && list[i]->codecId == codec))
            return static_cast<LONG>(i);
    ADD_FAILURE() << "no such compressor";
    return 0;
}

// Keeps a copy of every image the video grabber hands to its callback.
class RowReader final : public com::Object<ISampleGrabberCB> {
  public:
    HRESULT SampleCB(double, IMediaSample*) override { return E_NOTIMPL; }
    HRESULT BufferCB(double, BYTE* buffer, LONG length) override {
        std::lock_guard<std::mutex> g(lock_);
        images_.emplace_back(buffer, buffer + length);
        return S_OK;
    }
    std::vector<Image> Images() {
        std::lock_guard<std::mutex> g(lock_);
        return images_;
    }

  private:
    std::mutex lock_;
    std::vector<Image> images_;
};

// Converts with `reader` on the video grabber, reading every sample's rows.
Result ConvertRead(const std::string& src, const std::string& out, LONG video, RowReader* reader,
                   bool audio = false) {
    return Convert(src, out, video, 2, audio, 0, nullptr, [reader](ConversionGraph& g) {
        ASSERT_TRUE(g.videoGrabber);
        ASSERT_EQ(g.videoGrabber->SetCallback(reader, 1), S_OK);
    });
}

// Hands every picture of the video stream of `path`, as libavcodec decodes it, to `each`;
// `*rotation` gets the turn the stream's display matrix asks for. False when the file
// cannot be read or decoded.
bool DecodeSource(const std::string& path, int* rotation,
                  const std::function<void(AVFrame*)>& each) {
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return false;
    dshow::ff::FormatInput in(raw);
    if (avformat_find_stream_info(in.get(), nullptr) < 0) return false;
    const int stream = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0) return false;
    const AVCodecParameters* par = in->streams[stream]->codecpar;
    *rotation = 0;
    if (const auto* matrix = reinterpret_cast<const std::int32_t*>(
            av_stream_get_side_data(in->streams[stream], AV_PKT_DATA_DISPLAYMATRIX, nullptr)))
        *rotation = static_cast<int>(std::lround(-av_display_rotation_get(matrix)));
    dshow::ff::CodecContext dec(avcodec_alloc_context3(avcodec_find_decoder(par->codec_id)));
    if (!dec || avcodec_parameters_to_context(dec.get(), par) < 0 ||
        avcodec_open2(dec.get(), dec->codec, nullptr) < 0)
        return false;
    dshow::ff::Packet pkt = dshow::ff::MakePacket();
    dshow::ff::Frame frame = dshow::ff::MakeFrame();
    auto drain = [&] {
        while (avcodec_receive_frame(dec.get(), frame.get()) >= 0) {
            each(frame.get());
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(in.get(), pkt.get()) >= 0) {
        if (pkt->stream_index == stream && avcodec_send_packet(dec.get(), pkt.get()) >= 0) drain();
        av_packet_unref(pkt.get());
    }
    avcodec_send_packet(dec.get(), nullptr);
    drain();
    return true;
}

// The source's pictures as libavcodec decodes them, turned as the stream's display
// matrix says and through the colour converter.
std::vector<Image> ConvertedSource(const std::string& path, int w, int h) {
    std::vector<Image> images;
    dshow::ff::ColourConverter converter(w, h, 1);
    std::unique_ptr<dshow::ff::PictureFilter> shape;
    dshow::ff::Frame shaped = dshow::ff::MakeFrame();
    auto pull = [&] {
        while (shape->Pull(shaped.get()) == S_OK) {
            Image image(converter.ImageSize());
            EXPECT_EQ(converter.Convert(shaped.get(), image.data(), image.size()), S_OK);
            images.push_back(std::move(image));
        }
    };
    int rotation = 0;
    const bool read = DecodeSource(path, &rotation, [&](AVFrame* frame) {
        if (!shape) shape = std::make_unique<dshow::ff::PictureFilter>(rotation);
        EXPECT_EQ(shape->Push(frame), S_OK);
        pull();
    });
    if (!read || !shape) return images;
    shape->Push(nullptr);
    pull();
    return images;
}

// The video chunks of an AVI, in file order.
std::vector<Image> VideoChunks(const std::string& path) {
    std::vector<Image> images;
    const avichunks::File file = avichunks::Read(path);
    EXPECT_TRUE(file.ok()) << file.error;
    std::ifstream f(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const int video = file.First(true);
    for (const avichunks::Chunk& c : file.chunks)
        if (c.stream == video)
            images.emplace_back(bytes.begin() + c.offset + 8,
                                bytes.begin() + c.offset + 8 + c.size);
    return images;
}

// A video's pictures as 4:2:0 planes, cut to w x h (the ffmpeg tool turns a clip that
// says it is turned, as the converter does).
std::string Planes(const std::string& path, int w, int h, const char* extra = "") {
    return ffprobe::RunProgram(
        {"ffmpeg", "-v", "error", "-nostdin", "-i", path, "-vf",
         "crop=" + std::to_string(w) + ":" + std::to_string(h) + ":0:0" + extra, "-f", "rawvideo",
         "-pix_fmt", "yuv420p", "-"});
}

struct Clip {
    const char* name;
    const char* make;  // ffmpeg arguments
    const char* ext;
    int w, h;            // the picture the converter hands on
    const char* rotate;  // a turn written into the clip afterwards, or null
};

std::string MakeSource(const TestDir& dir, const Clip& c) {
    std::string src = (dir.Path() / (std::string(c.name) + "." + c.ext)).string();
    EXPECT_TRUE(MakeClip(src, c.make));
    if (c.rotate) {
        const std::string turned =
            (dir.Path() / (std::string(c.name) + "_turned." + c.ext)).string();
        EXPECT_TRUE(
            MakeClip(turned, "-i " + Quote(src) + " -c copy -metadata:s:v:0 rotate=" + c.rotate));
        src = turned;
    }
    return src;
}

const Clip kEven{"even",
                 "-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 6 -c:v libx264 "
                 "-preset ultrafast -pix_fmt yuv420p",
                 "mov",
                 64,
                 48,
                 nullptr};
const Clip kOdd{"odd",
                "-f lavfi -i testsrc=size=97x71:rate=25 -frames:v 6 -c:v ffv1 "
                "-pix_fmt yuv420p",
                "avi",
                97,
                71,
                nullptr};
const Clip kFullRange{"full_range",
                      "-f lavfi -i testsrc2=size=66x50:rate=25 -frames:v 6 "
                      "-c:v mjpeg -pix_fmt yuvj420p -q:v 2",
                      "avi",
                      66,
                      50,
                      nullptr};
const Clip kTurned{"turned",
                   "-f lavfi -i testsrc2=size=82x46:rate=25 -frames:v 6 -c:v libx264 "
                   "-preset ultrafast -pix_fmt yuv420p",
                   "mov",
                   46,
                   82,
                   "90"};

class RowReaders : public ::testing::TestWithParam<Clip> {};

// The grabber's callback and the raw compressor both get the colour converter's rows of
// every decoded picture, and the file holds exactly what the callback saw.
TEST_P(RowReaders, GetTheConvertedPictures) {
    TestDir dir;
    const Clip& c = GetParam();
    const std::string src = MakeSource(dir, c);
    const std::string out = (dir.Path() / "raw.avi").string();
    auto reader = com::Make<RowReader>();
    Result r = ConvertRead(src, out, PositionOf(AV_CODEC_ID_RAWVIDEO, true), reader.get());
    ASSERT_EQ(r.failure, BuildFailure::None);
    ASSERT_EQ(r.event, EC_COMPLETE);
    ASSERT_EQ(r.width, c.w);
    const std::vector<Image> expected = ConvertedSource(src, c.w, c.h);
    const std::vector<Image> read = reader->Images();
    ASSERT_EQ(expected.size(), 6u);
    ASSERT_EQ(read.size(), expected.size());
    const std::vector<Image> written = VideoChunks(out);
    ASSERT_EQ(written.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(read[i] == expected[i]) << "picture " << i << " as the callback read it";
        EXPECT_TRUE(written[i] == expected[i]) << "picture " << i << " in the file";
    }
}

// Unread rows reach the raw compressor just the same.
TEST(RowReaders, TheRawCompressorWithoutACallbackGetsTheSameRows) {
    TestDir dir;
    const std::string src = MakeSource(dir, kOdd);
    const std::string out = (dir.Path() / "raw.avi").string();
    Result r = Convert(src, out, PositionOf(AV_CODEC_ID_RAWVIDEO, true));
    ASSERT_EQ(r.event, EC_COMPLETE);
    const std::vector<Image> expected = ConvertedSource(src, kOdd.w, kOdd.h);
    const std::vector<Image> written = VideoChunks(out);
    ASSERT_EQ(expected.size(), 6u);
    ASSERT_EQ(written.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(written[i] == expected[i]) << "picture " << i;
}

INSTANTIATE_TEST_SUITE_P(Clips, RowReaders, ::testing::Values(kEven, kOdd, kFullRange, kTurned),
                         [](const ::testing::TestParamInfo<Clip>& i) { return i.param.name; });

class YuvCompressor : public ::testing::TestWithParam<Clip> {};

// FFV1 keeps every sample: what it decodes to is the picture it was given, which for a
// 4:2:0 source is the decoder's own picture, turned where the clip says so and padded
// past an odd edge, with no trip through RGB24 between them.
TEST_P(YuvCompressor, EncodesTheDecodersOwnPicture) {
    TestDir dir;
    const Clip& c = GetParam();
    const std::string src = MakeSource(dir, c);
    const std::string out = (dir.Path() / "ffv1.avi").string();
    Result r = Convert(src, out, PositionOf(AV_CODEC_ID_FFV1));
    ASSERT_EQ(r.failure, BuildFailure::None);
    ASSERT_EQ(r.event, EC_COMPLETE);
    const std::string source = Planes(src, c.w, c.h);
    const std::string encoded = Planes(out, c.w, c.h);
    // Six pictures (the crop keeps whole chroma samples: an odd edge is left out).
    ASSERT_EQ(source.size(), static_cast<size_t>((c.w & ~1) * (c.h & ~1)) * 3 / 2 * 6);
    EXPECT_TRUE(encoded == source);
}

INSTANTIATE_TEST_SUITE_P(Clips, YuvCompressor, ::testing::Values(kEven, kOdd, kTurned),
                         [](const ::testing::TestParamInfo<Clip>& i) { return i.param.name; });

// The PSNR of `path`'s pictures after `own` against `reference`'s after `filter`.
double Psnr(const std::string& path, const std::string& reference, const std::string& filter,
            const std::string& own = "null") {
    const std::string log =
        ffprobe::RunProgram({"sh", "-c",
                             "ffmpeg -v info -nostdin -i \"$0\" -i \"$1\" -lavfi \"[0:v]" + own +
                                 "[o];[1:v]" + filter + "[r];[o][r]psnr\" -f null - 2>&1",
                             path, reference});
    const auto at = log.find("average:");
    return at == std::string::npos ? 0 : std::atof(log.c_str() + at + 8);
}

// The source's pictures in video-range 4:2:0, each converted whole by libswscale with the
// source's matrix, as tight planes one after another.
std::string VideoRangeSource(const std::string& path) {
    std::string planes;
    int rotation = 0;
    DecodeSource(path, &rotation, [&](AVFrame* frame) {
        const int w = frame->width, h = frame->height;
        dshow::ff::Sws s(sws_getContext(w, h, static_cast<AVPixelFormat>(frame->format), w, h,
                                        AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr,
                                        nullptr));
        ASSERT_TRUE(s);
        const int* matrix = sws_getCoefficients(dshow::ff::SwsColourspace(frame->colorspace));
        sws_setColorspaceDetails(s.get(), matrix, dshow::ff::IsFullRange(frame) ? 1 : 0, matrix, 0,
                                 0, 1 << 16, 1 << 16);
        std::string picture(static_cast<size_t>(w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2)), '\0');
        uint8_t* out[4] = {};
        int outStride[4] = {};
        ASSERT_GE(av_image_fill_arrays(out, outStride, reinterpret_cast<uint8_t*>(picture.data()),
                                       AV_PIX_FMT_YUV420P, w, h, 1),
                  0);
        ASSERT_GT(sws_scale(s.get(), frame->data, frame->linesize, 0, h, out, outStride), 0);
        planes += picture;
    });
    return planes;
}

// A full-range picture goes to a video-range encoder in video range: its levels are
// converted, not passed on as they are, and converted in bands of rows side by side
// exactly as the whole picture would be.
TEST(YuvCompressor, TakesAFullRangePictureInItsOwnRange) {
    TestDir dir;
    const std::string src = MakeSource(dir, kFullRange);
    const std::string out = (dir.Path() / "ffv1.avi").string();
    Result r = Convert(src, out, PositionOf(AV_CODEC_ID_FFV1));
    ASSERT_EQ(r.event, EC_COMPLETE);
    EXPECT_EQ(Probe(out, "v:0", "stream=pix_fmt"), "yuv420p");
    EXPECT_GT(Psnr(out, src, "scale=in_range=pc:out_range=tv,format=yuv420p"), 40.0);
    const std::string expected = VideoRangeSource(src);
    ASSERT_EQ(expected.size(), static_cast<size_t>(kFullRange.w * kFullRange.h) * 3 / 2 * 6);
    EXPECT_TRUE(Planes(out, kFullRange.w, kFullRange.h) == expected);
}

// The PSNR of `path`'s pictures, cut to w x h, against the source's (turned as the clip
// says, as the converter turns it).
double PsnrOfPicture(const std::string& path, const std::string& source, int w, int h) {
    return Psnr(path, source, "null",
                "crop=" + std::to_string(w) + ":" + std::to_string(h) + ":0:0");
}

class RgbCompressor : public ::testing::TestWithParam<Clip> {};

// Compressors of packed RGB formats take the decoder's picture too, converted once
// instead of through the RGB24 rows: the pictures are as good as through the rows, in
// the right colours, range, turn and size (padded past an edge the format cannot end on),
// and as many.
TEST_P(RgbCompressor, MakesFromThePictureWhatTheRowsWouldGive) {
    TestDir dir;
    const Clip& c = GetParam();
    const std::string src = MakeSource(dir, c);
    for (const AVCodecID codec : {AV_CODEC_ID_MSVIDEO1, AV_CODEC_ID_CINEPAK}) {
        SCOPED_TRACE(avcodec_get_name(codec));
        const std::string plain = (dir.Path() / "plain.avi").string();
        const std::string read = (dir.Path() / "read.avi").string();
        ASSERT_EQ(Convert(src, plain, PositionOf(codec)).event, EC_COMPLETE);
        auto reader = com::Make<RowReader>();
        ASSERT_EQ(ConvertRead(src, read, PositionOf(codec), reader.get()).event, EC_COMPLETE);
        EXPECT_EQ(reader->Images().size(), 6u);
        EXPECT_EQ(CountFrames(plain), 6);
        EXPECT_EQ(Probe(plain, "v:0", "stream=width"), Probe(read, "v:0", "stream=width"));
        EXPECT_EQ(Probe(plain, "v:0", "stream=height"), Probe(read, "v:0", "stream=height"));
        const double fromPicture = PsnrOfPicture(plain, src, c.w, c.h);
        const double fromRows = PsnrOfPicture(read, src, c.w, c.h);
        EXPECT_GT(fromRows, 20.0);
        EXPECT_GT(fromPicture, fromRows - 0.5) << "through the rows " << fromRows << " dB";
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, RgbCompressor, ::testing::Values(kEven, kOdd, kFullRange, kTurned),
                         [](const ::testing::TestParamInfo<Clip>& i) { return i.param.name; });

// Two conversions of one clip with sound to MPEG-4, one with a reader of the rows on the
// grabber (so it encodes RGB24) and one without: the files differ in their pictures
// only.
TEST(PicturePath, OnlyThePicturesOfTheFileDifferWithAReader) {
    TestDir dir;
    const std::string src = (dir.Path() / "clip.mov").string();
    ASSERT_TRUE(MakeClip(src,
                         "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i "
                         "sine=frequency=440:sample_rate=48000 -t 2 -c:v libx264 -preset "
                         "ultrafast -pix_fmt yuv420p -c:a aac"));
    const std::string plain = (dir.Path() / "plain.avi").string();
    const std::string read = (dir.Path() / "read.avi").string();
    const LONG mpeg4 = PositionOf(AV_CODEC_ID_MPEG4);
    ASSERT_EQ(Convert(src, plain, mpeg4, 2, true).event, EC_COMPLETE);
    auto reader = com::Make<RowReader>();
    ASSERT_EQ(ConvertRead(src, read, mpeg4, reader.get(), true).event, EC_COMPLETE);
    EXPECT_EQ(reader->Images().size(), 50u);

    const avichunks::File a = avichunks::Read(plain), b = avichunks::Read(read);
    ASSERT_TRUE(a.ok()) << a.error;
    ASSERT_TRUE(b.ok()) << b.error;
    ASSERT_EQ(a.streams.size(), 2u);
    ASSERT_EQ(a.streams.size(), b.streams.size());
    for (size_t i = 0; i < a.streams.size(); ++i) {
        EXPECT_EQ(a.streams[i].video, b.streams[i].video);
        EXPECT_EQ(a.streams[i].scale, b.streams[i].scale);
        EXPECT_EQ(a.streams[i].rate, b.streams[i].rate);
    }
    ASSERT_EQ(a.chunks.size(), b.chunks.size());
    const int video = a.First(true);
    bool picturesDiffer = false;
    for (size_t i = 0; i < a.chunks.size(); ++i) {
        EXPECT_EQ(a.chunks[i].stream, b.chunks[i].stream) << "chunk " << i;
        EXPECT_EQ(a.chunks[i].start, b.chunks[i].start) << "chunk " << i;
        EXPECT_EQ(a.chunks[i].end, b.chunks[i].end) << "chunk " << i;
        if (a.chunks[i].stream != video) {
            EXPECT_EQ(a.chunks[i].size, b.chunks[i].size) << "chunk " << i;
        }
        picturesDiffer |= a.chunks[i].stream == video && a.chunks[i].size != b.chunks[i].size;
    }
    EXPECT_EQ(a.idx1Entries, b.idx1Entries);
    EXPECT_EQ(a.ixEntries, b.ixEntries);
    EXPECT_TRUE(picturesDiffer) << "both runs encoded the same pictures";
    // Codecs, frame counts, timestamps and key frames, as a player reads them.
    for (const char* stream : {"v:0", "a:0"}) {
        const std::vector<std::string> entries{"-select_streams",
                                               stream,
                                               "-show_entries",
                                               "stream=codec_name,codec_tag_string,width,height,"
                                               "sample_rate,channels:packet=pts,dts,duration,flags",
                                               "-of",
                                               "csv"};
        EXPECT_EQ(ffprobe::Run(plain, entries), ffprobe::Run(read, entries)) << stream;
    }
    EXPECT_EQ(CountFrames(plain), 50);
}

}  // namespace
