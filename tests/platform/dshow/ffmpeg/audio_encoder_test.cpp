// Audio encoder engine: resampling and remixing to what the compressor takes, constant
// bit rate MP3, and the flush that keeps the stream's full length.
#include "platform/dshow/ffmpeg/audio_encoder.h"

#include <set>

#include "tests/platform/dshow/ffmpeg/sink_test_support.h"

using namespace sinktest;

namespace {

// Finds a compressor by codec id among those available here, or gives null. Callers choose what
// that means: the conversion table skips the case, the other tests fail on it.
const CompressorEntry* Audio(AVCodecID id) {
    for (const CompressorEntry* e : AvailableAudioCompressors())
        if (e->codecId == id) return e;
    return nullptr;
}

// The end of the last audio packet, its start plus its duration, counted from time zero. If
// ffprobe prints nothing both numbers stay 0, so the caller's length check fails.
double AudioSeconds(const std::string& path) {
    std::string s = Shell(
        "ffprobe -v error -select_streams a:0 -show_entries "
        "packet=pts_time,duration_time -of csv=p=0 " +
        Quote(path) + " | tail -1");
    double last = 0, dur = 0;
    std::sscanf(s.c_str(), "%lf,%lf", &last, &dur);
    return last + dur;
}

}  // namespace

TEST(AudioEncoder, ConvertsRateAndChannelsToWhatTheCompressorTakes) {
    // The wanted values show both directions of the rate change: MP3 brings 96000 down to 48000,
    // while MP2 takes 11025 up to 16000. PCM keeps even 7000 Hz but goes from 3 channels to 2.
    struct Case {
        AVCodecID codec;
        int rate, channels;
        int wantRate, wantChannels;
    } cases[] = {
        {AV_CODEC_ID_MP3, 44100, 2, 44100, 2},      {AV_CODEC_ID_MP3, 96000, 6, 48000, 2},
        {AV_CODEC_ID_MP2, 11025, 1, 16000, 1},      {AV_CODEC_ID_AC3, 22050, 6, 32000, 6},
        {AV_CODEC_ID_PCM_S16LE, 7000, 3, 7000, 2},  {AV_CODEC_ID_ADPCM_IMA_WAV, 8000, 1, 8000, 1},
        {AV_CODEC_ID_ADPCM_MS, 32000, 2, 32000, 2}, {AV_CODEC_ID_PCM_ALAW, 8000, 1, 8000, 1},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        const CompressorEntry* e = Audio(c.codec);
        if (!e) continue;  // an encoder this build lacks is simply not listed
        SCOPED_TRACE(std::string(e->friendlyName) + " " + std::to_string(c.rate) + "/" +
                     std::to_string(c.channels));
        std::string path = dir.File("a.avi");
        std::unique_ptr<AudioEncoder> enc;
        ASSERT_EQ(EncodeAudioFile(*e, c.rate, c.channels, 0.7, path, &enc), S_OK);
        EXPECT_EQ(enc->OutputRate(), c.wantRate);
        EXPECT_EQ(enc->OutputChannels(), c.wantChannels);
        EXPECT_EQ(Probe(path, "a:0", "sample_rate"), std::to_string(c.wantRate));
        EXPECT_EQ(Probe(path, "a:0", "channels"), std::to_string(c.wantChannels));
        // Frame codecs end on a whole frame, hence the tolerance. MP2 at 16 kHz has 1152-sample
        // frames of 72 ms, so 0.7 s needs ten (0.72 s); nine, with the tail lost, give 0.648 s and
        // fail.
        EXPECT_NEAR(AudioSeconds(path), 0.7, 0.05);
    }
}

TEST(AudioEncoder, Mp3IsConstantBitRate) {
    const CompressorEntry* e = Audio(AV_CODEC_ID_MP3);
    ASSERT_NE(e, nullptr);
    ScratchDir dir;
    std::string path = dir.File("cbr.avi");
    ASSERT_EQ(EncodeAudioFile(*e, 48000, 2, 2.0, path, nullptr), S_OK);
    EXPECT_EQ(Probe(path, "a:0", "bit_rate"), "128000");
    // At 48 kHz every 128 kbit/s frame is exactly 384 bytes: no padding slots, no VBR.
    std::string sizes = Shell(
        "ffprobe -v error -select_streams a:0 -show_entries packet=size "
        "-of csv=p=0 " +
        Quote(path) + " | sort -u");
    // The sort leaves one line per distinct size, so a single odd packet would add a second line.
    EXPECT_EQ(sizes, "384\n");
    // No Xing/Info VBR header announces a variable rate.
    std::string head = Shell("head -c 65536 " + Quote(path) + " | grep -c -a Xing");
    EXPECT_EQ(head, "0\n");
}

TEST(AudioEncoder, RejectsBadFormatsAndEncodeAfterFlush) {
    const CompressorEntry* e = Audio(AV_CODEC_ID_PCM_S16LE);
    ASSERT_NE(e, nullptr);
    std::unique_ptr<AudioEncoder> enc;
    EXPECT_EQ(AudioEncoder::Create(*e, AudioEncoderConfig{0, 2}, &enc), E_INVALIDARG);
    EXPECT_EQ(AudioEncoder::Create(*e, AudioEncoderConfig{44100, 0}, &enc), E_INVALIDARG);
    // A refused Create must leave the caller's pointer null.
    EXPECT_EQ(enc, nullptr);
    ASSERT_EQ(AudioEncoder::Create(*e, AudioEncoderConfig{44100, 2}, &enc), S_OK);
    std::vector<Packet> packets;
    std::vector<int16_t> pcm = Tone(44100, 2, 0.1);
    ASSERT_EQ(enc->Encode(pcm.data(), pcm.size() / 2, &packets), S_OK);
    ASSERT_EQ(enc->Flush(&packets), S_OK);
    int64_t samples = 0;
    // A 16-bit stereo sample frame takes 4 bytes, and pcm holds two values for each: 0.1 s is 4410
    // frames. PCM must neither lose nor pad any.
    for (const Packet& p : packets) samples += p->size / 4;
    EXPECT_EQ(samples, static_cast<int64_t>(pcm.size() / 2));
    // Flush ends the stream for good, so later input is refused.
    EXPECT_EQ(enc->Encode(pcm.data(), 10, &packets), E_UNEXPECTED);
}
