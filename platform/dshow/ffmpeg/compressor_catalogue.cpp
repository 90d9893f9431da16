// The fixed tables of video and audio compressors and the scan that keeps the ones the
// linked libavcodec can really encode with.
#include "platform/dshow/ffmpeg/compressor_catalogue.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <array>

namespace dshow::ff {
namespace {

// Our own class ids: one fixed base, the first word numbers the compressor. They stay
// the same from build to build, whatever encoders a build has.
constexpr CLSID CompressorClsid(DWORD n) {
    return CLSID{0x65bb1a00u + n, 0xbda6, 0x40e6, {0xbb, 0x4b, 0xee, 0xd5, 0xb2, 0x08, 0x0a, 0x89}};
}

constexpr AudioSettings kNoAudio{AV_SAMPLE_FMT_NONE, {}, 0, 0, 0, ""};
constexpr VideoSettings kNoVideo{AV_PIX_FMT_NONE, 1, 1, SizePolicy::Any, 0, 0, 0, 0, ""};

constexpr std::array<int, 6> kMp2Rates{48000, 44100, 32000, 24000, 22050, 16000};
constexpr std::array<int, 9> kMp3Rates{48000, 44100, 32000, 24000, 22050,
                                       16000, 12000, 11025, 8000};
constexpr std::array<int, 3> kAc3Rates{48000, 44100, 32000};

// Bit rates are those of a 1920x1080 25 fps picture; the encoder engine scales them by
// picture area so that small sources do not get a needlessly large file.
const std::array<CompressorEntry, 11> kVideo{{
    {CompressorKind::Video,
     "Motion JPEG",
     CompressorClsid(0x10),
     "mjpeg",
     AV_CODEC_ID_MJPEG,
     MakeFourcc('M', 'J', 'P', 'G'),
     0,
     {AV_PIX_FMT_YUVJ420P, 2, 2, SizePolicy::Any, 0, 3, 0, 0, ""},
     kNoAudio},
    // Tagged XVID and without B-frames: VfW decoders on Windows read it without packed
    // bitstream hacks, and every frame has its own chunk.
    {CompressorKind::Video,
     "MPEG-4 Part 2 (XviD)",
     CompressorClsid(0x11),
     "mpeg4",
     AV_CODEC_ID_MPEG4,
     MakeFourcc('X', 'V', 'I', 'D'),
     0,
     {AV_PIX_FMT_YUV420P, 2, 2, SizePolicy::Any, 8'000'000, 0, 250, 0, "bf=0"},
     kNoAudio},
    {CompressorKind::Video,
     "Microsoft MPEG-4 Video Codec V3",
     CompressorClsid(0x12),
     "msmpeg4",
     AV_CODEC_ID_MSMPEG4V3,
     MakeFourcc('M', 'P', '4', '3'),
     0,
     {AV_PIX_FMT_YUV420P, 2, 2, SizePolicy::Any, 8'000'000, 0, 250, 1, ""},
     kNoAudio},
    {CompressorKind::Video,
     "Microsoft MPEG-4 Video Codec V2",
     CompressorClsid(0x13),
     "msmpeg4v2",
     AV_CODEC_ID_MSMPEG4V2,
     MakeFourcc('M', 'P', '4', '2'),
     0,
     {AV_PIX_FMT_YUV420P, 2, 2, SizePolicy::Any, 8'000'000, 0, 250, 1, ""},
     kNoAudio},
    {CompressorKind::Video,
     "HuffYUV",
     CompressorClsid(0x14),
     "huffyuv",
     AV_CODEC_ID_HUFFYUV,
     MakeFourcc('H', 'F', 'Y', 'U'),
     0,
     {AV_PIX_FMT_YUV422P, 2, 1, SizePolicy::Any, 0, 0, 0, 0, ""},
     kNoAudio},
    // Level 3 is what lets FFV1 cut a frame into slices that code in parallel.
    {CompressorKind::Video,
     "FFV1",
     CompressorClsid(0x15),
     "ffv1",
     AV_CODEC_ID_FFV1,
     MakeFourcc('F', 'F', 'V', '1'),
     0,
     {AV_PIX_FMT_YUV420P, 2, 2, SizePolicy::Any, 0, 0, 1, 0, "level=3:slices=16"},
     kNoAudio},
    {CompressorKind::Video,
     "DV Video",
     CompressorClsid(0x16),
     "dvvideo",
     AV_CODEC_ID_DVVIDEO,
     MakeFourcc('d', 'v', 's', 'd'),
     0,
     {AV_PIX_FMT_YUV420P, 1, 1, SizePolicy::FixedDv, 0, 0, 0, 0, ""},
     kNoAudio},
    // The encoder's search over strip counts and its extra codebook passes cost several
    // times the rest for a few per cent of size; one strip and no extra passes.
    {CompressorKind::Video,
     "Cinepak Codec by Radius",
     CompressorClsid(0x17),
     "cinepak",
     AV_CODEC_ID_CINEPAK,
     MakeFourcc('c', 'v', 'i', 'd'),
     0,
     {AV_PIX_FMT_RGB24, 4, 4, SizePolicy::Any, 0, 0, 12, 1,
      "max_extra_cb_iterations=0:skip_empty_cb=1:max_strips=1"},
     kNoAudio},
    {CompressorKind::Video,
     "Microsoft Video 1",
     CompressorClsid(0x18),
     "msvideo1",
     AV_CODEC_ID_MSVIDEO1,
     MakeFourcc('C', 'R', 'A', 'M'),
     0,
     {AV_PIX_FMT_RGB555LE, 4, 4, SizePolicy::Any, 0, 0, 30, 1, ""},
     kNoAudio},
    // Raw frames are the DIB rows as they come: no encoder, no conversion.
    {CompressorKind::Video,
     "Uncompressed RGB24",
     CompressorClsid(0x19),
     nullptr,
     AV_CODEC_ID_RAWVIDEO,
     0,
     0,
     {AV_PIX_FMT_BGR24, 1, 1, SizePolicy::Any, 0, 0, 1, 1, ""},
     kNoAudio},
    // No B-frames: AVI carries no presentation times, so frames go out in display order.
    {CompressorKind::Video,
     "H.264 (x264)",
     CompressorClsid(0x1a),
     "libx264",
     AV_CODEC_ID_H264,
     MakeFourcc('H', '2', '6', '4'),
     0,
     {AV_PIX_FMT_YUV420P, 2, 2, SizePolicy::Any, 0, 0, 250, 0, "preset=fast:crf=23:bf=0"},
     kNoAudio},
}};

const std::array<CompressorEntry, 8> kAudio{{
    {CompressorKind::Audio,
     "PCM",
     CompressorClsid(0x20),
     "pcm_s16le",
     AV_CODEC_ID_PCM_S16LE,
     0,
     0x0001,
     kNoVideo,
     {AV_SAMPLE_FMT_S16, {}, 2, 0, 2048, ""}},
    {CompressorKind::Audio,
     "MPEG Layer-2",
     CompressorClsid(0x21),
     "mp2",
     AV_CODEC_ID_MP2,
     0,
     0x0050,
     kNoVideo,
     {AV_SAMPLE_FMT_S16, kMp2Rates, 2, 192'000, 0, ""}},
    // Constant bit rate: players that seek by byte offset in AVI need it.
    {CompressorKind::Audio,
     "MPEG Layer-3",
     CompressorClsid(0x22),
     "libmp3lame",
     AV_CODEC_ID_MP3,
     0,
     0x0055,
     kNoVideo,
     {AV_SAMPLE_FMT_S16P, kMp3Rates, 2, 128'000, 0, ""}},
    {CompressorKind::Audio,
     "AC-3",
     CompressorClsid(0x23),
     "ac3",
     AV_CODEC_ID_AC3,
     0,
     0x2000,
     kNoVideo,
     {AV_SAMPLE_FMT_FLTP, kAc3Rates, 6, 192'000, 0, ""}},
    {CompressorKind::Audio,
     "IMA ADPCM",
     CompressorClsid(0x24),
     "adpcm_ima_wav",
     AV_CODEC_ID_ADPCM_IMA_WAV,
     0,
     0x0011,
     kNoVideo,
     {AV_SAMPLE_FMT_S16P, {}, 2, 0, 0, ""}},
    {CompressorKind::Audio,
     "Microsoft ADPCM",
     CompressorClsid(0x25),
     "adpcm_ms",
     AV_CODEC_ID_ADPCM_MS,
     0,
     0x0002,
     kNoVideo,
     {AV_SAMPLE_FMT_S16, {}, 2, 0, 0, ""}},
    {CompressorKind::Audio,
     "CCITT A-Law",
     CompressorClsid(0x26),
     "pcm_alaw",
     AV_CODEC_ID_PCM_ALAW,
     0,
     0x0006,
     kNoVideo,
     {AV_SAMPLE_FMT_S16, {}, 2, 0, 2048, ""}},
    {CompressorKind::Audio,
     "CCITT u-Law",
     CompressorClsid(0x27),
     "pcm_mulaw",
     AV_CODEC_ID_PCM_MULAW,
     0,
     0x0007,
     kNoVideo,
     {AV_SAMPLE_FMT_S16, {}, 2, 0, 2048, ""}},
}};

template <size_t N>
std::vector<const CompressorEntry*> Present(const std::array<CompressorEntry, N>& table) {
    std::vector<const CompressorEntry*> out;
    for (const CompressorEntry& e : table) {
        if (e.encoderName == nullptr || avcodec_find_encoder_by_name(e.encoderName) != nullptr)
            out.push_back(&e);
    }
    return out;
}

}  // namespace

const std::vector<const CompressorEntry*>& AvailableVideoCompressors() {
    static const std::vector<const CompressorEntry*> list = Present(kVideo);
    return list;
}

const std::vector<const CompressorEntry*>& AvailableAudioCompressors() {
    static const std::vector<const CompressorEntry*> list = Present(kAudio);
    return list;
}

std::span<const CompressorEntry> AllVideoCompressors() {
    return kVideo;
}
std::span<const CompressorEntry> AllAudioCompressors() {
    return kAudio;
}

const CompressorEntry* FindCompressor(const CLSID& clsid) {
    for (const auto* list : {&AvailableVideoCompressors(), &AvailableAudioCompressors()}) {
        for (const CompressorEntry* e : *list)
            if (e->clsid == clsid) return e;
    }
    return nullptr;
}

}  // namespace dshow::ff
