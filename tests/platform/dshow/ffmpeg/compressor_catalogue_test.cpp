// The compressor catalogue: fixed positions, class ids, and that every listed compressor
// really encodes into an AVI that ffprobe reads with the codec and tag it promises.
#include "platform/dshow/ffmpeg/compressor_catalogue.h"

#include <set>
#include <string>

#include "tests/platform/dshow/ffmpeg/sink_test_support.h"

using namespace sinktest;

TEST(CompressorCatalogue, DefaultPositionsAreMpeg4VideoAndMp3Audio) {
    const auto& video = AvailableVideoCompressors();
    const auto& audio = AvailableAudioCompressors();
    // Positions count from zero. The sizes are asserted first because indexing past the end below
    // would be undefined.
    ASSERT_GT(video.size(), 1u);
    ASSERT_GT(audio.size(), 2u);
    EXPECT_EQ(video[1]->codecId, AV_CODEC_ID_MPEG4);
    EXPECT_EQ(video[1]->fourcc, MakeFourcc('X', 'V', 'I', 'D'));
    EXPECT_EQ(audio[2]->codecId, AV_CODEC_ID_MP3);
    EXPECT_EQ(audio[2]->waveTag, 0x0055);
}

TEST(CompressorCatalogue, CoversTheRequiredCodecsWithDistinctClassIds) {
    std::set<AVCodecID> ids;
    std::set<std::string> clsids;
    // These tables are checked whether or not this FFmpeg build has each encoder. The address
    // comparison below needs each table to refer to the catalogue's own entries, not to copies.
    for (auto table : {AllVideoCompressors(), AllAudioCompressors()}) {
        for (const CompressorEntry& e : table) {
            ids.insert(e.codecId);
            char buf[64];
            // Just the first three fields of the class id go into the key, so two ids that differ
            // only in Data4 would count as duplicates. The text is 18 characters and fits easily.
            std::snprintf(buf, sizeof buf, "%08x-%04x-%04x", static_cast<unsigned>(e.clsid.Data1),
                          e.clsid.Data2, e.clsid.Data3);
            EXPECT_TRUE(clsids.insert(buf).second) << e.friendlyName;
            // An entry with no encoder name needs no encoder lookup and counts as available.
            // FindCompressor must return this very entry when it is available, and must not when
            // its encoder is absent.
            bool available = !e.encoderName || avcodec_find_encoder_by_name(e.encoderName);
            EXPECT_EQ(FindCompressor(e.clsid) == &e, available) << e.friendlyName;
        }
    }
    // This asks that each codec is listed, not that its encoder is present; further codecs in the
    // tables are allowed.
    for (AVCodecID id :
         {AV_CODEC_ID_MPEG4, AV_CODEC_ID_H264, AV_CODEC_ID_MJPEG, AV_CODEC_ID_MSMPEG4V2,
          AV_CODEC_ID_MSMPEG4V3, AV_CODEC_ID_HUFFYUV, AV_CODEC_ID_FFV1, AV_CODEC_ID_DVVIDEO,
          AV_CODEC_ID_CINEPAK, AV_CODEC_ID_MSVIDEO1, AV_CODEC_ID_RAWVIDEO, AV_CODEC_ID_PCM_S16LE,
          AV_CODEC_ID_MP3, AV_CODEC_ID_MP2, AV_CODEC_ID_AC3, AV_CODEC_ID_ADPCM_IMA_WAV,
          AV_CODEC_ID_ADPCM_MS, AV_CODEC_ID_PCM_ALAW, AV_CODEC_ID_PCM_MULAW})
        EXPECT_TRUE(ids.count(id)) << avcodec_get_name(id);
}

// Every available video compressor, one AVI each: codec, tag, size, frame count, and the
// first picture's quadrants in the right places and colours.
TEST(CompressorCatalogue, EveryVideoCompressorWritesAReadableAvi) {
    ScratchDir dir;
    for (const CompressorEntry* e : AvailableVideoCompressors()) {
        SCOPED_TRACE(e->friendlyName);
        // DV takes only fixed picture sizes, so it gets 720x576 while the others use a small
        // 320x240.
        const bool dv = e->video.sizePolicy == SizePolicy::FixedDv;
        const int w = dv ? 720 : 320, h = dv ? 576 : 240, frames = 5;
        // The fallback name also keeps a null pointer out of the std::string constructor.
        std::string path = dir.File(std::string(e->encoderName ? e->encoderName : "raw") + ".avi");
        ASSERT_EQ(EncodeVideoFile(*e, w, h, frames, path, nullptr), S_OK);
        EXPECT_EQ(Probe(path, "v:0", "codec_name"), avcodec_get_name(e->codecId));
        std::string tag = Probe(path, "v:0", "codec_tag_string");
        // A zero fourcc means an untagged stream, for which either of two spellings of zero is
        // accepted.
        if (e->fourcc != 0)
            EXPECT_EQ(tag, FourccText(e->fourcc));
        else
            EXPECT_TRUE(tag == "[0][0][0][0]" || tag == "0x0000") << tag;
        EXPECT_EQ(Probe(path, "v:0", "width"), std::to_string(w));
        EXPECT_EQ(Probe(path, "v:0", "height"), std::to_string(h));
        // Frames an encoder holds back must be flushed before the file is closed, or fewer than
        // five packets would be found.
        EXPECT_EQ(CountPackets(path, "v:0"), frames);

        std::vector<uint8_t> rgb = FirstFrameRgb(path);
        // An assertion, because the pixel lookups below index straight into this buffer.
        ASSERT_EQ(rgb.size(), static_cast<size_t>(w) * h * 3);
        for (int q = 0; q < 4; ++q) {
            // Quadrants run left to right, then top to bottom, and each is sampled at its centre.
            // At 320x240, quadrant 1 is read at x 240, y 60, which is byte (60 * 320 + 240) * 3 =
            // 58320.
            int x = (q % 2) ? w * 3 / 4 : w / 4, y = (q / 2) ? h * 3 / 4 : h / 4;
            const uint8_t* px = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            const Rgb& want = kQuadrants[q];
            // The wide margin of 40 leaves room for the losses of the weaker codecs but still
            // tells the colours apart.
            EXPECT_NEAR(px[0], want.r, 40) << "quadrant " << q;
            EXPECT_NEAR(px[1], want.g, 40) << "quadrant " << q;
            EXPECT_NEAR(px[2], want.b, 40) << "quadrant " << q;
        }
    }
}

// Every available audio compressor: codec, WAVE tag, rate, channels and a duration that
// matches the tone fed in.
TEST(CompressorCatalogue, EveryAudioCompressorWritesAReadableAvi) {
    ScratchDir dir;
    for (const CompressorEntry* e : AvailableAudioCompressors()) {
        SCOPED_TRACE(e->friendlyName);
        // Unlike the video loop, this has no fallback, so each available audio entry must have an
        // encoder name.
        std::string path = dir.File(std::string(e->encoderName) + ".avi");
        ASSERT_EQ(EncodeAudioFile(*e, 44100, 2, 1.0, path, nullptr), S_OK);
        EXPECT_EQ(Probe(path, "a:0", "codec_name"), avcodec_get_name(e->codecId));
        char tag[16];
        // Four padded hex digits match ffprobe's spelling, so MP3 is compared as 0x0055.
        std::snprintf(tag, sizeof tag, "0x%04x", e->waveTag);
        std::string got = Probe(path, "a:0", "codec_tag");
        EXPECT_EQ(got, tag);
        int rate = 0, ch = 0;
        // A compressor may encode at another rate than the 44100 fed in, so the expected rate
        // comes from the encoder's own rule.
        AudioEncoder::OutputFormat(*e, 44100, 2, &rate, &ch);
        EXPECT_EQ(Probe(path, "a:0", "sample_rate"), std::to_string(rate));
        EXPECT_EQ(Probe(path, "a:0", "channels"), "2");
        // Decoded length: what a player hears.
        std::string secs = Shell(
            "ffprobe -v error -select_streams a:0 -show_entries "
            "packet=pts_time,duration_time -of csv=p=0 " +
            Quote(path) + " | tail -1");
        // The last packet's start plus its length is the end of the sound. If ffprobe prints
        // nothing usable, both stay zero and the check fails. The margin of 0.06 s covers padding
        // to whole frames: an MP3 frame of 1152 samples at 44100 Hz lasts about 0.026 s.
        double last = 0, dur = 0;
        std::sscanf(secs.c_str(), "%lf,%lf", &last, &dur);
        EXPECT_NEAR(last + dur, 1.0, 0.06) << secs;
    }
}
