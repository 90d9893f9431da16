// The base of every filter: pins in a stable order (inputs and outputs as added), the
// IBaseFilter operations, the run steps that a run drives and the hooks each filter
// fills in (which types it takes and offers, what it does with a sample).
//
// Run steps (driven by the run, graph_run.h, on the controlling thread; a filter run
// alone through Pause, Run and Stop takes them all itself):
//   MakeEngines()    make what lives only while the graph runs (decoders, converters,
//                    encoders and their threads), sized by the run's Budget()
//   Prepare()        open files, reset the run's state, start the input workers
//   StartStreaming() sources start producing (after every filter is prepared)
//   SignalStop()     close queues, tell loops to end, cancel reads: wakes every waiting
//                    thread of the filter
//   JoinStop()       join this filter's threads
//   FinishStop()     finish the output (e.g. the AVI trailer), once no thread runs;
//                    a failure means the output is not whole where it was asked for
//   ReleaseEngines() let go of what MakeEngines made, and the threads inside it
//
// Connection hooks (CheckInputType, OnInputConnected, OutputTypes, CheckOutputType,
// OnOutputConnected) run on the controlling thread while the filter is stopped and make
// no engine: what a media type needs of one is found out without its threads. Process()
// runs on a streaming thread: an input pin's worker, or the sender's. Every thread a filter
// starts goes through StartThread or its pins, so a thread that cannot start is the
// run's failure and what a thread throws never ends the process.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/dshow/graph_events.h"
#include "platform/dshow/pin.h"

namespace dshow {

namespace ff {
class ThreadBudget;  // ffmpeg/thread_budget.h, for the filters that make engines
}

class BaseFilter : public com::Object<IBaseFilter> {
  public:
    explicit BaseFilter(const CLSID& clsid);

    HRESULT GetClassID(CLSID* clsid) override;
    // The status of FinishStop: whether the filter's output was finished.
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT GetState(DWORD msTimeout, FILTER_STATE* state) override;
    HRESULT SetSyncSource(IReferenceClock* clock) override;
    HRESULT GetSyncSource(IReferenceClock** clock) override;
    HRESULT EnumPins(IEnumPins** out) override;
    HRESULT FindPin(LPCWSTR id, IPin** pin) override;
    HRESULT QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    HRESULT QueryVendorInfo(LPWSTR* info) override;

    // ---- hooks ----
    virtual HRESULT CheckInputType(InputPin* pin, const AM_MEDIA_TYPE& mt);
    virtual HRESULT OnInputConnected(InputPin* pin) { return S_OK; }
    virtual void OnInputDisconnected(InputPin* pin) {}
    virtual std::vector<MediaType> OutputTypes(OutputPin* pin) { return {}; }
    // Whether `pin` may connect with `mt` (one of OutputTypes or the receiver's).
    virtual HRESULT CheckOutputType(OutputPin* pin, const AM_MEDIA_TYPE& mt);
    virtual void OnOutputConnected(OutputPin* pin) {}
    // Takes one sample of `pin`'s stream. A failure aborts the run.
    virtual HRESULT Process(InputPin* pin, SamplePtr s) { return S_OK; }
    // The source's duration in 100 ns (0: not known here).
    virtual REFERENCE_TIME Duration() { return 0; }

    // ---- run steps ----
    virtual HRESULT MakeEngines() { return S_OK; }
    virtual HRESULT Prepare();
    virtual HRESULT StartStreaming() { return S_OK; }
    virtual void SignalStop();
    virtual void JoinStop();
    virtual HRESULT FinishStop() { return S_OK; }
    virtual void ReleaseEngines() {}

    // ---- the run's side of the steps (GraphRun, or Pause/Run/Stop of a lone filter) ----
    // MakeEngines with `budget`, which Budget() gives until the run ends.
    HRESULT BeginEngines(const ff::ThreadBudget& budget);
    // Prepare; the filter is paused.
    HRESULT BeginPrepared();
    // StartStreaming; the filter runs.
    HRESULT BeginStreaming();
    // What is left of the steps from SignalStop on (those run already are cheap again);
    // FinishStop's status. The filter is stopped and holds no engine.
    HRESULT EndRun();

    // ---- for pins and subclasses ----
    std::vector<Pin*> Pins() const;
    InputPin* InputAt(std::size_t n) const;
    OutputPin* OutputAt(std::size_t n) const;
    bool Stopped() const { return state_ == State_Stopped; }
    // The run's thread budget (the process's cores outside a run).
    ff::ThreadBudget Budget() const;
    // Reports a streaming failure to the graph (EC_ERRORABORT), once per run.
    void ReportError(HRESULT hr);
    void ReportPosition(REFERENCE_TIME t);
    // Called by an input pin after it processed the end of its stream.
    void InputEnded(InputPin* pin);
    IGraphEvents* Events() const { return events_; }

  protected:
    // Checks that no streaming thread is left: by then the derived filter's members are
    // gone and its overrides unreachable, so a thread still running would call into
    // nothing. A filter with threads ends them with StopThreads in its own destructor.
    ~BaseFilter() override;
    // Wakes and joins this filter's threads (SignalStop and JoinStop, overrides included).
    void StopThreads();
    // Starts one of the filter's own threads for the run (a source's loop): S_OK, or the
    // failure (logged) when it cannot start. What its body throws is logged and reported
    // as the run's failure (EC_ERRORABORT); it never ends the process.
    HRESULT StartThread(const char* what, std::thread* thread, std::function<void()> body);
    // `queued`: a worker of its own (InputThread::Worker), else the sender's thread.
    InputPin* AddInputPin(std::u16string name, bool queued, std::size_t maxCount = 8,
                          std::size_t maxBytes = 64u << 20);
    InputPin* AddInputPin(std::u16string name, InputThread thread, std::size_t maxCount,
                          std::size_t maxBytes);
    OutputPin* AddOutputPin(std::u16string name);

    mutable std::mutex pinLock_;
    std::vector<std::unique_ptr<Pin>> pins_;

  private:
    CLSID clsid_;
    std::atomic<FILTER_STATE> state_{State_Stopped};
    // The run's steps taken so far; the controlling thread's.
    bool engines_ = false;           // MakeEngines was called: ReleaseEngines is due
    bool prepared_ = false;          // Prepare was called: FinishStop is due
    int budgetCores_ = 0;            // the run's budget's, set by BeginEngines; 0: the process's
    IFilterGraph* graph_ = nullptr;  // no reference: the graph owns us
    IGraphEvents* events_ = nullptr;
    std::u16string name_;
    std::atomic<bool> errorReported_{false};
    std::atomic<bool> sinkReported_{false};
};

}  // namespace dshow
