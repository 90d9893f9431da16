// Linked into every test that runs under ThreadSanitizer: leaves out the races that lie
// wholly inside FFmpeg, and only those.
//
// FFmpeg is not built with the sanitizer. What the sanitizer sees of it are the C
// library calls FFmpeg makes (malloc, free, memcpy, memset: intercepted), never its own
// loads, stores and atomics. So when FFmpeg's threads hand a picture, a buffer or a
// context to each other or to the caller through those atomics, the hand-off is
// invisible, and two of FFmpeg's calls on the same memory look unordered. A suppression
// file cannot say "both sides are FFmpeg's": a `race:` line matches any frame of any
// stack of a report (the memory's allocation, the threads' creation), so a line naming
// FFmpeg also drops our own thread racing FFmpeg on a picture it allocated; and a
// `race_top:` line sees only the top frame, which for FFmpeg's accesses is always the
// interceptor (memcpy, free), never FFmpeg. This hook looks at both accesses of a
// race and drops the report only when
//   - both are made by FFmpeg's code (the first frame outside the sanitizer is in one
//     of FFmpeg's libraries), or
//   - one of them is FFmpeg allocating the memory: what one of its threads made, handed
//     over through its own atomics, before any thread of ours could see it, or
//   - one of them is FFmpeg freeing it: a reference-counted buffer goes on whichever
//     thread drops the last reference, after every other holder has dropped its own
//     through FFmpeg's atomics (our thread read a plane of its picture, then let the
//     picture go; the encoder's thread, done with it a moment later, frees the plane).
//     Memory used after its free is what AddressSanitizer and memcheck find.
// A race with an access of our own code on each side, or ours against FFmpeg reading
// or writing (our thread writing a plane that FFmpeg copies), is reported.
#include <dlfcn.h>

#include <cstring>
#include <initializer_list>

extern "C" {
int __tsan_get_report_data(void* report, const char** description, int* count, int* stackCount,
                           int* mopCount, int* locCount, int* mutexCount, int* threadCount,
                           int* uniqueTidCount, void** sleepTrace, unsigned long traceSize);
int __tsan_get_report_mop(void* report, unsigned long index, int* tid, void** address, int* size,
                          int* write, int* atomic, void** trace, unsigned long traceSize);
}

namespace __tsan {
struct ReportDesc;
bool OnReport(const ReportDesc* report, bool suppressed);
}  // namespace __tsan

namespace {

bool IsFfmpeg(const char* module) {
    for (const char* lib : {"/libavcodec.so", "/libavformat.so", "/libavutil.so", "/libswscale.so",
                            "/libswresample.so", "/libavfilter.so"})
        if (std::strstr(module, lib)) return true;
    return false;
}

bool IsAllocation(const char* symbol) {
    if (!symbol) return false;
    for (const char* name : {"malloc", "calloc", "realloc", "memalign", "aligned_alloc"})
        if (std::strstr(symbol, name)) return true;
    return false;
}

bool IsRelease(const char* symbol) {
    return symbol &&
           (std::strcmp(symbol, "free") == 0 || std::strstr(symbol, "__interceptor_free"));
}

// FFmpeg's calls that let go of a reference and free what nobody holds any more: the
// report of their free shows them at the top when the interceptor's own frame is left out.
bool IsFfmpegRelease(const char* symbol) {
    if (!symbol) return false;
    for (const char* name : {"av_buffer_unref", "av_free", "av_freep", "av_frame_unref",
                             "av_frame_free", "av_packet_unref", "av_packet_free"})
        if (std::strcmp(symbol, name) == 0) return true;
    return false;
}

enum class Maker { Ours, Ffmpeg, FfmpegAllocation, FfmpegRelease };

// Who made an access, from its stack (innermost frame first).
Maker MakerOf(void* const* trace, int frames) {
    bool allocation = false, release = false;
    for (int i = 0; i < frames && trace[i]; ++i) {
        Dl_info info{};
        if (!dladdr(trace[i], &info) || !info.dli_fname) return Maker::Ours;
        if (std::strstr(info.dli_fname, "/libtsan.so")) {
            allocation = allocation || IsAllocation(info.dli_sname);
            release = release || IsRelease(info.dli_sname);
            continue;
        }
        if (!IsFfmpeg(info.dli_fname)) return Maker::Ours;
        if (allocation) return Maker::FfmpegAllocation;
        return release || IsFfmpegRelease(info.dli_sname) ? Maker::FfmpegRelease : Maker::Ffmpeg;
    }
    return Maker::Ours;
}

}  // namespace

namespace __tsan {

bool OnReport(const ReportDesc* report, bool suppressed) {
    if (suppressed) return true;
    void* r = const_cast<ReportDesc*>(report);
    const char* description = nullptr;
    int count = 0, stacks = 0, mops = 0, locs = 0, mutexes = 0, threads = 0, tids = 0;
    void* sleep[1] = {};
    if (!__tsan_get_report_data(r, &description, &count, &stacks, &mops, &locs, &mutexes, &threads,
                                &tids, sleep, 1) ||
        !description || std::strcmp(description, "data-race") != 0 || mops != 2)
        return false;
    Maker makers[2];
    for (int m = 0; m < 2; ++m) {
        constexpr int kFrames = 64;
        void* trace[kFrames] = {};
        int tid = 0, size = 0, write = 0, atomic = 0;
        void* address = nullptr;
        if (!__tsan_get_report_mop(r, static_cast<unsigned long>(m), &tid, &address, &size, &write,
                                   &atomic, trace, kFrames))
            return false;
        makers[m] = MakerOf(trace, kFrames);
    }
    const bool bothFfmpeg = makers[0] != Maker::Ours && makers[1] != Maker::Ours;
    const bool bornInFfmpeg =
        makers[0] == Maker::FfmpegAllocation || makers[1] == Maker::FfmpegAllocation;
    const bool freedByFfmpeg =
        makers[0] == Maker::FfmpegRelease || makers[1] == Maker::FfmpegRelease;
    return bothFfmpeg || bornInFfmpeg || freedByFfmpeg;
}

}  // namespace __tsan
