// The streaming core under the harness: a test source and test stages in a real filter
// graph, run to their end (completion, an error anywhere in a chain, several sinks, end
// of stream with and without data), run again after a stop, and stopped in every way
// (a producer blocked on a full queue, a consumer waiting on an empty one, a stage held
// on its sender's thread, a waiter without a time limit, the graph released while it
// runs). Every run ends with the process back to the threads it had before.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <optional>
#include <string>

#include "streaming_harness.h"

namespace {

using namespace streaming_harness;

StagePlan Queued(int failAt = -1, bool output = false) {
    StagePlan p;
    p.failAt = failAt;
    p.output = output;
    return p;
}
StagePlan EndsAt(int endAt, bool queued = true) {
    StagePlan p = Queued();
    p.endAt = endAt;
    p.queued = queued;
    return p;
}
StagePlan OnSendersThread(int failAt = -1, bool output = false) {
    StagePlan p = Queued(failAt, output);
    p.queued = false;
    return p;
}
// A stage whose processing runs out of memory (throws std::bad_alloc) at sample `at`.
StagePlan OutOfMemory(StagePlan p, int at) {
    p.failAt = at;
    p.throws = true;
    return p;
}
SourcePlan Source(int samples, int outputs = 1) {
    SourcePlan p;
    p.samples = samples;
    p.outputs = outputs;
    return p;
}

struct EndCase {
    const char* name;
    SourcePlan source;
    std::vector<std::vector<StagePlan>> branches;
    LONG event;                 // EC_COMPLETE or EC_ERRORABORT
    std::vector<int> received;  // by each branch's sink
    std::vector<int> ends;      // ends of stream each branch's sink took
    // What the source's refused pushes were told (Taken: none was refused).
    dshow::Push refusal = dshow::Push::Taken;
    HRESULT status = kStageFailure;  // an abort's
};

const EndCase kEndCases[] = {
    {"data, then the end of stream", Source(5), {{Queued()}}, EC_COMPLETE, {5}, {1}},
    {"the end of stream without data", Source(0), {{Queued()}}, EC_COMPLETE, {0}, {1}},
    {"a sink on its sender's thread", Source(5), {{OnSendersThread()}}, EC_COMPLETE, {5}, {1}},
    {"a chain of queued stages",
     Source(40),
     {{Queued(-1, true), Queued(-1, true), Queued()}},
     EC_COMPLETE,
     {40},
     {1}},
    {"completion counted over several sinks",
     Source(7, 3),
     {{Queued()}, {OnSendersThread()}, {Queued(-1, true), Queued()}},
     EC_COMPLETE,
     {7, 7, 7},
     {1, 1, 1}},
    {"an error in the middle of a chain",
     Source(50),
     {{Queued(2, true), OnSendersThread()}},
     EC_ERRORABORT,
     {2},
     {0},
     dshow::Push::Failed},
    {"an error in the sink",
     Source(50),
     {{OnSendersThread(0)}},
     EC_ERRORABORT,
     {1},
     {0},
     dshow::Push::Failed},
    {"an error in one of several sinks",
     Source(20, 2),
     {{OnSendersThread(1)}, {Queued()}},
     EC_ERRORABORT,
     {2, 20},
     {0, 1},
     dshow::Push::Failed},
    // A stage that wants no more ends its branch: the source stops feeding it, the
    // other branches go on, and the run completes.
    {"a sink that wants no more, beside another",
     Source(20, 2),
     {{EndsAt(3)}, {Queued()}},
     EC_COMPLETE,
     {4, 20},
     {0, 1},
     dshow::Push::Ended},
    {"a sink on its sender's thread that wants no more, after a stage",
     Source(20),
     {{Queued(-1, true), EndsAt(3, false)}},
     EC_COMPLETE,
     {4},
     {0},
     dshow::Push::Ended},
    // What a stage throws stays on its thread: the run aborts, the process goes on.
    {"a worker out of memory",
     Source(50),
     {{OutOfMemory(Queued(), 2)}},
     EC_ERRORABORT,
     {3},
     {0},
     dshow::Push::Failed,
     E_OUTOFMEMORY},
    {"a sender's thread out of memory",
     Source(50),
     {{OutOfMemory(OnSendersThread(), 0)}},
     EC_ERRORABORT,
     {1},
     {0},
     dshow::Push::Failed,
     E_OUTOFMEMORY},
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class RunsToAnEnd : public testing::TestWithParam<EndCase> {};

TEST_P(RunsToAnEnd, AndAgainAfterAStopLeavingNoThread) {
    const EndCase& c = GetParam();
    const int threads = ThreadCount();
    {
        Rig rig(c.source, c.branches);
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            ASSERT_EQ(rig.graph->Run(), S_OK);
            LONG code = 0;
            ASSERT_EQ(rig.graph->WaitForCompletion(-1, &code), S_OK);
            EXPECT_EQ(code, c.event);
            LONG ev = 0;
            LONG_PTR p1 = 0, p2 = 0;
            ASSERT_EQ(rig.graph->GetEvent(&ev, &p1, &p2, 0), S_OK);
            EXPECT_EQ(ev, c.event);
            if (c.event == EC_ERRORABORT) {
                EXPECT_EQ(static_cast<HRESULT>(p1), c.status);
            }
            // What still streams after the end has been decided finishes by itself:
            // the source learns of a failure at its next delivery.
            rig.source->watch.WaitUntil([&] { return rig.source->finished.load(); });
            for (std::size_t k = 0; k < c.branches.size(); ++k) {
                TestStage& sink = rig.Sink(k);
                if (c.ends[k]) sink.watch.WaitUntil([&] { return sink.ends.load() == 1; });
                EXPECT_EQ(sink.received.load(), c.received[k]) << "branch " << k;
                EXPECT_EQ(sink.ends.load(), c.ends[k]) << "branch " << k;
                EXPECT_FALSE(sink.outOfOrder.load()) << "branch " << k;
            }
            // Each refusal tells why, and only the one that happened.
            TestSource& source = *rig.source;
            EXPECT_EQ(source.failed.load() > 0, c.refusal == dshow::Push::Failed);
            EXPECT_EQ(source.ended.load() > 0, c.refusal == dshow::Push::Ended);
            EXPECT_EQ(source.stopping.load(), 0);
            // One end per run: no completion follows an abort.
            EXPECT_EQ(rig.graph->GetEvent(&ev, &p1, &p2, 0), E_ABORT);
            ASSERT_EQ(rig.graph->Stop(), S_OK);
        }
    }
    EXPECT_TRUE(BackToThreads(threads));
}

INSTANTIATE_TEST_SUITE_P(Harness, RunsToAnEnd, testing::ValuesIn(kEndCases),
                         [](const testing::TestParamInfo<EndCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

TEST(Harness, CompletionWaitsForTheLastOfSeveralSinks) {
    const int threads = ThreadCount();
    {
        StagePlan held = Queued();
        held.holdAt = 0;
        Rig rig(Source(3, 2), {{Queued()}, {held}});
        ASSERT_EQ(rig.graph->Run(), S_OK);
        TestStage& done = rig.Sink(0);
        done.watch.WaitUntil([&] { return done.ends.load() == 1; });
        rig.Sink(1).watch.WaitForHolding(1);
        LONG code = 0;
        EXPECT_EQ(rig.graph->WaitForCompletion(0, &code), E_ABORT);  // one sink still works
        rig.Sink(1).watch.OpenGate();
        ASSERT_EQ(rig.graph->WaitForCompletion(-1, &code), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
        EXPECT_EQ(rig.Sink(1).received.load(), 3);
        EXPECT_EQ(rig.graph->Stop(), S_OK);
    }
    EXPECT_TRUE(BackToThreads(threads));
}

// ---- stopped in every way ------------------------------------------------------------------
struct StopCase {
    const char* name;
    SourcePlan source;
    std::vector<std::vector<StagePlan>> branches;
    std::function<void(Rig&)> reach;  // waits until the run sits where it is stopped
    std::function<void(Rig&)> check;  // after the stop
};

SourcePlan HeldSource(int samples, int holdBefore) {
    SourcePlan p = Source(samples);
    p.holdBefore = holdBefore;
    return p;
}
StagePlan Held(bool queued, int at, bool output = false) {
    StagePlan p = queued ? Queued(-1, output) : OnSendersThread(-1, output);
    p.holdAt = at;
    return p;
}

const StopCase kStopCases[] = {
    {"a producer blocked on a full queue",
     Source(1000),
     {{Held(true, 0)}},
     [](Rig& rig) {
         // The sink holds sample 0, samples 1 and 2 fill its queue, 3 waits at its door.
         rig.Sink(0).watch.WaitForHolding(1);
         TestSource& source = *rig.source;
         source.watch.WaitUntil([&] { return source.delivered.load() == 3; });
         rig.Sink(0).InputQueue().WaitForWaiters([](int push, int) { return push == 1; });
     },
     [](Rig& rig) {
         // One sample taken, two queued, the blocked one refused as the run stops.
         EXPECT_EQ(rig.source->delivered.load(), 3);
         EXPECT_EQ(rig.source->stopping.load(), 1);
         EXPECT_EQ(rig.source->failed.load() + rig.source->ended.load(), 0);
         EXPECT_EQ(rig.Sink(0).received.load(), 1);
     }},
    {"a consumer waiting on an empty queue",
     HeldSource(10, 2),
     {{Queued()}},
     [](Rig& rig) {
         rig.source->watch.WaitForHolding(1);
         TestStage& sink = rig.Sink(0);
         sink.watch.WaitUntil([&] { return sink.received.load() == 2; });
         sink.InputQueue().WaitForWaiters([](int, int pop) { return pop == 1; });
     },
     [](Rig& rig) {
         EXPECT_EQ(rig.Sink(0).received.load(), 2);
         EXPECT_EQ(rig.Sink(0).ends.load(), 0);
     }},
    {"a stage held on its sender's thread",
     Source(10),
     {{Held(false, 1)}},
     [](Rig& rig) { rig.Sink(0).watch.WaitForHolding(1); },
     [](Rig& rig) { EXPECT_EQ(rig.Sink(0).received.load(), 2); }},
    {"stages held along a chain",
     Source(100),
     {{Held(true, 3, true), Held(true, 0)}},
     [](Rig& rig) {
         rig.stages[0][0]->watch.WaitForHolding(1);
         rig.stages[0][1]->watch.WaitForHolding(1);
     },
     [](Rig&) {}},
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

enum class StopBy { kStop, kRelease };

class StoppedRun : public testing::TestWithParam<std::tuple<StopCase, StopBy>> {};

TEST_P(StoppedRun, LeavesNoThread) {
    const auto& [c, by] = GetParam();
    const int threads = ThreadCount();
    {
        Rig rig(c.source, c.branches);
        ASSERT_EQ(rig.graph->Run(), S_OK);
        c.reach(rig);
        if (by == StopBy::kStop) {
            ASSERT_EQ(rig.graph->Stop(), S_OK);
            c.check(rig);
            LONG code = 0;
            EXPECT_EQ(rig.graph->WaitForCompletion(-1, &code), VFW_E_WRONG_STATE);
        }
        // Released here, stopped or not.
    }
    EXPECT_TRUE(BackToThreads(threads));
}

INSTANTIATE_TEST_SUITE_P(Harness, StoppedRun,
                         testing::Combine(testing::ValuesIn(kStopCases),
                                          testing::Values(StopBy::kStop, StopBy::kRelease)),
                         [](const testing::TestParamInfo<std::tuple<StopCase, StopBy>>& info) {
                             std::string name;
                             for (const char* p = std::get<0>(info.param).name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name + (std::get<1>(info.param) == StopBy::kStop ? "_Stop"
                                                                                     : "_Release");
                         });

// A wait for an event without a time limit on another thread returns once the run stops.
TEST(Harness, StopEndsWaitsForEventsWithoutALimit) {
    for (bool completion : {true, false}) {
        SCOPED_TRACE(completion ? "WaitForCompletion" : "GetEvent");
        const int threads = ThreadCount();
        {
            Rig rig(HeldSource(10, 0), {{Queued()}});
            ASSERT_EQ(rig.graph->Run(), S_OK);
            rig.source->watch.WaitForHolding(1);
            std::optional<HRESULT> result;
            std::thread waiter([&] {
                LONG code = 0;
                LONG_PTR p1 = 0, p2 = 0;
                result = completion ? rig.graph->WaitForCompletion(-1, &code)
                                    : rig.graph->GetEvent(&code, &p1, &p2, -1);
            });
            while (rig.graph->EventWaiters() != 1) std::this_thread::yield();
            ASSERT_EQ(rig.graph->Stop(), S_OK);
            waiter.join();
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(*result, completion ? VFW_E_WRONG_STATE : E_ABORT);
        }
        EXPECT_TRUE(BackToThreads(threads));
    }
}

// A filter that leaves its worker running into its base's destructor would have it call
// into a filter that is gone: the base stops the process at once, saying why.
TEST(HarnessDeathTest, AFilterDestroyedWithItsWorkerRunningIsCaught) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto source = com::Make<TestSource>(Source(1));
            StagePlan careless = Queued();
            careless.stopsItsThreads = false;
            auto stage = com::Make<TestStage>(careless);
            if (source->OutputAt(0)->Connect(stage->InputAt(0), nullptr) != S_OK) return;
            if (stage->Pause() != S_OK || !stage->InputAt(0)->WorkerRunning()) return;
            source->OutputAt(0)->Disconnect();  // the stage's last reference is ours
            stage = nullptr;
        },
        "input worker still running");
}

}  // namespace
