// Every source format opens and decodes to the expected number of frames and samples,
// with the video mapped onto a constant rate and the audio continuous.
#include <gtest/gtest.h>

#include "tests/platform/dshow/ffmpeg/source_helpers.h"

using namespace srctest;

namespace {

// Opens each fixture in a table, compares the container name and stream list with its row, then
// decodes it to the end through DecodeAll and checks the totals. Decoded pictures must match
// exactly, while the count after constant-rate mapping may be one off the 50 that two seconds
// need. Audio must start at zero, run without holes and last about two seconds. A last test looks
// at the picture size of one file.
struct Case {
    const char* file;
    const char* format;  // libavformat's name
    AVCodecID video;
    AVCodecID audio;  // AV_CODEC_ID_NONE: silent
    // Pictures the decoder returns, before any are repeated or dropped by the mapping: vfr.mov has
    // only 40, yet must still map to about 50.
    int decodedFrames;
};

const Case kCases[] = {
    {"mpeg1.mpg", "mpeg", AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MP2, 50},
    {"mpeg1_silent.mpg", "mpeg", AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_NONE, 50},
    {"mpeg2.mpg", "mpeg", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_MP2, 50},
    {"mpeg2_silent.mpg", "mpeg", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_NONE, 50},
    {"clip.mpeg", "mpeg", AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MP2, 50},
    {"clip_silent.mpeg", "mpeg", AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_NONE, 50},
    {"clip.avi", "avi", AV_CODEC_ID_MPEG4, AV_CODEC_ID_MP3, 50},
    {"clip_silent.avi", "avi", AV_CODEC_ID_MPEG4, AV_CODEC_ID_NONE, 50},
    {"clip.mov", "mov,mp4,m4a,3gp,3g2,mj2", AV_CODEC_ID_H264, AV_CODEC_ID_AAC, 50},
    {"clip_silent.mov", "mov,mp4,m4a,3gp,3g2,mj2", AV_CODEC_ID_H264, AV_CODEC_ID_NONE, 50},
    {"clip.qt", "mov,mp4,m4a,3gp,3g2,mj2", AV_CODEC_ID_MPEG4, AV_CODEC_ID_PCM_S16BE, 50},
    {"clip_silent.qt", "mov,mp4,m4a,3gp,3g2,mj2", AV_CODEC_ID_MPEG4, AV_CODEC_ID_NONE, 50},
    {"clip.m2t", "mpegts", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_MP2, 50},
    {"clip_silent.m2t", "mpegts", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_NONE, 50},
    {"clip.vob", "mpeg", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_MP2, 50},
    {"clip_silent.vob", "mpeg", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_NONE, 50},
    {"clip.rm", "rm", AV_CODEC_ID_RV10, AV_CODEC_ID_AC3, 50},
    {"clip_silent.rm", "rm", AV_CODEC_ID_RV10, AV_CODEC_ID_NONE, 50},
    {"clip.rmvb", "rm", AV_CODEC_ID_RV20, AV_CODEC_ID_AC3, 50},
    {"clip_silent.rmvb", "rm", AV_CODEC_ID_RV20, AV_CODEC_ID_NONE, 50},
    {"vfr.mov", "mov,mp4,m4a,3gp,3g2,mj2", AV_CODEC_ID_H264, AV_CODEC_ID_AAC, 40},
    {"odd.avi", "avi", AV_CODEC_ID_MJPEG, AV_CODEC_ID_PCM_S16LE, 50},
};

TEST(SourceDecode, EveryFormatDecodesToTheExpectedFramesAndSamples) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.file);
        std::unique_ptr<Demuxer> d;
        ASSERT_EQ(OpenFile(fixtures::Path(c.file), &d), S_OK);
        EXPECT_STREQ(d->FormatName(), c.format);
        const auto& streams = d->Streams();
        // This stops the test before streams[1] is read from a shorter list. The checks below also
        // rely on the order: video at 0, audio at 1.
        ASSERT_EQ(streams.size(), c.audio == AV_CODEC_ID_NONE ? 1u : 2u);
        EXPECT_EQ(streams[0].kind, StreamKind::Video);
        EXPECT_EQ(streams[0].codec, c.video);
        EXPECT_EQ(av_q2d(streams[0].frameRate), 25.0);
        EXPECT_EQ(streams[0].avgTimePerFrame, 400000);
        if (c.audio != AV_CODEC_ID_NONE) {
            EXPECT_EQ(streams[1].kind, StreamKind::Audio);
            EXPECT_EQ(streams[1].codec, c.audio);
        }

        const Decoded r = DecodeAll(*d);
        // DecodeAll stops at any result other than S_OK, so this tells a regular end of the file
        // from a read error that cut the decoding short.
        EXPECT_EQ(r.end, S_FALSE);
        EXPECT_EQ(r.videoFrames, c.decodedFrames);
        // Two seconds at 25 fps on the output's constant rate, whatever the source's
        // timestamps did (holes, restarting VOB cells).
        EXPECT_NEAR(static_cast<double>(r.mappedFrames), 50.0, 1.0);
        if (c.audio != AV_CODEC_ID_NONE) {
            EXPECT_EQ(r.firstAudio, 0);
            EXPECT_TRUE(r.audioContinuous);
            // The length is compared in seconds because the sample rate may differ between files;
            // at 48000 Hz the tolerance of 0.05 s is 2400 sample frames.
            const double seconds = static_cast<double>(r.audioFrames) / r.audioRate;
            EXPECT_NEAR(seconds, 2.0, 0.05);
        }
    }
}

// The table test does not look at width or height. Both are odd here, so rounding up to even
// numbers, 98x72, would show.
TEST(SourceDecode, OddFrameSizeIsKept) {
    std::unique_ptr<Demuxer> d;
    ASSERT_EQ(OpenFile(fixtures::Path("odd.avi"), &d), S_OK);
    EXPECT_EQ(d->Streams()[0].width, 97);
    EXPECT_EQ(d->Streams()[0].height, 71);
}

}  // namespace
