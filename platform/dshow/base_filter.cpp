// The base filter.
#include "platform/dshow/base_filter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/dshow/enumerators.h"
#include "platform/dshow/ffmpeg/guarded_thread.h"
#include "platform/dshow/ffmpeg/thread_budget.h"

namespace dshow {

BaseFilter::BaseFilter(const CLSID& clsid) : clsid_(clsid) {}

BaseFilter::~BaseFilter() {
    // Pins are destroyed with their filter; a graph disconnects them before that.
    for (Pin* p : Pins()) {
        // The check reads the pins themselves, which are members of this class and so still exist
        // here, though the derived part is gone. Output pins have no worker to look at.
        if (p->Direction() != PINDIR_INPUT || !static_cast<InputPin*>(p)->WorkerRunning()) continue;
        std::fprintf(stderr,
                     "media framework: a filter was destroyed with its input worker "
                     "still running (its destructor must call StopThreads)\n");
        std::abort();
    }
}

// Called from a derived destructor, the virtual calls still reach that class's overrides.
// Signalling comes first, since a join would otherwise wait on a thread that nothing has woken.
void BaseFilter::StopThreads() {
    SignalStop();
    JoinStop();
}

HRESULT BaseFilter::GetClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = clsid_;
    return S_OK;
}

ff::ThreadBudget BaseFilter::Budget() const {
    return budgetCores_ > 0 ? ff::ThreadBudget(budgetCores_) : ff::ThreadBudget::ForThisProcess();
}

// `what` is captured as a bare pointer, so the text must outlive the thread; a string literal
// does. The body returns nothing, so the S_OK stands for a normal end and only a failure caught by
// Guarded reaches ReportError.
HRESULT BaseFilter::StartThread(const char* what, std::thread* thread, std::function<void()> body) {
    return ff::StartThread(
        win32::log::Category::Graph, what, thread, [this, what, body = std::move(body)] {
            const HRESULT hr = ff::Guarded(win32::log::Category::Graph, what, [&]() -> HRESULT {
                body();
                return S_OK;
            });
            if (FAILED(hr)) ReportError(hr);
        });
}

HRESULT BaseFilter::BeginEngines(const ff::ThreadBudget& budget) {
    budgetCores_ = budget.Cores();
    errorReported_ = false;
    sinkReported_ = false;
    // Set before the call, so that a MakeEngines that fails halfway still gets its ReleaseEngines
    // from EndRun.
    engines_ = true;
    return MakeEngines();
}

HRESULT BaseFilter::BeginPrepared() {
    // Marked before Prepare for the same reason: a file opened before a later step failed is still
    // finished by FinishStop. The state stays stopped on failure.
    prepared_ = true;
    const HRESULT hr = Prepare();
    if (SUCCEEDED(hr)) state_ = State_Paused;
    return hr;
}

HRESULT BaseFilter::BeginStreaming() {
    state_ = State_Running;
    return StartStreaming();
}

// Each flag unlocks its own cleanup: if MakeEngines failed, engines_ is true and prepared_ false,
// so FinishStop is skipped and ReleaseEngines still runs. Both flags are then cleared, so a second
// call returns S_OK and a FinishStop failure is given only once.
HRESULT BaseFilter::EndRun() {
    if (!engines_ && !prepared_) return S_OK;
    SignalStop();
    JoinStop();
    const HRESULT hr = prepared_ ? FinishStop() : S_OK;
    if (engines_) ReleaseEngines();
    engines_ = prepared_ = false;
    state_ = State_Stopped;
    return hr;
}

HRESULT BaseFilter::Stop() {
    return EndRun();
}

HRESULT BaseFilter::Pause() {
    if (state_ == State_Stopped) {
        HRESULT hr = BeginEngines(ff::ThreadBudget::ForThisProcess());
        if (SUCCEEDED(hr)) hr = BeginPrepared();
        if (FAILED(hr)) {
            // EndRun's own status is dropped, so the caller gets the failure that came first.
            EndRun();
            return hr;
        }
    }
    state_ = State_Paused;
    return S_OK;
}

HRESULT BaseFilter::Run(REFERENCE_TIME) {
    if (state_ == State_Stopped) {
        HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    if (state_ == State_Paused) {
        HRESULT hr = BeginStreaming();
        if (FAILED(hr)) {
            EndRun();
            return hr;
        }
    }
    return S_OK;
}

// The timeout is unused: Pause, Run and Stop make their state changes before they return, so no
// change is left pending to wait for.
HRESULT BaseFilter::GetState(DWORD, FILTER_STATE* state) {
    if (!state) return E_POINTER;
    *state = state_;
    return S_OK;
}

HRESULT BaseFilter::SetSyncSource(IReferenceClock*) {
    return S_OK;
}
HRESULT BaseFilter::GetSyncSource(IReferenceClock** clock) {
    if (!clock) return E_POINTER;
    *clock = nullptr;  // filters here never pace themselves by a clock
    return S_OK;
}

// Returns a copy, so the lock is free while callers walk it and a hook may add a pin meanwhile.
// The pointers stay owned by pins_.
std::vector<Pin*> BaseFilter::Pins() const {
    std::lock_guard<std::mutex> g(pinLock_);
    std::vector<Pin*> out;
    for (auto& p : pins_) out.push_back(p.get());
    return out;
}

// n drops only at input pins, because the direction is tested first. With pins in, out, in,
// InputAt(1) takes n to 0 at the first, leaves it at the second and returns the third.
InputPin* BaseFilter::InputAt(std::size_t n) const {
    for (Pin* p : Pins())
        if (p->Direction() == PINDIR_INPUT && n-- == 0) return static_cast<InputPin*>(p);
    return nullptr;
}

OutputPin* BaseFilter::OutputAt(std::size_t n) const {
    for (Pin* p : Pins())
        if (p->Direction() == PINDIR_OUTPUT && n-- == 0) return static_cast<OutputPin*>(p);
    return nullptr;
}

HRESULT BaseFilter::EnumPins(IEnumPins** out) {
    if (!out) return E_POINTER;
    std::vector<com::Ptr<IPin>> pins;
    for (Pin* p : Pins()) pins.emplace_back(p);
    *out = new PinEnum(std::move(pins));
    return S_OK;
}

HRESULT BaseFilter::FindPin(LPCWSTR id, IPin** pin) {
    if (!id || !pin) return E_POINTER;
    *pin = nullptr;
    for (Pin* p : Pins())
        if (p->Name() == id) {
            *pin = p;
            p->AddRef();
            return S_OK;
        }
    return VFW_E_NOT_FOUND;
}

HRESULT BaseFilter::QueryFilterInfo(FILTER_INFO* info) {
    if (!info) return E_POINTER;
    std::memset(info, 0, sizeof *info);
    // A longer name is cut, which leaves the last element zero from the memset as terminator.
    std::size_t n = std::min<std::size_t>(name_.size(), MAX_FILTER_NAME - 1);
    std::copy_n(name_.begin(), n, info->achName);
    info->pGraph = graph_;
    // This reference belongs to the caller, who must release pGraph; graph_ itself holds none.
    if (graph_) graph_->AddRef();
    return S_OK;
}

HRESULT BaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    graph_ = graph;
    // Cleared first, so leaving the graph (null) or joining one without IGraphEvents leaves no
    // stale pointer, and reports are then dropped.
    events_ = nullptr;
    if (graph) {
        void* ev = nullptr;
        if (SUCCEEDED(graph->QueryInterface(IID_IGraphEvents, &ev))) {
            events_ = static_cast<IGraphEvents*>(ev);
            events_->Release();  // the graph outlives its membership
        }
    }
    name_ = name ? std::u16string(name) : std::u16string();
    return S_OK;
}

HRESULT BaseFilter::QueryVendorInfo(LPWSTR* info) {
    if (info) *info = nullptr;
    return E_NOTIMPL;
}

HRESULT BaseFilter::CheckInputType(InputPin*, const AM_MEDIA_TYPE&) {
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT BaseFilter::CheckOutputType(OutputPin* pin, const AM_MEDIA_TYPE& mt) {
    for (const MediaType& t : OutputTypes(pin))
        if (MatchesPartial(mt, t.get())) return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

// An override that opens its output calls this last, as AviMux does, because samples can reach
// Process once the workers start. If one pin fails, those already started are ended by EndRun.
HRESULT BaseFilter::Prepare() {
    for (Pin* p : Pins()) {
        if (p->Direction() != PINDIR_INPUT || !p->IsConnected()) continue;
        const HRESULT hr = static_cast<InputPin*>(p)->Start(Budget().StageWorkers());
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

void BaseFilter::SignalStop() {
    for (Pin* p : Pins())
        if (p->Direction() == PINDIR_INPUT) static_cast<InputPin*>(p)->SignalStop();
}

void BaseFilter::JoinStop() {
    for (Pin* p : Pins())
        if (p->Direction() == PINDIR_INPUT) static_cast<InputPin*>(p)->Join();
}

void BaseFilter::ReportError(HRESULT hr) {
    // Several threads may fail at once; the exchange lets only the first through, until
    // BeginEngines resets the flag.
    if (errorReported_.exchange(true)) return;
    if (events_) events_->NotifyEvent(EC_ERRORABORT, hr);
}

void BaseFilter::ReportPosition(REFERENCE_TIME t) {
    if (events_) events_->ReportPosition(t);
}

void BaseFilter::InputEnded(InputPin*) {
    bool allEnded = true, anyOutput = false;
    for (Pin* p : Pins()) {
        if (!p->IsConnected()) continue;
        if (p->Direction() == PINDIR_OUTPUT)
            anyOutput = true;
        else if (!static_cast<InputPin*>(p)->Ended())
            allEnded = false;
    }
    // With two connected inputs, the first to end finds the other still open and reports nothing;
    // the second reports. The exchange comes after the tests, so an early call does not use up the
    // one report, and two inputs ending together send it once. A connected output means the stream
    // ends further down.
    if (allEnded && !anyOutput && !sinkReported_.exchange(true) && events_) events_->SinkEnded();
}

InputPin* BaseFilter::AddInputPin(std::u16string name, bool queued, std::size_t maxCount,
                                  std::size_t maxBytes) {
    return AddInputPin(std::move(name), queued ? InputThread::Worker : InputThread::Sender,
                       maxCount, maxBytes);
}

InputPin* BaseFilter::AddInputPin(std::u16string name, InputThread thread, std::size_t maxCount,
                                  std::size_t maxBytes) {
    auto pin = std::make_unique<InputPin>(this, std::move(name), thread, maxCount, maxBytes);
    InputPin* raw = pin.get();
    // The pin is built before the lock is taken. The raw pointer stays good when the vector grows,
    // since only the owning pointers move.
    std::lock_guard<std::mutex> g(pinLock_);
    pins_.push_back(std::move(pin));
    return raw;
}

OutputPin* BaseFilter::AddOutputPin(std::u16string name) {
    auto pin = std::make_unique<OutputPin>(this, std::move(name));
    OutputPin* raw = pin.get();
    std::lock_guard<std::mutex> g(pinLock_);
    pins_.push_back(std::move(pin));
    return raw;
}

}  // namespace dshow
