// FFmpeg's own messages in the platform's log: each under the category of the object
// that spoke, at its own level; and an encoder that cannot open leaves FFmpeg's words
// and the framework's cause as the last lines of the session's file.
#include "platform/dshow/ffmpeg/ffmpeg_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "platform/dshow/ffmpeg/av_holders.h"
#include "platform/dshow/ffmpeg/compressor_catalogue.h"
#include "platform/dshow/ffmpeg/video_encoder.h"
#include "platform/win32/log.h"

namespace {

using namespace dshow::ff;

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The line of the file that holds `text`, or empty.
std::string LineWith(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& l : lines)
        if (l.find(text) != std::string::npos) return l;
    return {};
}

TEST(FfmpegLog, EachMessageGoesUnderItsSpeakersCategoryAtItsOwnLevel) {
    win32::log::Configure("demux:5,mux:5,encode:5,decode:5,convert:5");
    const std::string path = win32::log::StartSession("ffmpeg-log-test");
    ASSERT_FALSE(path.empty());
    RouteFfmpegLog();

    AVFormatContext* input = avformat_alloc_context();
    ASSERT_NE(input, nullptr);
    input->iformat = av_find_input_format("avi");
    FormatOutput output;
    {
        AVFormatContext* o = nullptr;
        ASSERT_GE(avformat_alloc_output_context2(&o, nullptr, "avi", nullptr), 0);
        output.reset(o);
    }
    CodecContext encoder(avcodec_alloc_context3(avcodec_find_encoder(AV_CODEC_ID_MPEG4)));
    CodecContext decoder(avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264)));
    Sws scaler(sws_getContext(16, 16, AV_PIX_FMT_YUV420P, 16, 16, AV_PIX_FMT_BGR24, SWS_BILINEAR,
                              nullptr, nullptr, nullptr));
    ASSERT_TRUE(encoder && decoder && scaler);
    const struct {
        void* object;
        int level;
        const char* text;
        const char* expected;  // level word and category as the line shows them
    } cases[] = {
        {input, AV_LOG_ERROR, "probe error one", "error   demux"},
        {output.get(), AV_LOG_WARNING, "muxer warning two", "warning mux"},
        {encoder.get(), AV_LOG_INFO, "encoder info three", "info    encode"},
        {decoder.get(), AV_LOG_VERBOSE, "decoder verbose four", "debug   decode"},
        {scaler.get(), AV_LOG_DEBUG, "scaler debug five", "trace   convert"},
        {nullptr, AV_LOG_WARNING, "no context six", "warning graph"},
    };
    for (const auto& c : cases) av_log(c.object, c.level, "%s\n", c.text);
    // A message below its category's threshold stays out.
    win32::log::Configure("decode:3");
    av_log(decoder.get(), AV_LOG_VERBOSE, "decoder verbose hidden\n");
    avformat_free_context(input);

    const auto lines = Lines(path);
    for (const auto& c : cases) {
        const std::string line = LineWith(lines, c.text);
        ASSERT_FALSE(line.empty()) << c.text;
        EXPECT_NE(line.find(c.expected), std::string::npos) << line;
    }
    EXPECT_TRUE(LineWith(lines, "decoder verbose hidden").empty());
    // FFmpeg's errors are its own words; the cause a caller reports is the framework's.
    EXPECT_EQ(win32::log::LastError().find("probe error one"), std::string::npos);
}

TEST(FfmpegLog, ARunOfTheSameMessageBecomesOneLineAndACount) {
    const std::string path = win32::log::StartSession("repeat-test");
    ASSERT_FALSE(path.empty());
    RouteFfmpegLog();
    CodecContext decoder(avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264)));
    ASSERT_TRUE(decoder);
    for (int i = 0; i < 50; ++i) av_log(decoder.get(), AV_LOG_WARNING, "concealing %d errors\n", 3);
    // A line FFmpeg builds from pieces arrives whole.
    av_log(decoder.get(), AV_LOG_WARNING, "first half, ");
    av_log(decoder.get(), AV_LOG_WARNING, "second half\n");

    const auto lines = Lines(path);
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    std::size_t said = 0;
    for (const auto& l : lines) said += l.find("concealing 3 errors") != std::string::npos;
    EXPECT_EQ(said, 1u) << all;
    EXPECT_FALSE(LineWith(lines, "warning decode   (the message above came 49 more times)").empty())
        << all;
    const std::string joined = LineWith(lines, "first half, second half");
    EXPECT_NE(joined.find("warning decode   [h264 @"), std::string::npos) << all;
}

TEST(FfmpegLog, AnEncoderThatCannotOpenLeavesFfmpegsTextAndTheCause) {
    const std::string path = win32::log::StartSession("encoder-test");
    ASSERT_FALSE(path.empty());
    const CompressorEntry* mpeg4 = nullptr;
    for (const CompressorEntry* e : AvailableVideoCompressors())
        if (e->codecId == AV_CODEC_ID_MPEG4) mpeg4 = e;
    ASSERT_NE(mpeg4, nullptr);
    // The encoder fed a picture format it does not take: libavcodec refuses to open it.
    CompressorEntry wrong = *mpeg4;
    wrong.video.pixelFormat = AV_PIX_FMT_RGB24;
    std::unique_ptr<VideoEncoder> encoder;
    EXPECT_TRUE(
        FAILED(VideoEncoder::Create(wrong, VideoEncoderConfig{320, 240, {25, 1}, 0}, &encoder)));
    EXPECT_EQ(encoder, nullptr);

    auto lines = Lines(path);
    ASSERT_GE(lines.size(), 2u);
    // The cause ends the file; FFmpeg's own words come just before it.
    const std::string cause = lines.back();
    lines.pop_back();
    const std::string ffmpeg = LineWith(lines, "Specified pixel format rgb24");
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    EXPECT_NE(ffmpeg.find("error   encode   [mpeg4 @"), std::string::npos) << all;
    EXPECT_NE(ffmpeg.find("Specified pixel format rgb24 is invalid or not supported"),
              std::string::npos)
        << all;
    EXPECT_NE(
        cause.find("error   encode   cannot open the mpeg4 encoder at 320x240 rgb24, 25/1 fps: "
                   "Invalid argument"),
        std::string::npos)
        << cause;
    EXPECT_NE(win32::log::LastError().find("cannot open the mpeg4 encoder"), std::string::npos);
}

}  // namespace
