// A harness for the streaming core: a test source that produces small samples on a
// thread of its own and a test stage that takes them (on its queued pin's worker or on
// the sender's thread), passes them on when its output is connected, and fails or holds
// where a plan says. Both are real filters of the framework (BaseFilter, real pins and
// queues) in a real FilterGraph; only what they carry is made up.
//
// A hold waits on a gate until the test opens it or the run stops (the filter's
// SignalStop opens it, as a real filter abandons its work on a stop), so a test can
// stop a run while a thread sits at a known place.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dshow/base_filter.h"
#include "platform/dshow/filter_graph.h"
#include "tests/support/thread_count.h"

namespace streaming_harness {

// The failure a stage's plan makes it report.
inline constexpr HRESULT kStageFailure = static_cast<HRESULT>(0x8004ABCDu);

// Counts and holds, shared by a filter's threads and the test, with waits on them.
class Watch {
  public:
    // Waits until `pred` holds; it is checked after every change (so it reads what the
    // changes write: atomics).
    void WaitUntil(const std::function<bool()>& pred);
    // Records a change (under the watch's lock) and wakes the waiters.
    void Change(const std::function<void()>& change);
    // Waits until the gate is opened or `stopping` is set (by SignalStop, through Wake).
    void Hold(const std::atomic<bool>& stopping);
    void OpenGate();
    void Wake();
    int Holding();
    // Waits until `n` threads sit in Hold.
    void WaitForHolding(int n);

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool gateOpen_ = false;
    int holding_ = 0;
};

struct SourcePlan {
    int outputs = 1;
    int samples = 5;          // per output, before the end of stream
    std::size_t bytes = 64;   // payload of each sample
    int holdBefore = -1;      // waits on the gate before producing this sample
    bool endOfStream = true;  // whether the source ends its streams at all
};

class TestSource : public dshow::BaseFilter {
  public:
    explicit TestSource(SourcePlan plan);
    ~TestSource() override;

    std::vector<dshow::MediaType> OutputTypes(dshow::OutputPin*) override;
    HRESULT Prepare() override;
    HRESULT StartStreaming() override;
    void SignalStop() override;
    void JoinStop() override;

    Watch watch;
    // Of the current run.
    std::atomic<int> delivered{0};  // data samples accepted downstream, over all outputs
    // Deliveries refused, by what the push told: the stage ended, the run stops, a
    // stage failed.
    std::atomic<int> ended{0};
    std::atomic<int> stopping{0};
    std::atomic<int> failed{0};
    std::atomic<bool> finished{false};  // the producing thread has left its loop

  private:
    void Loop();
    SourcePlan plan_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
};

struct StagePlan {
    bool queued = true;
    std::size_t maxCount = 2;  // samples the queued pin holds
    int failAt = -1;           // Process fails on this data sample (0-based)
    bool throws = false;       // ... by throwing std::bad_alloc, not returning kStageFailure
    int endAt = -1;            // Process wants no more from this data sample on
    int holdAt = -1;           // Process waits on the gate at this data sample
    bool output = false;       // has an output pin that passes the samples on
    // Whether its destructor ends its threads, as every filter with threads must.
    bool stopsItsThreads = true;
};

class TestStage : public dshow::BaseFilter {
  public:
    explicit TestStage(StagePlan plan);
    ~TestStage() override;

    HRESULT CheckInputType(dshow::InputPin*, const AM_MEDIA_TYPE& mt) override;
    std::vector<dshow::MediaType> OutputTypes(dshow::OutputPin*) override;
    HRESULT Prepare() override;
    HRESULT Process(dshow::InputPin*, dshow::SamplePtr s) override;
    void SignalStop() override;

    Watch watch;
    // Of the current run.
    std::atomic<int> received{0};         // data samples taken (the failing one too)
    std::atomic<int> ends{0};             // ends of stream taken
    std::atomic<bool> outOfOrder{false};  // a sample came with another start than its turn
    const dshow::SampleQueue& InputQueue() const { return InputAt(0)->Queue(); }

  private:
    StagePlan plan_;
    dshow::OutputPin* output_ = nullptr;
    std::atomic<bool> stopping_{false};
};

// A graph of one test source whose output k feeds a chain of stages, branches[k].
struct Rig {
    Rig(SourcePlan source, std::vector<std::vector<StagePlan>> branches);
    ~Rig();
    // The last stage of branch k: the branch's sink.
    TestStage& Sink(std::size_t k) { return *stages[k].back(); }

    com::Ptr<dshow::FilterGraph> graph;
    com::Ptr<TestSource> source;
    std::vector<std::vector<com::Ptr<TestStage>>> stages;
};

// Waits until the process is back to `threads` threads; false if it never is (a thread
// left behind). A thread just joined can stay listed for a moment, so this waits for it.
bool BackToThreads(int threads);

}  // namespace streaming_harness
