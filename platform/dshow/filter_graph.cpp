// The filter graph: membership, direct connections, run control, events, seeking.
#include "platform/dshow/filter_graph.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <new>

#include "platform/dshow/describe.h"
#include "platform/dshow/enumerators.h"
#include "platform/dshow/ffmpeg/guarded_thread.h"
#include "platform/dshow/filters.h"
#include "platform/dshow/graph_run.h"
#include "platform/win32/codepage.h"
#include "platform/win32/log.h"

namespace dshow {
namespace {

using win32::log::Category;

// Holds a set of filters, lets their pins be connected and drives them as one GraphRun at a time.
// Run goes through StartRun, which counts the sinks, resets the run's figures and starts the
// GraphRun; progress and ends come back through ReportPosition, SourceFailed and SinkEnded, and
// the last sink's end becomes the event that WaitForCompletion and GetEvent wait for. lock_ guards
// the membership, state_ and run_, while eventLock_ guards the event queue, the finish code and
// the positions; each is released before the other is taken. Adding, removing and directly
// connecting filters is refused unless the graph is stopped.
BaseFilter* Own(IBaseFilter* f) {
    return dynamic_cast<BaseFilter*>(f);
}

}  // namespace

FilterGraph::FilterGraph() = default;

FilterGraph::~FilterGraph() {
    // The run has to end before the connections it streams through are broken.
    StopAll();
    // Connected pins hold references on each other's filters: break every connection so
    // the filters can go, then let them leave the graph.
    std::vector<Entry> filters;
    {
        // The list is swapped out so that the calls into the filters below run without lock_.
        std::lock_guard<std::mutex> g(lock_);
        filters.swap(filters_);
    }
    for (auto& e : filters) {
        com::Ptr<IEnumPins> pins;
        if (SUCCEEDED(e.filter->EnumPins(pins.put()))) {
            IPin* p = nullptr;
            while (pins->Next(1, &p, nullptr) == S_OK) {
                DisconnectPin(p);
                p->Release();
            }
        }
        e.filter->JoinFilterGraph(nullptr, nullptr);
    }
}

// Hands out a copy of the list, so a caller can call into the filters without holding lock_ and is
// not disturbed by a filter joining or leaving meanwhile.
std::vector<com::Ptr<IBaseFilter>> FilterGraph::Filters() const {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<com::Ptr<IBaseFilter>> out;
    for (const auto& e : filters_) out.push_back(e.filter);
    return out;
}

// Reads filters_ without locking, so the caller must hold lock_, as AddFilter does. The first free
// name wins: with "Filter" and "Filter 1" taken, a null or empty wish gives "Filter 2".
std::u16string FilterGraph::UniqueName(LPCWSTR wanted) const {
    std::u16string base = wanted && *wanted ? std::u16string(wanted) : std::u16string(u"Filter");
    auto taken = [&](const std::u16string& n) {
        for (const auto& e : filters_)
            if (e.name == n) return true;
        return false;
    };
    if (!taken(base)) return base;
    for (int i = 1;; ++i) {
        std::u16string n = base + u" " + win32::Utf8ToUtf16(std::to_string(i));
        if (!taken(n)) return n;
    }
}

HRESULT FilterGraph::AddFilter(IBaseFilter* filter, LPCWSTR name) {
    if (!filter) return E_POINTER;
    std::u16string unique;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
        for (const auto& e : filters_)
            if (e.filter.get() == filter) return VFW_E_CANNOT_CONNECT;  // already a member
        unique = UniqueName(name);
        filters_.push_back({com::Ptr<IBaseFilter>(filter), unique});
    }
    // Called with lock_ released: the mutex is not recursive, so a filter that asked the graph
    // something while joining would otherwise block on it.
    HRESULT hr = filter->JoinFilterGraph(this, unique.c_str());
    if (FAILED(hr)) {
        std::lock_guard<std::mutex> g(lock_);
        filters_.pop_back();
        return hr;
    }
    return S_OK;
}

HRESULT FilterGraph::RemoveFilter(IBaseFilter* filter) {
    if (!filter) return E_POINTER;
    // Keeps the filter alive after its entry is erased, until its pins are disconnected and it has
    // left the graph. Still null after the search, it means the filter was no member.
    com::Ptr<IBaseFilter> keep;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
        for (auto it = filters_.begin(); it != filters_.end(); ++it)
            if (it->filter.get() == filter) {
                keep = it->filter;
                filters_.erase(it);
                break;
            }
    }
    if (!keep) return VFW_E_NOT_FOUND;
    com::Ptr<IEnumPins> pins;
    if (SUCCEEDED(filter->EnumPins(pins.put()))) {
        IPin* p = nullptr;
        while (pins->Next(1, &p, nullptr) == S_OK) {
            // Next gives a reference with each pin, so each one is released after its connection
            // is broken.
            DisconnectPin(p);
            p->Release();
        }
    }
    filter->JoinFilterGraph(nullptr, nullptr);
    return S_OK;
}

HRESULT FilterGraph::EnumFilters(IEnumFilters** out) {
    if (!out) return E_POINTER;
    *out = new FilterEnum(Filters());
    return S_OK;
}

// The match is exact, case included. The filter handed out carries a reference that the caller
// must release.
HRESULT FilterGraph::FindFilterByName(LPCWSTR name, IBaseFilter** filter) {
    if (!name || !filter) return E_POINTER;
    *filter = nullptr;
    std::lock_guard<std::mutex> g(lock_);
    for (const auto& e : filters_)
        if (e.name == name) {
            *filter = e.filter.get();
            (*filter)->AddRef();
            return S_OK;
        }
    return VFW_E_NOT_FOUND;
}

HRESULT FilterGraph::ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) {
    if (!out || !in) return E_POINTER;
    {
        std::lock_guard<std::mutex> g(lock_);
        // Only the state check needs lock_; the pins then agree on the connection between
        // themselves, with the lock free.
        if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
    }
    return out->Connect(in, mt);
}

HRESULT FilterGraph::Reconnect(IPin*) {
    return E_NOTIMPL;
}

HRESULT FilterGraph::Disconnect(IPin* pin) {
    if (!pin) return E_POINTER;
    return pin->Disconnect();
}

HRESULT FilterGraph::SetDefaultSyncSource() {
    return S_OK;
}

// The graph does not build chains by itself: the caller adds the filters and joins their pins with
// ConnectDirect.
HRESULT FilterGraph::Render(IPin*) {
    return E_NOTIMPL;
}
HRESULT FilterGraph::RenderFile(LPCWSTR, LPCWSTR) {
    return E_NOTIMPL;
}

// On success the caller gets a reference to the source, which is already a member of the graph; on
// every failure *filter stays null. Without a filter name the file name serves as the name in the
// graph, and UniqueName numbers it if the same file is added twice.
HRESULT FilterGraph::AddSourceFilter(LPCWSTR fileName, LPCWSTR filterName, IBaseFilter** filter) {
    if (!fileName || !filter) return E_POINTER;
    *filter = nullptr;
    HRESULT hr = CheckFileName(fileName);
    if (FAILED(hr)) {
        win32::log::Error(Category::Source, "a source name that is not whole text: %s",
                          StatusName(hr).c_str());
        return hr;
    }
    const std::string path = win32::Utf16ToUtf8(fileName);
    com::Ptr<IBaseFilter> source;
    hr = CreateFileSource(path, source.put());
    if (FAILED(hr)) {
        win32::log::Error(Category::Source, "no source for \"%s\": %s", path.c_str(),
                          StatusName(hr).c_str());
        return hr;
    }
    hr = AddFilter(source.get(), filterName ? filterName : fileName);
    if (FAILED(hr)) {
        win32::log::Error(Category::Graph, "the source of \"%s\" cannot join the graph: %s",
                          path.c_str(), StatusName(hr).c_str());
        return hr;
    }
    // The absolute path is wanted for the log line only, so an error in finding it does not fail
    // the call.
    std::error_code ignored;
    win32::log::Note(Category::Source, "source \"%s\"",
                     std::filesystem::absolute(path, ignored).string().c_str());
    *filter = source.detach();
    return S_OK;
}

// ---- run control ------------------------------------------------------------------------
HRESULT FilterGraph::Pause() {
    // Streaming is not held back for a pause: the graph goes on to State_Running. State_Paused
    // shows only while StartRun is starting the run.
    return Run();
}

HRESULT FilterGraph::Run() {
    // Memory that cannot be had while the run is set up is its failure, not the caller's
    // end: what was started has ended with the run that the unwinding let go.
    const HRESULT hr = ff::Guarded(Category::Graph, "the graph's run", [&] { return StartRun(); });
    if (FAILED(hr)) {
        // An exception can leave StartRun after it has set State_Paused and before its own reset,
        // so the state is put back here. Without this the graph would refuse new filters although
        // nothing runs.
        std::lock_guard<std::mutex> g(lock_);
        if (!run_) state_ = State_Stopped;
    }
    return hr;
}

HRESULT FilterGraph::StartRun() {
    std::vector<com::Ptr<IBaseFilter>> filters;
    {
        std::lock_guard<std::mutex> g(lock_);
        // Running a graph that already runs changes nothing, so its events and positions are kept.
        if (state_ == State_Running) return S_OK;
        for (const auto& e : filters_) filters.push_back(e.filter);
    }
    // Count the sinks before anything streams: an end of stream may come at once.
    int sinks = 0;
    for (auto& f : filters) {
        BaseFilter* own = Own(f.get());
        if (!own) continue;
        bool in = false, out = false;
        for (Pin* p : own->Pins()) {
            if (!p->IsConnected()) continue;
            (p->Direction() == PINDIR_INPUT ? in : out) = true;
        }
        // A sink has a connected input and no connected output. A multiplexer joined to a file
        // writer does not count but the writer does, and a filter with no connections is left out.
        // SinkEnded must be called once for each filter counted here.
        if (in && !out) ++sinks;
    }
    REFERENCE_TIME duration = 0;
    for (auto& f : filters)
        if (BaseFilter* own = Own(f.get())) duration = std::max(duration, own->Duration());
    {
        // Everything left from the last run is cleared before Start, because streaming threads may
        // report as soon as they exist. stops_ is not reset, so a wait left over from an earlier
        // run can still tell that its run was stopped.
        std::lock_guard<std::mutex> g(eventLock_);
        events_.clear();
        finishedCode_ = 0;
        stopping_ = false;
        sinksLeft_ = sinks;
        sourceFailure_ = S_OK;
        position_ = 0;
        written_ = 0;
        completed_ = false;
        duration_ = duration;
    }
    std::string names;
    for (auto& f : filters) names += (names.empty() ? "" : ", ") + FilterLabel(f.get());
    // Times are in 100 ns units, so 75,000,000 / 1e7 prints as 7.500 s.
    win32::log::Note(Category::Graph, "run: %zu filters (%s), %d sinks, %.3f s of source",
                     filters.size(), names.c_str(), sinks, duration / 1e7);
    auto run = std::make_unique<GraphRun>(std::move(filters));
    {
        std::lock_guard<std::mutex> g(lock_);
        // Start runs without lock_, so GetState still answers meanwhile. Until State_Running is
        // set below, WaitForCompletion returns VFW_E_WRONG_STATE.
        state_ = State_Paused;
    }
    // A failing start has ended all it started.
    const HRESULT hr = run->Start();
    std::lock_guard<std::mutex> g(lock_);
    if (FAILED(hr)) {
        state_ = State_Stopped;
        return hr;
    }
    // Only a run that has started is stored; a failed one is destroyed when this function returns.
    run_ = std::move(run);
    state_ = State_Running;
    return S_OK;
}

HRESULT FilterGraph::StopAll() {
    std::unique_ptr<GraphRun> run;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (state_ == State_Stopped) return S_OK;
        // Moving the run out under lock_ makes this caller the only one that stops and destroys
        // it.
        run = std::move(run_);
    }
    {
        // A WaitForCompletion or GetEvent waiting without a time limit returns now: no
        // event of this run will come any more.
        std::lock_guard<std::mutex> g(eventLock_);
        // From here NotifyEvent drops what the ending threads still send. The next run clears
        // stopping_, so stops_ is raised as well, for a waiter that wakes only after that run has
        // begun.
        stopping_ = true;
        ++stops_;
        eventCv_.notify_all();
    }
    // Neither lock is held here, since streaming threads may still call NotifyEvent or
    // ReportPosition, which need eventLock_, while the run ends.
    const HRESULT result = run ? run->Stop() : S_OK;
    // The run is destroyed before the state says stopped, so that filters are not added or removed
    // while it still exists.
    run.reset();
    std::lock_guard<std::mutex> g(lock_);
    state_ = State_Stopped;
    return result;
}

HRESULT FilterGraph::Stop() {
    return StopAll();
}

// Answers at once and ignores the time limit: a caller that asks during a start sees State_Paused.
HRESULT FilterGraph::GetState(LONG, OAFilterState* state) {
    if (!state) return E_POINTER;
    std::lock_guard<std::mutex> g(lock_);
    *state = state_;
    return S_OK;
}

HRESULT FilterGraph::GetClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = CLSID_FilterGraph;
    return S_OK;
}

HRESULT FilterGraph::Run(REFERENCE_TIME) {
    return Run();
}

HRESULT FilterGraph::GetState(DWORD, FILTER_STATE* state) {
    if (!state) return E_POINTER;
    std::lock_guard<std::mutex> g(lock_);
    *state = state_;
    return S_OK;
}

// Without a clock the streaming threads run as fast as they can; with one they would run
// just the same, since no filter here renders in real time.
HRESULT FilterGraph::SetSyncSource(IReferenceClock*) {
    return S_OK;
}
HRESULT FilterGraph::GetSyncSource(IReferenceClock** clock) {
    if (!clock) return E_POINTER;
    *clock = nullptr;
    return S_OK;
}

// ---- seeking ----------------------------------------------------------------------------
namespace {
// Positions and the duration can be read but not set, so no seeking flag is listed.
constexpr DWORD kCapabilities =
    AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
}

HRESULT FilterGraph::GetCapabilities(DWORD* capabilities) {
    if (!capabilities) return E_POINTER;
    *capabilities = kCapabilities;
    return S_OK;
}

// The mask goes both ways: it comes in as what is asked and leaves as the part that is supported.
// Asking for the duration and absolute seeking leaves the duration flag and gives S_FALSE; asking
// for absolute seeking alone leaves 0 and gives E_FAIL.
HRESULT FilterGraph::CheckCapabilities(DWORD* capabilities) {
    if (!capabilities) return E_POINTER;
    DWORD asked = *capabilities;
    *capabilities &= kCapabilities;
    if (*capabilities == asked) return S_OK;
    return *capabilities ? S_FALSE : E_FAIL;
}

HRESULT FilterGraph::IsFormatSupported(const GUID* format) {
    if (!format) return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT FilterGraph::GetTimeFormat(GUID* format) {
    if (!format) return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT FilterGraph::SetTimeFormat(const GUID* format) {
    if (!format) return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

HRESULT FilterGraph::GetDuration(LONGLONG* duration) {
    if (!duration) return E_POINTER;
    {
        std::lock_guard<std::mutex> g(eventLock_);
        // After a complete run the length settled by NotifyEvent counts, which may be shorter than
        // what the filters claim. Before that, the longest duration among the filters is the
        // answer.
        if (completed_) {
            *duration = duration_;
            return S_OK;
        }
    }
    REFERENCE_TIME d = 0;
    for (auto& f : Filters())
        if (BaseFilter* own = Own(f.get())) d = std::max(d, own->Duration());
    *duration = d;
    return S_OK;
}

HRESULT FilterGraph::GetStopPosition(LONGLONG* stop) {
    return GetDuration(stop);
}

HRESULT FilterGraph::GetCurrentPosition(LONGLONG* current) {
    if (!current) return E_POINTER;
    std::lock_guard<std::mutex> g(eventLock_);
    *current = position_;
    return S_OK;
}

// Either pointer may be null when the caller wants only the other value.
HRESULT FilterGraph::GetPositions(LONGLONG* current, LONGLONG* stop) {
    if (current) GetCurrentPosition(current);
    if (stop) GetStopPosition(stop);
    return S_OK;
}

HRESULT FilterGraph::GetRate(double* rate) {
    if (!rate) return E_POINTER;
    *rate = 1.0;
    return S_OK;
}

// ---- events -----------------------------------------------------------------------------
void FilterGraph::NotifyEvent(LONG code, LONG_PTR param1) {
    std::lock_guard<std::mutex> g(eventLock_);
    // The first finishing event closes the run: later events are dropped, so a run never ends
    // twice, nor both complete and aborted.
    if (stopping_ || finishedCode_ != 0) return;
    // Short of memory the event is lost but not its end: the run's end still comes below.
    try {
        events_.push_back({code, param1});
    } catch (const std::bad_alloc&) {
    }
    if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) {
        finishedCode_ = code;
        // Complete: the output ends where the source's data ended. A source that gave
        // less than its headers claimed is as long as what it gave; the encoders'
        // priming on top of a whole source does not lengthen it.
        if (code == EC_COMPLETE) {
            // With a claimed 10 s, 8 s written makes the duration 8 s, while 10.04 s written
            // leaves it at 10 s. A source of unknown length (0) takes the written length.
            if (written_ > 0 && (duration_ <= 0 || written_ < duration_)) duration_ = written_;
            position_ = duration_;
            completed_ = true;
        }
        // Streaming threads call here: the log's want of memory must not reach them.
        try {
            if (code == EC_COMPLETE)
                win32::log::Note(Category::Graph, "run complete: %.3f s written", duration_ / 1e7);
            else  // the cause was logged where it happened; this closes the run's story
                win32::log::Note(Category::Graph, "run aborted at %.3f s: %s", position_ / 1e7,
                                 StatusName(static_cast<HRESULT>(param1)).c_str());
        } catch (...) {
        }
    }
    // All waiters are woken because WaitForCompletion and GetEvent share this condition variable
    // but wait for different things.
    eventCv_.notify_all();
}

// The last sink to end finishes the run: with two sinks the count goes from 2 to 1, then 0, and
// only the second call sends an event. A failure noted by SourceFailed turns that end into
// EC_ERRORABORT with its cause.
void FilterGraph::SinkEnded() {
    bool complete = false;
    HRESULT failure = S_OK;
    {
        std::lock_guard<std::mutex> g(eventLock_);
        complete = --sinksLeft_ == 0;
        failure = sourceFailure_;
    }
    // Sent after the block above has released eventLock_, which NotifyEvent takes itself.
    if (complete) NotifyEvent(FAILED(failure) ? EC_ERRORABORT : EC_COMPLETE, failure);
}

// Keeps the first cause and does not end the run; SinkEnded reports it once the last sink has
// ended.
void FilterGraph::SourceFailed(HRESULT cause) {
    std::lock_guard<std::mutex> g(eventLock_);
    if (SUCCEEDED(sourceFailure_)) sourceFailure_ = cause;
}

// written_ keeps the furthest time reported, while position_ is also held to the duration. With a
// duration of 10 s, a report of 10.2 s gives 10.2 and 10.0; a smaller report later moves neither
// back.
void FilterGraph::ReportPosition(REFERENCE_TIME position) {
    std::lock_guard<std::mutex> g(eventLock_);
    written_ = std::max(written_, position);
    position_ = std::max(position_, std::min(position, duration_ > 0 ? duration_ : position));
}

// Reads the finish code without taking the event off the queue, so GetEvent can still fetch it.
// The wait gives E_ABORT when the time runs out and VFW_E_WRONG_STATE when the run was stopped
// before its end.
HRESULT FilterGraph::WaitForCompletion(LONG msTimeout, LONG* evCode) {
    if (!evCode) return E_POINTER;
    *evCode = 0;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (state_ != State_Running) return VFW_E_WRONG_STATE;
    }
    std::unique_lock<std::mutex> g(eventLock_);
    const std::uint64_t stops = stops_;
    auto done = [&] { return finishedCode_ != 0 || stopping_ || stops_ != stops; };
    if (!WaitEvent(g, msTimeout, done)) return E_ABORT;
    if (finishedCode_ == 0) return VFW_E_WRONG_STATE;  // stopped before the end
    *evCode = finishedCode_;
    return S_OK;
}

// The caller must hold eventLock_ through g; it is free while waiting and held again on return. A
// negative limit waits without end, and 0 only tests the condition. False means the time ran out.
bool FilterGraph::WaitEvent(std::unique_lock<std::mutex>& g, LONG msTimeout,
                            const std::function<bool()>& ready) {
    if (ready()) return true;
    // Counts only callers that found nothing ready and are about to wait, and changes only under
    // eventLock_.
    ++eventWaiters_;
    bool got = true;
    if (msTimeout < 0)
        eventCv_.wait(g, ready);
    else
        got = eventCv_.wait_for(g, std::chrono::milliseconds(msTimeout), ready);
    --eventWaiters_;
    return got;
}

int FilterGraph::EventWaiters() {
    std::lock_guard<std::mutex> g(eventLock_);
    return eventWaiters_;
}

// Takes the oldest event off the queue. param2 is always 0, as the queue stores a code and one
// parameter.
HRESULT FilterGraph::GetEvent(LONG* evCode, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout) {
    if (!evCode || !param1 || !param2) return E_POINTER;
    *evCode = 0;
    *param1 = *param2 = 0;
    std::unique_lock<std::mutex> g(eventLock_);
    const std::uint64_t stops = stops_;
    auto ready = [&] { return !events_.empty() || stops_ != stops; };
    // A stop also ends the wait, perhaps with nothing queued, so the queue is tested again before
    // its front is read. Events queued before the stop are still handed out.
    if (!WaitEvent(g, msTimeout, ready) || events_.empty()) return E_ABORT;
    *evCode = events_.front().code;
    *param1 = events_.front().param1;
    events_.pop_front();
    return S_OK;
}

}  // namespace dshow
