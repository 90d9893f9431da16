// The compressor catalogue: every video and audio encoder the converter offers, in the
// fixed order the compressor categories list them, with the settings each one uses.
//
// Ownership: entries are static, immutable and live for the whole process; callers keep
// plain pointers to them. Any thread may call these functions (the availability scan is
// done once, thread-safely, on first use).
//
// Order: the tables put the encoders that every libavcodec build has first, so that the
// positions users remember stay stable. Video position 1 is MPEG-4 Part 2 and audio
// position 2 is MPEG Layer-3 whenever those encoders are present: a user without saved
// settings then gets a widely playable AVI.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/pixfmt.h>
#include <libavutil/samplefmt.h>
}

#include "platform/win32/types.h"

namespace dshow::ff {

enum class CompressorKind { Video, Audio };

// How a video encoder copes with a frame size that is not a multiple of what it needs.
enum class SizePolicy {
    Any,      // any size; odd sizes are padded to the alignment by repeating the edge
    FixedDv,  // only the DV frame sizes (720x576, 720x480); anything else is refused
};

struct VideoSettings {
    AVPixelFormat pixelFormat;  // what the encoder is fed; AV_PIX_FMT_BGR24 for raw
    int alignWidth;             // frame width is padded up to a multiple of this
    int alignHeight;            // frame height likewise
    SizePolicy sizePolicy;
    int64_t bitRate;      // bits per second for 1080p-class frames, scaled by area; 0 = q
    int quality;          // fixed quantiser (qscale) when bitRate is 0; 0 = encoder default
    int gopSize;          // key frame interval in frames; 0 = encoder default
    int threads;          // encoder threads; 0 = one per usable core
    const char* options;  // extra AVOptions "key=value:key=value", may be empty
};

struct AudioSettings {
    AVSampleFormat sampleFormat;       // what the encoder is fed
    std::span<const int> sampleRates;  // accepted rates, empty = any
    int maxChannels;                   // more source channels are downmixed
    int64_t bitRateStereo;             // bits per second for two channels, 0 = n/a
    int frameSamples;                  // samples per packet when the encoder has no
                                       // frame size of its own (PCM family)
    const char* options;               // extra AVOptions, may be empty
};

struct CompressorEntry {
    CompressorKind kind;
    const char* friendlyName;  // ASCII text shown in the compressor lists
    CLSID clsid;               // our own fixed class id for this compressor filter
    const char* encoderName;   // avcodec_find_encoder_by_name; nullptr = no encoder (raw)
    AVCodecID codecId;
    uint32_t fourcc;      // video: AVI FourCC / biCompression (0 = BI_RGB); audio: 0
    uint16_t waveTag;     // audio: WAVEFORMATEX wFormatTag; video: 0
    VideoSettings video;  // meaningful for video entries
    AudioSettings audio;  // meaningful for audio entries
};

// The entries whose encoders the linked libavcodec has, in catalogue order. The vector
// is built once; position n of the list is the device at position n of the category.
const std::vector<const CompressorEntry*>& AvailableVideoCompressors();
const std::vector<const CompressorEntry*>& AvailableAudioCompressors();

// The full fixed tables, including entries whose encoder is missing in this build.
std::span<const CompressorEntry> AllVideoCompressors();
std::span<const CompressorEntry> AllAudioCompressors();

// The available entry with this class id, or nullptr.
const CompressorEntry* FindCompressor(const CLSID& clsid);

// FourCC from four characters, as AVI stores it (first character in the low byte).
constexpr uint32_t MakeFourcc(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

}  // namespace dshow::ff
