// The streaming core's test source and test stage.
#include "streaming_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <new>

namespace streaming_harness {
namespace {

// The media type the harness's filters trade in: theirs alone.
constexpr GUID kHarnessMajor = {
    0x5d1c0a11, 0x2e3f, 0x4a55, {0x8b, 0x10, 0x48, 0x41, 0x52, 0x4e, 0x45, 0x53}};
constexpr CLSID kSourceClsid = {
    0x5d1c0a12, 0x2e3f, 0x4a55, {0x8b, 0x10, 0x48, 0x41, 0x52, 0x4e, 0x45, 0x53}};
constexpr CLSID kStageClsid = {
    0x5d1c0a13, 0x2e3f, 0x4a55, {0x8b, 0x10, 0x48, 0x41, 0x52, 0x4e, 0x45, 0x53}};

// Source and stages share this one type, with the same GUID as major type and subtype.
// CheckInputType compares the major type alone, so a harness stage accepts what a harness pin
// offers and refuses other media.
std::vector<dshow::MediaType> HarnessTypes() {
    dshow::MediaType t;
    t.get().majortype = kHarnessMajor;
    t.get().subtype = kHarnessMajor;
    std::vector<dshow::MediaType> types;
    types.push_back(std::move(t));
    return types;
}

}  // namespace

// ---- Watch -------------------------------------------------------------------------------
void Watch::WaitUntil(const std::function<bool()>& pred) {
    // The predicate runs with the mutex held, so it sees each Change whole, never half of its
    // assignments.
    std::unique_lock lock(mutex_);
    changed_.wait(lock, pred);
}

void Watch::Change(const std::function<void()>& change) {
    {
        std::lock_guard lock(mutex_);
        change();
    }
    // Notified after the lock is released, so a woken waiter need not block again on the mutex.
    changed_.notify_all();
}

// Parks the calling thread until the gate opens or its filter stops. Both changes of holding_ are
// announced, so WaitForHolding can follow threads arriving and leaving.
void Watch::Hold(const std::atomic<bool>& stopping) {
    std::unique_lock lock(mutex_);
    ++holding_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return gateOpen_ || stopping; });
    --holding_;
    changed_.notify_all();
}

void Watch::OpenGate() {
    // The gate stays open: neither filter's Prepare closes it, so later holds, in a second run
    // too, return at once.
    Change([&] { gateOpen_ = true; });
}

void Watch::Wake() {
    // The stop flag is set outside the mutex. Taking the lock for an empty change keeps the
    // notification from falling between a holder's test of the flag and its sleep, where it would
    // be lost and the holder would sleep on.
    Change([] {});
}

void Watch::WaitForHolding(int n) {
    std::unique_lock lock(mutex_);
    // Waits for exactly n, so 0 waits until every holder has left.
    changed_.wait(lock, [&] { return holding_ == n; });
}

int Watch::Holding() {
    std::lock_guard lock(mutex_);
    return holding_;
}

// ---- TestSource --------------------------------------------------------------------------
TestSource::TestSource(SourcePlan plan) : BaseFilter(kSourceClsid), plan_(plan) {
    for (int i = 0; i < plan_.outputs; ++i) AddOutputPin(u"Out " + std::u16string(1, u'0' + i));
}

TestSource::~TestSource() {
    // Done here, while thread_ and watch still exist: Loop uses both, and destroying a joinable
    // std::thread ends the process.
    StopThreads();
}

std::vector<dshow::MediaType> TestSource::OutputTypes(dshow::OutputPin*) {
    return HarnessTypes();
}

HRESULT TestSource::Prepare() {
    stopping_ = false;
    watch.Change([&] {
        // Here stopping counts deliveries answered with Push::Stopping; stopping_ is the flag that
        // ends Loop.
        delivered = ended = stopping = failed = 0;
        finished = false;
    });
    return BaseFilter::Prepare();
}

HRESULT TestSource::StartStreaming() {
    thread_ = std::thread([this] { Loop(); });
    return S_OK;
}

void TestSource::SignalStop() {
    BaseFilter::SignalStop();
    stopping_ = true;
    watch.Wake();
}

void TestSource::JoinStop() {
    // A filter stopped without having started, or stopped twice, has no thread to join.
    if (thread_.joinable()) thread_.join();
    BaseFilter::JoinStop();
}

// Sends each sample to every live branch in turn, so a delivery that blocks on one pin also delays
// the pins after it.
void TestSource::Loop() {
    std::vector<dshow::OutputPin*> live;
    for (int i = 0; i < plan_.outputs; ++i) live.push_back(OutputAt(i));
    for (int n = 0; n < plan_.samples && !stopping_; ++n) {
        if (n == plan_.holdBefore) watch.Hold(stopping_);
        // A hold may have ended because of the stop, not the gate.
        if (stopping_) break;
        bool any = false;
        for (dshow::OutputPin*& pin : live) {
            if (!pin) continue;
            auto s = std::make_unique<dshow::Sample>();
            s->bytes.resize(plan_.bytes);
            // The sample's index serves as its time, which lets a stage notice a lost or reordered
            // one.
            s->start = n;
            s->stop = n + 1;
            const dshow::Push result = pin->Deliver(std::move(s));
            watch.Change([&] {
                switch (result) {
                    case dshow::Push::Taken:
                        ++delivered;
                        break;
                    case dshow::Push::Ended:
                        ++ended;
                        break;
                    case dshow::Push::Stopping:
                        ++stopping;
                        break;
                    case dshow::Push::Failed:
                        ++failed;
                        break;
                }
            });
            if (result != dshow::Push::Taken) pin = nullptr;  // that branch takes nothing more
            any = any || pin;
        }
        // With every branch gone the loop ends before plan_.samples is reached.
        if (!any) break;
    }
    // Branches that refused a sample were nulled above and get no end of stream.
    if (!stopping_ && plan_.endOfStream)
        for (dshow::OutputPin* pin : live)
            if (pin) pin->DeliverEndOfStream();
    // Set on every way out of the loop, so a waiter on finished is released after a stop as well.
    watch.Change([&] { finished = true; });
}

// ---- TestStage ---------------------------------------------------------------------------
TestStage::TestStage(StagePlan plan) : BaseFilter(kStageClsid), plan_(plan) {
    AddInputPin(u"In", plan_.queued, plan_.maxCount, 1u << 20);
    if (plan_.output) output_ = AddOutputPin(u"Out");
}

TestStage::~TestStage() {
    if (plan_.stopsItsThreads) StopThreads();
}

HRESULT TestStage::CheckInputType(dshow::InputPin*, const AM_MEDIA_TYPE& mt) {
    return mt.majortype == kHarnessMajor ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

std::vector<dshow::MediaType> TestStage::OutputTypes(dshow::OutputPin*) {
    return HarnessTypes();
}

HRESULT TestStage::Prepare() {
    stopping_ = false;
    watch.Change([&] {
        received = ends = 0;
        outOfOrder = false;
    });
    return BaseFilter::Prepare();
}

// Counts the sample before holding, failing or ending on it, so a watcher sees a held sample as
// received. Indices start at 0: holdAt 2 holds the third sample, when received is already 3.
HRESULT TestStage::Process(dshow::InputPin*, dshow::SamplePtr s) {
    if (s->IsEndOfStream()) {
        watch.Change([&] { ++ends; });
        return output_ ? dshow::PushStatus(output_->DeliverEndOfStream()) : S_OK;
    }
    int n = 0;
    watch.Change([&] {
        n = received++;
        // If sample 2 is lost, sample 3 arrives with n at 2 and sets the flag, which stays set
        // until the next Prepare.
        if (s->start != n) outOfOrder = true;
    });
    if (n == plan_.holdAt) watch.Hold(stopping_);
    // Tested after the hold, so equal holdAt and failAt make a stage fail at a moment the test
    // picks by opening the gate.
    if (n == plan_.failAt) {
        if (plan_.throws) throw std::bad_alloc();
        return kStageFailure;
    }
    // The sample is dropped here, not passed downstream.
    if (n == plan_.endAt) return S_FALSE;
    return output_ ? dshow::PushStatus(output_->Deliver(std::move(s))) : S_OK;
}

// The pins stop first, so a worker let out of a hold finds its run over and takes
// nothing more, as a stopped filter should.
void TestStage::SignalStop() {
    BaseFilter::SignalStop();
    stopping_ = true;
    watch.Wake();
}

// ---- Rig ---------------------------------------------------------------------------------
Rig::Rig(SourcePlan sourcePlan, std::vector<std::vector<StagePlan>> branches)
    : graph(com::Make<dshow::FilterGraph>()), source(com::Make<TestSource>(sourcePlan)) {
    EXPECT_EQ(graph->AddFilter(source.get(), u"source"), S_OK);
    for (std::size_t k = 0; k < branches.size(); ++k) {
        stages.emplace_back();
        // Branch k hangs on source output k, so the source plan needs an output for each branch.
        IPin* upstream = source->OutputAt(k);
        for (const StagePlan& plan : branches[k]) {
            auto stage = com::Make<TestStage>(plan);
            EXPECT_EQ(graph->AddFilter(stage.get(), u"stage"), S_OK);
            EXPECT_EQ(graph->ConnectDirect(upstream, stage->InputAt(0), nullptr), S_OK);
            // The next stage connects to this output, so a stage planned without one belongs at
            // the end of its branch.
            upstream = stage->OutputAt(0);
            stages.back().push_back(std::move(stage));
        }
    }
}

Rig::~Rig() = default;

// ---- threads -----------------------------------------------------------------------------

bool BackToThreads(int threads) {
    // Polls for an exact match, since threads may still be ending; after 20 seconds a count that
    // is too high or too low gives false.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ThreadCount() != threads) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace streaming_harness
