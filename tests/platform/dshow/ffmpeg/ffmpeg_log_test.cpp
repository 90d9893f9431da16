// FFmpeg's own messages in the platform's log: each under the category of the object
// that spoke, at its own level; and an encoder that cannot open leaves FFmpeg's words
// and the framework's cause as the last lines of the session's file.
#include "platform/dshow/ffmpeg/ffmpeg_log.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

// The index of the first line holding `text`, or -1.
int IndexOf(const std::vector<std::string>& lines, const std::string& text) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
    return -1;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    return all;
}

// A run of one message becomes the message and a count, and the count comes before the
// next line whoever writes it: FFmpeg with another message, or the framework itself.
TEST(FfmpegLog, ARunOfTheSameMessageBecomesOneLineAndACountBeforeTheNextLine) {
    const std::string path = win32::log::StartSession("repeat-test");
    ASSERT_FALSE(path.empty());
    RouteFfmpegLog();
    CodecContext decoder(avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264)));
    ASSERT_TRUE(decoder);
    for (int i = 0; i < 50; ++i) av_log(decoder.get(), AV_LOG_WARNING, "concealing %d errors\n", 3);
    win32::log::Error(win32::log::Category::Decode, "our own line after the run");
    for (int i = 0; i < 3; ++i) av_log(decoder.get(), AV_LOG_WARNING, "concealing %d errors\n", 3);
    // A line FFmpeg builds from pieces arrives whole.
    av_log(decoder.get(), AV_LOG_WARNING, "first half, ");
    av_log(decoder.get(), AV_LOG_WARNING, "second half\n");

    const auto lines = Lines(path);
    const std::string all = Joined(lines);
    std::vector<int> said;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find("concealing 3 errors") != std::string::npos) said.push_back(i);
    ASSERT_EQ(said.size(), 2u) << all;
    const int ours = IndexOf(lines, "error   decode   our own line after the run");
    const int first = IndexOf(lines, "warning decode   (the message above came 49 more times)");
    const int second = IndexOf(lines, "warning decode   (the message above came 2 more times)");
    EXPECT_EQ(first, said[0] + 1) << all;
    EXPECT_EQ(ours, said[0] + 2) << all;
    EXPECT_EQ(said[1], ours + 1) << all;
    EXPECT_EQ(second, said[1] + 1) << all;
    const int joined = IndexOf(lines, "first half, second half");
    EXPECT_EQ(joined, said[1] + 2) << all;
    EXPECT_NE(lines[joined].find("warning decode   [h264 @"), std::string::npos) << all;
}

// A run still being counted when the program ends gets its count all the same.
TEST(FfmpegLog, ACountStillOpenAtExitIsWritten) {
    const std::string path = win32::log::StartSession("exit-test");
    ASSERT_FALSE(path.empty());
    RouteFfmpegLog();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(60);
        CodecContext decoder(avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264)));
        for (int i = 0; i < 7; ++i) av_log(decoder.get(), AV_LOG_WARNING, "the last words\n");
        std::exit(0);  // as the program ends: no other line comes after the run
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto lines = Lines(path);
    const int said = IndexOf(lines, "the last words");
    ASSERT_GE(said, 0) << Joined(lines);
    EXPECT_EQ(IndexOf(lines, "(the message above came 6 more times)"), said + 1) << Joined(lines);
}

// A line longer than FFmpeg's usual buffer arrives whole, and the message after it keeps
// its own line and prefix.
TEST(FfmpegLog, AnOverlongLineArrivesWholeAndTheNextStaysItsOwn) {
    const std::string path = win32::log::StartSession("long-line-test");
    ASSERT_FALSE(path.empty());
    RouteFfmpegLog();
    CodecContext decoder(avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264)));
    ASSERT_TRUE(decoder);
    const std::string text = "metadata " + std::string(3000, 'x') + " end";
    av_log(decoder.get(), AV_LOG_WARNING, "%s\n", text.c_str());
    av_log(decoder.get(), AV_LOG_WARNING, "the next message\n");

    const auto lines = Lines(path);
    const int longLine = IndexOf(lines, text);
    ASSERT_GE(longLine, 0) << Joined(lines);
    EXPECT_NE(lines[longLine].find("warning decode   [h264 @"), std::string::npos);
    const int next = IndexOf(lines, "the next message");
    EXPECT_EQ(next, longLine + 1) << Joined(lines);
    ASSERT_GE(next, 0);
    EXPECT_NE(lines[next].find("warning decode   [h264 @"), std::string::npos) << lines[next];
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
