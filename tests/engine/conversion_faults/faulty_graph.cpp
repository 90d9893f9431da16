/*
 * Puts forwarding objects round the framework's graph, capture graph builder and multiplexer, all
 * working from one shared Plan. The class table's factories make the real object first and return
 * it wrapped; the multiplexer has no factory here and is wrapped when the builder hands it out. A
 * wrapper looks up the plan's fault bits during the call itself, then returns E_FAIL or forwards.
 * The graph wrapper also runs the plan's hooks and records what the real graph answered, down to
 * its last reference count.
 */
#include "faulty_graph.h"

#include <utility>

#include "platform/dshow/class_factories.h"

namespace faults {
namespace {

// Counts itself among the plan's living wrappers.
class Counted {
  protected:
    // Keeps a reference to the plan, not a copy, so fault bits and hooks changed after
    // construction count from the next call on.
    explicit Counted(Plan& plan) : plan_(plan) { ++plan_.alive; }
    // As a base class this is destroyed after the wrapper's own members, so alive falls once the
    // wrapper has let go of its real objects.
    ~Counted() { --plan_.alive; }
    // Tests one bit, so faults combine freely: kSyncSource | kZeroDuration is 4 | 1 = 5, which
    // fails kSyncSource (5 & 4) but not kNoDuration (5 & 2 = 0).
    bool Fails(Fault f) const { return (plan_.faults & f) != 0; }
    // Calling an empty std::function throws, so a hook the test left unset is skipped.
    static void Call(const std::function<void()>& hook) {
        if (hook) hook();
    }
    Plan& plan_;
};

// One object carries all five interfaces, so a caller that goes from IGraphBuilder to control,
// seeking or events stays on the wrapper and meets the faults there.
class FaultyGraph
    : public com::Object<IGraphBuilder, IMediaControl, IMediaSeeking, IMediaEvent, IMediaFilter>,
      Counted {
  public:
    // Members are initialised in the order of their declaration. real_ has to stay declared first,
    // because the four queries read it and the parameter has been moved from by then.
    FaultyGraph(Plan& plan, com::Ptr<IGraphBuilder> real)
        : Counted(plan),
          real_(std::move(real)),
          control_(com::Ptr<IMediaControl>::Query(real_)),
          seeking_(com::Ptr<IMediaSeeking>::Query(real_)),
          event_(com::Ptr<IMediaEvent>::Query(real_)),
          filter_(com::Ptr<IMediaFilter>::Query(real_)) {}

    // IFilterGraph
    HRESULT AddFilter(IBaseFilter* f, LPCWSTR name) override { return real_->AddFilter(f, name); }
    HRESULT RemoveFilter(IBaseFilter* f) override { return real_->RemoveFilter(f); }
    HRESULT EnumFilters(IEnumFilters** out) override { return real_->EnumFilters(out); }
    HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** f) override {
        return real_->FindFilterByName(name, f);
    }
    HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) override {
        return real_->ConnectDirect(out, in, mt);
    }
    HRESULT Reconnect(IPin* pin) override { return real_->Reconnect(pin); }
    HRESULT Disconnect(IPin* pin) override { return real_->Disconnect(pin); }
    HRESULT SetDefaultSyncSource() override { return real_->SetDefaultSyncSource(); }
    // IGraphBuilder
    HRESULT Connect(IPin* out, IPin* in) override { return real_->Connect(out, in); }
    HRESULT Render(IPin* out) override { return real_->Render(out); }
    HRESULT RenderFile(LPCWSTR file, LPCWSTR list) override {
        return real_->RenderFile(file, list);
    }
    HRESULT AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** f) override {
        return real_->AddSourceFilter(file, name, f);
    }
    HRESULT SetLogFile(DWORD_PTR file) override { return real_->SetLogFile(file); }
    HRESULT Abort() override { return real_->Abort(); }
    HRESULT ShouldOperationContinue() override { return real_->ShouldOperationContinue(); }
    // IMediaControl, and IMediaFilter's Stop and Pause
    HRESULT Run() override {
        // The hook comes before the fault is looked up, so a test sees the hand-over even when Run
        // is then refused. With kRun set the real graph is not started at all.
        Call(plan_.atRun);
        return Fails(kRun) ? E_FAIL : control_->Run();
    }
    HRESULT Pause() override { return control_->Pause(); }
    // This one override serves Stop of both IMediaControl and IMediaFilter, so atStop fires
    // whichever interface the caller used. It fires before the real graph stops.
    HRESULT Stop() override {
        Call(plan_.atStop);
        return control_->Stop();
    }
    HRESULT GetState(LONG ms, OAFilterState* state) override {
        return control_->GetState(ms, state);
    }
    HRESULT StopWhenReady() override { return control_->StopWhenReady(); }
    // IMediaFilter
    HRESULT GetClassID(CLSID* clsid) override { return filter_->GetClassID(clsid); }
    // The overload with a start time belongs to IMediaFilter; it neither calls atRun nor obeys
    // kRun.
    HRESULT Run(REFERENCE_TIME start) override { return filter_->Run(start); }
    HRESULT GetState(DWORD ms, FILTER_STATE* state) override {
        return filter_->GetState(ms, state);
    }
    HRESULT SetSyncSource(IReferenceClock* clock) override {
        // The fault refuses a null clock as well as a real one, and the real graph keeps the clock
        // it had.
        return Fails(kSyncSource) ? E_FAIL : filter_->SetSyncSource(clock);
    }
    HRESULT GetSyncSource(IReferenceClock** clock) override {
        return filter_->GetSyncSource(clock);
    }
    // IMediaSeeking
    HRESULT GetCapabilities(DWORD* caps) override {
        // On the fault caps is left unwritten, so a caller has to go by the result.
        return Fails(kCapabilities) ? E_FAIL : seeking_->GetCapabilities(caps);
    }
    HRESULT CheckCapabilities(DWORD* caps) override { return seeking_->CheckCapabilities(caps); }
    HRESULT IsFormatSupported(const GUID* f) override { return seeking_->IsFormatSupported(f); }
    HRESULT GetTimeFormat(GUID* f) override { return seeking_->GetTimeFormat(f); }
    HRESULT SetTimeFormat(const GUID* f) override { return seeking_->SetTimeFormat(f); }
    HRESULT GetDuration(LONGLONG* duration) override {
        // Checked first, so it wins when both duration faults are set. The real graph is not
        // asked, and neither plan_.duration nor the caller's variable changes.
        if (Fails(kNoDuration)) return E_FAIL;
        HRESULT hr = seeking_->GetDuration(duration);
        // Must come before the zeroing below: for a 30-second source the plan keeps about
        // 300,000,000 (units of 100 ns) while the caller is given 0 with a success code.
        if (SUCCEEDED(hr)) plan_.duration = *duration;
        if (Fails(kZeroDuration)) *duration = 0;
        return hr;
    }
    HRESULT GetStopPosition(LONGLONG* stop) override { return seeking_->GetStopPosition(stop); }
    HRESULT GetCurrentPosition(LONGLONG* current) override {
        HRESULT hr = seeking_->GetCurrentPosition(current);
        // A failed read leaves the previous position in place, so the hooks compare the window
        // with the last value the caller really received.
        if (SUCCEEDED(hr)) plan_.position = *current;
        return hr;
    }
    HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override {
        return seeking_->GetPositions(current, stop);
    }
    HRESULT GetRate(double* rate) override { return seeking_->GetRate(rate); }
    // IMediaEvent
    HRESULT WaitForCompletion(LONG ms, LONG* code) override {
        // Runs before the wait, so what it samples is the state the previous pass of the caller's
        // loop left behind.
        Call(plan_.atWait);
        return event_->WaitForCompletion(ms, code);
    }
    HRESULT GetEvent(LONG* code, LONG_PTR* p1, LONG_PTR* p2, LONG ms) override {
        return event_->GetEvent(code, p1, p2, ms);
    }
    HRESULT FreeEventParams(LONG code, LONG_PTR p1, LONG_PTR p2) override {
        return event_->FreeEventParams(code, p1, p2);
    }

  protected:
    // The order matters: the four queried pointers also count as references to the real graph, so
    // they go first. Were they still held, the count recorded below could not reach 0 even with no
    // outside holder.
    ~FaultyGraph() override {
        control_.reset();
        seeking_.reset();
        event_.reset();
        filter_.reset();
        // detach gives up the pointer without releasing it, so this explicit Release is the
        // wrapper's last and its return value is what others still hold. real_ is then empty and
        // its own destructor releases nothing more.
        plan_.realGraphLeft = real_.detach()->Release();
    }

  private:
    com::Ptr<IGraphBuilder> real_;
    com::Ptr<IMediaControl> control_;
    com::Ptr<IMediaSeeking> seeking_;
    com::Ptr<IMediaEvent> event_;
    com::Ptr<IMediaFilter> filter_;
};

// The multiplexer as the capture graph builder hands it out: the real one, whose
// interleaving settings can be refused. The graph holds the real one; pins are its own.
class FaultyMux : public com::Object<IBaseFilter, IConfigInterleaving>, Counted {
  public:
    FaultyMux(Plan& plan, com::Ptr<IBaseFilter> real)
        : Counted(plan),
          real_(std::move(real)),
          interleaving_(com::Ptr<IConfigInterleaving>::Query(real_)) {}

    // IMediaFilter
    HRESULT GetClassID(CLSID* clsid) override { return real_->GetClassID(clsid); }
    HRESULT Stop() override { return real_->Stop(); }
    HRESULT Pause() override { return real_->Pause(); }
    HRESULT Run(REFERENCE_TIME start) override { return real_->Run(start); }
    HRESULT GetState(DWORD ms, FILTER_STATE* state) override { return real_->GetState(ms, state); }
    HRESULT SetSyncSource(IReferenceClock* clock) override { return real_->SetSyncSource(clock); }
    HRESULT GetSyncSource(IReferenceClock** clock) override { return real_->GetSyncSource(clock); }
    // IBaseFilter
    HRESULT EnumPins(IEnumPins** out) override { return real_->EnumPins(out); }
    HRESULT FindPin(LPCWSTR id, IPin** pin) override { return real_->FindPin(id, pin); }
    HRESULT QueryFilterInfo(FILTER_INFO* info) override { return real_->QueryFilterInfo(info); }
    HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override {
        return real_->JoinFilterGraph(graph, name);
    }
    HRESULT QueryVendorInfo(LPWSTR* info) override { return real_->QueryVendorInfo(info); }
    // IConfigInterleaving
    HRESULT put_Mode(InterleavingMode mode) override {
        // A refused mode is not passed on, so the real multiplexer keeps its earlier setting;
        // put_Interleaving below works the same way with its own bit.
        return Fails(kInterleavingMode) ? E_FAIL : interleaving_->put_Mode(mode);
    }
    HRESULT get_Mode(InterleavingMode* mode) override { return interleaving_->get_Mode(mode); }
    HRESULT put_Interleaving(const REFERENCE_TIME* period, const REFERENCE_TIME* preroll) override {
        return Fails(kInterleavingTimes) ? E_FAIL
                                         : interleaving_->put_Interleaving(period, preroll);
    }
    HRESULT get_Interleaving(REFERENCE_TIME* period, REFERENCE_TIME* preroll) override {
        return interleaving_->get_Interleaving(period, preroll);
    }

  protected:
    ~FaultyMux() override = default;

  private:
    com::Ptr<IBaseFilter> real_;
    com::Ptr<IConfigInterleaving> interleaving_;
};

// The real capture graph builder, whose multiplexer comes out wrapped.
class FaultyBuilder : public com::Object<ICaptureGraphBuilder>, Counted {
  public:
    FaultyBuilder(Plan& plan, com::Ptr<ICaptureGraphBuilder> real)
        : Counted(plan), real_(std::move(real)) {}

    // Passes the pointer on as it came: given a FaultyGraph, the real builder makes its graph
    // calls on the wrapper.
    HRESULT SetFiltergraph(IGraphBuilder* graph) override { return real_->SetFiltergraph(graph); }
    HRESULT GetFiltergraph(IGraphBuilder** graph) override { return real_->GetFiltergraph(graph); }
    HRESULT SetOutputFileName(const GUID* type, LPCOLESTR file, IBaseFilter** mux,
                              IFileSinkFilter** sink) override {
        HRESULT hr = real_->SetOutputFileName(type, file, mux, sink);
        // Adopt takes over the reference the real builder returned without adding one, and detach
        // gives the caller the new wrapper's single reference in its place. A failed call or a
        // caller that asked for no multiplexer gets no wrapper.
        if (SUCCEEDED(hr) && mux && *mux)
            *mux = com::Make<FaultyMux>(plan_, com::Ptr<IBaseFilter>::Adopt(*mux)).detach();
        return hr;
    }

  protected:
    ~FaultyBuilder() override = default;

  private:
    com::Ptr<ICaptureGraphBuilder> real_;
};

// A factory that makes the real object with the framework's own factory and wraps it.
template <class Wrapper, class I>
com::Factory Wrapping(Plan& plan, HRESULT (*real)(REFIID, void**)) {
    // The lambda stays in the class table and refers to the plan, so the plan has to live at least
    // until the table entry is replaced.
    return [&plan, real](REFIID riid, void** ppv) -> HRESULT {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        com::Ptr<I> inner;
        HRESULT hr = real(I::Iid(), inner.put_void());
        if (FAILED(hr)) return hr;
        // The temporary pointer drops its reference at the end of the statement, leaving the
        // caller's from QueryInterface. If riid is refused, that drop destroys the wrapper and
        // alive returns to its former value.
        return com::Make<Wrapper>(plan, std::move(inner))->QueryInterface(riid, ppv);
    };
}

}  // namespace

WrappedFramework::WrappedFramework(Plan& plan) {
    com::RegisterClass(CLSID_FilterGraph,
                       Wrapping<FaultyGraph, IGraphBuilder>(plan, dshow::CreateFilterGraph));
    com::RegisterClass(CLSID_CaptureGraphBuilder, Wrapping<FaultyBuilder, ICaptureGraphBuilder>(
                                                      plan, dshow::CreateCaptureGraphBuilder));
}

// Changes just the class table; wrappers already handed out go on using the plan.
WrappedFramework::~WrappedFramework() {
    com::RegisterClass(CLSID_FilterGraph, dshow::CreateFilterGraph);
    com::RegisterClass(CLSID_CaptureGraphBuilder, dshow::CreateCaptureGraphBuilder);
}

}  // namespace faults
