#include "platform/dshow/ffmpeg/thread_budget.h"

#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <thread>

namespace dshow::ff {
namespace {

// What the decoder's frame threads may hold in pictures of their own (4:2:0 bytes): the
// whole share up to 2160p (where 4 threads decode no faster than the encoder takes the
// pictures, and 5 convert 9% faster), fewer above, but at least 4.
constexpr std::int64_t kDecoderReserveBytes = 64ll << 20;
constexpr int kMinDecoderThreads = 4;
constexpr int kMaxCodecThreads = 16;  // libavcodec's own cap on slice threads
constexpr int kMinConverterBandRows = 32;
constexpr int kMaxConverterBands = 8;
// Bands of an encoder's conversion: 8 took 7% more processor time than 4 and ran no faster.
constexpr int kMaxEncoderBands = 4;
constexpr int kEncoderBandRows = 16;  // a multiple of every chroma subsampling
// What the pictures of side-by-side key-frame intervals may hold at most.
constexpr std::size_t kLaneBytes = 384u << 20;

// The decoder's share of the cores. The encoder after it sets the pace: a third of the
// cores keeps the decoder ahead, and every frame thread fewer is a picture (and its
// references) fewer in memory. On two cores a second thread would only take turns with
// the encoder's; from three on two keep large pictures coming.
int DecoderShare(int cores) {
    return cores <= 2 ? 1 : std::clamp((cores + 2) / 3, 2, kMaxCodecThreads);
}

}  // namespace

int UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    int n = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
    if (n <= 0) n = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(n, 1, 64);
}

ThreadBudget::ThreadBudget(int cores) : cores_(std::clamp(cores, 1, 64)) {}

int ThreadBudget::DecoderThreads(int width, int height) const {
    const int share = DecoderShare(cores_);
    const std::int64_t picture = std::int64_t{std::max(width, 1)} * std::max(height, 1) * 3 / 2;
    const int fit = static_cast<int>(std::clamp<std::int64_t>(
        kDecoderReserveBytes / picture, kMinDecoderThreads, kMaxCodecThreads));
    return std::max(1, std::min(share, fit));
}

int ThreadBudget::ConverterBands(int height) const {
    const int bands =
        std::min(std::min(cores_, kMaxConverterBands), std::max(1, height / kMinConverterBandRows));
    return std::max(1, bands);
}

int ThreadBudget::FilterThreads() const {
    return std::min(cores_, kMaxConverterBands);
}

int ThreadBudget::EncoderThreads() const {
    // On many cores, the rest beside the decoder's share: more slices only take turns with
    // the decoder's threads, and each costs processor time and a little quality (on 15
    // cores 10 slices converted 720p to 2160p 3 to 8% faster than 15, with 5% less
    // time). On up to four cores the decoder leaves its share idle often enough that a
    // slice per core pays (2160p on 4 cores: 4.6 s with 4 slices, 5.0 s with 2); on two,
    // one slice beside the decoder's thread was as fast or faster at every size.
    const int threads =
        cores_ <= 2 ? 1 : std::max(std::min(cores_, 4), cores_ - DecoderShare(cores_));
    return std::min(threads, kMaxCodecThreads);
}

int ThreadBudget::EncoderSlices(int height) const {
    const int mbRows = (std::max(height, 1) + 15) / 16;
    return std::clamp(std::min(EncoderThreads(), (mbRows + 1) / 2), 1, kMaxCodecThreads);
}

int ThreadBudget::EncoderBands(int height) const {
    return std::clamp(height / kEncoderBandRows, 1, std::min(cores_, kMaxEncoderBands));
}

int ThreadBudget::EncoderLanes(std::size_t intervalBytes) const {
    if (intervalBytes == 0) return 1;
    // Slow encoders (Cinepak, Microsoft Video 1) leave the decoder idle: on two cores a
    // second lane takes the core it would have used.
    const int spare = cores_ <= 2 ? cores_ : cores_ - DecoderShare(cores_);
    return static_cast<int>(
        std::clamp<std::size_t>(kLaneBytes / intervalBytes, 1, static_cast<std::size_t>(spare)));
}

}  // namespace dshow::ff
