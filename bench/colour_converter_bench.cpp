// Speed of the colour converter: a 1080p yuv420p frame to a bottom-up BGR24 DIB, on one
// thread and on bands over several.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/dshow/ffmpeg/colour_converter.h"

namespace {

void BM_Yuv420pToDib1080p(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    dshow::ff::Frame f = dshow::ff::MakeFrame();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = 1920;
    f->height = 1080;
    av_frame_get_buffer(f.get(), 0);
    for (int p = 0; p < 3; ++p) {
        const int h = p ? 540 : 1080;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < f->linesize[p]; ++x)
                f->data[p][y * f->linesize[p] + x] = (x * 7 + y * 3) & 0xff;
        }
    }
    dshow::ff::ColourConverter cc(1920, 1080, threads);
    std::vector<std::uint8_t> dib(cc.ImageSize());
    for (auto _ : state) {
        cc.Convert(f.get(), dib.data(), dib.size());
        benchmark::DoNotOptimize(dib.data());
    }
    state.counters["threads"] = cc.Threads();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Yuv420pToDib1080p)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
