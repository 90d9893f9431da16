// Inner-stage benchmark of the video compressor: BGR24 DIB -> encoder pixel format on
// several cores, and that conversion plus MPEG-4 Part 2 encoding, at 1080p.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/dshow/ffmpeg/compressor_catalogue.h"
#include "platform/dshow/ffmpeg/video_encoder.h"

namespace {

using namespace dshow::ff;

const CompressorEntry* Find(AVCodecID id) {
    for (const CompressorEntry* e : AvailableVideoCompressors())
        if (e->codecId == id) return e;
    return nullptr;
}

std::vector<uint8_t> Picture(int w, int h, int t) {
    std::vector<uint8_t> dib(DibImageSize24(w, h));
    const size_t stride = DibStride24(w);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = dib.data() + y * stride + x * 3;
            p[0] = static_cast<uint8_t>(x + t);
            p[1] = static_cast<uint8_t>(y * 2 + t);
            p[2] = static_cast<uint8_t>((x ^ y) + t);
        }
    return dib;
}

// One frame per iteration through the whole compressor: padding check, banded colour
// conversion, encoding. Raw pass-through is the floor (a copy of the DIB).
void Encode1080p(benchmark::State& state, AVCodecID id) {
    const CompressorEntry* e = Find(id);
    if (!e) {
        state.SkipWithError("encoder missing");
        return;
    }
    std::unique_ptr<VideoEncoder> enc;
    VideoEncoderConfig cfg{1920, 1080, {25, 1}, static_cast<int>(state.range(0))};
    if (VideoEncoder::Create(*e, cfg, &enc) != S_OK) {
        state.SkipWithError("create failed");
        return;
    }
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 8; ++i) frames.push_back(Picture(1920, 1080, i * 3));
    std::vector<Packet> packets;
    int64_t index = 0;
    for (auto _ : state) {
        const auto& f = frames[index % frames.size()];
        enc->Encode(f.data(), f.size(), index++, &packets);
        packets.clear();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Mpeg4Encode1080p(benchmark::State& s) {
    Encode1080p(s, AV_CODEC_ID_MPEG4);
}
void BM_RawPassThrough1080p(benchmark::State& s) {
    Encode1080p(s, AV_CODEC_ID_RAWVIDEO);
}

}  // namespace

// Argument: conversion worker threads (1 = single core).
BENCHMARK(BM_Mpeg4Encode1080p)
    ->Arg(1)
    ->Arg(4)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RawPassThrough1080p)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
