// The colour converter's bands on its own worker pool against libswscale's own slice
// threads (the "threads" option with sws_scale_frame), converting a decoded yuv420p
// picture to bottom-up BGR24 DIB rows at 720p and 1080p, on the same number of threads.
// Both sides do the same work: the same scaler flags, the same colour details, the same
// flip into DIB rows.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/opt.h>
}

#include "platform/dshow/ffmpeg/colour_converter.h"

namespace {

using namespace dshow::ff;

Frame Picture(int w, int h) {
    Frame f = MakeFrame();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = w;
    f->height = h;
    av_frame_get_buffer(f.get(), 0);
    for (int p = 0; p < 3; ++p) {
        const int rows = p ? h / 2 : h;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < f->linesize[p]; ++x)
                f->data[p][y * f->linesize[p] + x] =
                    static_cast<std::uint8_t>((x * 7 + y * 3) & 0xff);
    }
    return f;
}

void BM_BandPool(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const int threads = static_cast<int>(state.range(2));
    Frame f = Picture(w, h);
    ColourConverter cc(w, h, threads);
    std::vector<std::uint8_t> dib(cc.ImageSize());
    for (auto _ : state) {
        cc.Convert(f.get(), dib.data(), dib.size());
        benchmark::DoNotOptimize(dib.data());
    }
    state.counters["threads"] = cc.Threads();
}

void NoFree(void*, std::uint8_t*) {}

void BM_SwsThreads(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const int threads = static_cast<int>(state.range(2));
    Frame f = Picture(w, h);
    Sws s(sws_alloc_context());
    av_opt_set_int(s.get(), "srcw", w, 0);
    av_opt_set_int(s.get(), "srch", h, 0);
    av_opt_set_int(s.get(), "src_format", AV_PIX_FMT_YUV420P, 0);
    av_opt_set_int(s.get(), "dstw", w, 0);
    av_opt_set_int(s.get(), "dsth", h, 0);
    av_opt_set_int(s.get(), "dst_format", AV_PIX_FMT_BGR24, 0);
    av_opt_set_int(s.get(), "sws_flags", SWS_BICUBIC, 0);
    av_opt_set_int(s.get(), "threads", threads, 0);
    if (sws_init_context(s.get(), nullptr, nullptr) < 0) {
        state.SkipWithError("sws_init_context");
        return;
    }
    SwsRows rows;
    const int stride = static_cast<int>(DibStride24(w));
    rows.Reserve(stride, h);
    // The rows are handed over as a frame whose buffer libswscale must not replace.
    Frame out = MakeFrame();
    out->format = AV_PIX_FMT_BGR24;
    out->width = w;
    out->height = h;
    out->buf[0] = av_buffer_create(rows.data(), static_cast<std::size_t>(rows.stride()) * h, NoFree,
                                   nullptr, 0);
    out->data[0] = rows.data();
    out->linesize[0] = rows.stride();
    std::vector<std::uint8_t> dib(DibImageSize24(w, h));
    const std::size_t pixels = static_cast<std::size_t>(w) * 3;
    for (auto _ : state) {
        // As the converter does, the frame's colour details are set for each frame.
        sws_setColorspaceDetails(s.get(), sws_getCoefficients(SWS_CS_DEFAULT), 0,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        if (sws_scale_frame(s.get(), out.get(), f.get()) < 0) {
            state.SkipWithError("sws_scale_frame");
            return;
        }
        for (int y = 0; y < h; ++y) {
            std::uint8_t* row = dib.data() + static_cast<std::size_t>(h - 1 - y) * stride;
            std::memcpy(row, rows.Row(y), pixels);
            std::memset(row + pixels, 0, stride - pixels);
        }
        benchmark::DoNotOptimize(dib.data());
    }
    state.counters["threads"] = threads;
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (const auto& size : {std::pair{1280, 720}, std::pair{1920, 1080}})
        for (int threads : {1, 4, 8}) b->Args({size.first, size.second, threads});
    b->ArgNames({"w", "h", "threads"})->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_BandPool)->Apply(Sizes);
BENCHMARK(BM_SwsThreads)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
