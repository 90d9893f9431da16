// Helpers for the sink-side engine tests: test pictures as DIB rows, tones, a scratch
// folder, a writer that runs an encoder into an AVI, and ffprobe/ffmpeg runs whose output
// the tests read.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/dshow/ffmpeg/audio_encoder.h"
#include "platform/dshow/ffmpeg/avi_writer.h"
#include "platform/dshow/ffmpeg/compressor_catalogue.h"
#include "platform/dshow/ffmpeg/video_encoder.h"
#include "tests/support/ffprobe.h"
#include "tests/support/test_folder.h"

namespace sinktest {

using namespace dshow::ff;

// The video compressor of the catalogue that encodes with `id`, or null.
inline const CompressorEntry* Video(AVCodecID id) {
    for (const CompressorEntry* e : AvailableVideoCompressors())
        if (e->codecId == id) return e;
    return nullptr;
}

inline std::string Shell(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

inline std::string Quote(const std::string& s) {
    return "'" + s + "'";
}

// ffprobe's value of one stream entry, e.g. Probe(path, "v:0", "codec_tag_string").
inline std::string Probe(const std::string& path, const std::string& stream,
                         const std::string& entry) {
    return ffprobe::Value(path, stream, "stream=" + entry);
}

inline int CountPackets(const std::string& path, const std::string& stream) {
    std::string s = ffprobe::Value(path, stream, "stream=nb_read_packets", {"-count_packets"});
    return s.empty() ? -1 : std::atoi(s.c_str());
}

// A scratch folder per test, removed afterwards.
using ScratchDir = support::TestFolder;

struct Rgb {
    uint8_t r, g, b;
};

// Four flat quadrants (top-left red, top-right green, bottom-left blue, bottom-right
// white) so that a flipped or channel-swapped picture shows at once, even after lossy
// coding. Written as bottom-up BGR24 DIB rows.
constexpr std::array<Rgb, 4> kQuadrants{
    {{220, 30, 30}, {30, 200, 40}, {30, 40, 210}, {235, 235, 235}}};

inline std::vector<uint8_t> QuadrantDib(int w, int h) {
    std::vector<uint8_t> dib(DibImageSize24(w, h), 0);
    const size_t stride = DibStride24(w);
    for (int y = 0; y < h; ++y) {  // y counts from the top
        uint8_t* row = dib.data() + static_cast<size_t>(h - 1 - y) * stride;
        for (int x = 0; x < w; ++x) {
            const Rgb& c = kQuadrants[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)];
            row[x * 3 + 0] = c.b;
            row[x * 3 + 1] = c.g;
            row[x * 3 + 2] = c.r;
        }
    }
    return dib;
}

// The first decoded frame of a file as top-down RGB24, via the ffmpeg tool.
inline std::vector<uint8_t> FirstFrameRgb(const std::string& path) {
    std::string s =
        Shell("ffmpeg -v error -i " + Quote(path) + " -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Interleaved s16 sine tone.
inline std::vector<int16_t> Tone(int rate, int channels, double seconds) {
    size_t frames = static_cast<size_t>(rate * seconds);
    std::vector<int16_t> pcm(frames * static_cast<size_t>(channels));
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            pcm[i * channels + c] = static_cast<int16_t>(
                8000 * std::sin(2 * M_PI * (440.0 + 110 * c) * static_cast<double>(i) / rate));
    return pcm;
}

inline HRESULT WriteAll(AviWriter& w, int index, std::vector<Packet>& packets) {
    for (Packet& p : packets) {
        HRESULT hr = w.WritePacket(index, std::move(p));
        if (FAILED(hr)) return hr;
    }
    packets.clear();
    return S_OK;
}

// Encodes `frames` quadrant frames with `entry` into a video-only AVI at `path`.
inline HRESULT EncodeVideoFile(const CompressorEntry& entry, int w, int h, int frames,
                               const std::string& path, std::unique_ptr<VideoEncoder>* keep) {
    std::unique_ptr<VideoEncoder> enc;
    HRESULT hr = VideoEncoder::Create(entry, VideoEncoderConfig{w, h, {25, 1}, 0}, &enc);
    if (FAILED(hr)) return hr;
    std::unique_ptr<AviWriter> writer;
    if (FAILED(hr = AviWriter::Create(path, &writer))) return hr;
    int index = -1;
    if (FAILED(hr = writer->AddStream(enc->Parameters(), enc->TimeBase(), &index))) return hr;
    if (FAILED(hr = writer->Begin())) return hr;
    std::vector<uint8_t> dib = QuadrantDib(w, h);
    std::vector<Packet> packets;
    for (int i = 0; i < frames; ++i) {
        if (FAILED(hr = enc->Encode(dib.data(), dib.size(), i, &packets))) return hr;
        if (FAILED(hr = WriteAll(*writer, index, packets))) return hr;
    }
    if (FAILED(hr = enc->Flush(&packets))) return hr;
    if (FAILED(hr = WriteAll(*writer, index, packets))) return hr;
    hr = writer->Finish();
    if (keep) *keep = std::move(enc);
    return hr;
}

inline HRESULT EncodeAudioFile(const CompressorEntry& entry, int rate, int channels, double seconds,
                               const std::string& path, std::unique_ptr<AudioEncoder>* keep) {
    std::unique_ptr<AudioEncoder> enc;
    HRESULT hr = AudioEncoder::Create(entry, AudioEncoderConfig{rate, channels}, &enc);
    if (FAILED(hr)) return hr;
    std::unique_ptr<AviWriter> writer;
    if (FAILED(hr = AviWriter::Create(path, &writer))) return hr;
    int index = -1;
    if (FAILED(hr = writer->AddStream(enc->Parameters(), enc->TimeBase(), &index))) return hr;
    if (FAILED(hr = writer->Begin())) return hr;
    std::vector<int16_t> pcm = Tone(rate, channels, seconds);
    std::vector<Packet> packets;
    // Uneven pieces, as a decoder hands them over.
    size_t frames = pcm.size() / channels, done = 0, piece = 777;
    while (done < frames) {
        size_t n = std::min(piece, frames - done);
        if (FAILED(hr = enc->Encode(pcm.data() + done * channels, n, &packets))) return hr;
        if (FAILED(hr = WriteAll(*writer, index, packets))) return hr;
        done += n;
        piece = piece * 3 % 4001 + 1;
    }
    if (FAILED(hr = enc->Flush(&packets))) return hr;
    if (FAILED(hr = WriteAll(*writer, index, packets))) return hr;
    hr = writer->Finish();
    if (keep) *keep = std::move(enc);
    return hr;
}

inline std::string FourccText(uint32_t f) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>((f >> (8 * i)) & 0xff);
    return s;
}

}  // namespace sinktest
