// The framework's own filter graph and capture graph builder, each wrapped so that a test
// can make the calls the real ones never fail fail, one at a time or together. Every
// other call goes to the real object, so the conversion still reads, converts and writes
// for real. The wrappers count how many of them are alive, and the graph's wrapper keeps
// what the real graph answered to its last release, so a test sees whether the build or
// the run dropped every reference it took.
#pragma once

#include <atomic>
#include <functional>
#include <optional>

#include "platform/dshow/dshow.h"

namespace faults {

// The calls that can be made to fail (or, for the duration, to give nothing).
enum Fault : unsigned {
    kZeroDuration = 1u << 0,       // GetDuration succeeds and gives 0
    kNoDuration = 1u << 1,         // GetDuration fails
    kSyncSource = 1u << 2,         // SetSyncSource fails
    kCapabilities = 1u << 3,       // GetCapabilities fails
    kInterleavingMode = 1u << 4,   // the multiplexer's put_Mode fails
    kInterleavingTimes = 1u << 5,  // the multiplexer's put_Interleaving fails
    kRun = 1u << 6,                // IMediaControl::Run fails, nothing starts
};

// What one conversion meets. The hooks run on the caller's thread, inside the call.
struct Plan {
    unsigned faults = 0;
    std::function<void()> atRun;   // IMediaControl::Run: the build has handed over
    std::function<void()> atWait;  // every WaitForCompletion of the run loop
    std::function<void()> atStop;  // IMediaControl::Stop: the run loop has ended

    // The last position the real graph gave (GetCurrentPosition), and the duration it
    // gave (GetDuration) before any fault was applied.
    std::optional<LONGLONG> position;
    std::optional<LONGLONG> duration;
    // Wrappers (graph, capture graph builder, multiplexer) alive.
    std::atomic<int> alive{0};
    // The real graph's count after the graph wrapper's last release of it: 0 when
    // nothing else held it.
    std::optional<ULONG> realGraphLeft;
};

// Puts the wrappers in the class table under CLSID_FilterGraph and
// CLSID_CaptureGraphBuilder for its lifetime, then the framework's own classes back.
// `plan` must outlive every object made meanwhile.
class WrappedFramework {
  public:
    explicit WrappedFramework(Plan& plan);
    ~WrappedFramework();
    WrappedFramework(const WrappedFramework&) = delete;
    WrappedFramework& operator=(const WrappedFramework&) = delete;
};

}  // namespace faults
