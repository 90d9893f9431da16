// The base of every filter: pins in a stable order (inputs and outputs as added), the
// IBaseFilter operations, the run control that the graph drives and the hooks each
// filter fills in (which types it takes and offers, what it does with a sample).
//
// Run control (driven by the graph, on the controlling thread):
//   Prepare()        open files, create engines, start the input workers
//   StartStreaming() sources start producing (after every filter is prepared)
//   SignalStop()     close queues, tell loops to end: wakes every waiting thread
//   JoinStop()       join this filter's threads
//   FinishStop()     finish the output (e.g. the AVI trailer), once no thread runs;
//                    a failure means the output is not whole where it was asked for
// Process() runs on a streaming thread: an input pin's worker, or the sender's.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "platform/dshow/graph_events.h"
#include "platform/dshow/pin.h"

namespace dshow {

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

    // ---- run control ----
    virtual HRESULT Prepare();
    virtual HRESULT StartStreaming() { return S_OK; }
    virtual void SignalStop();
    virtual void JoinStop();
    virtual HRESULT FinishStop() { return S_OK; }

    // ---- for pins and subclasses ----
    std::vector<Pin*> Pins() const;
    InputPin* InputAt(std::size_t n) const;
    OutputPin* OutputAt(std::size_t n) const;
    bool Stopped() const { return state_ == State_Stopped; }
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
    InputPin* AddInputPin(std::u16string name, bool queued, std::size_t maxCount = 8,
                          std::size_t maxBytes = 64u << 20);
    OutputPin* AddOutputPin(std::u16string name);

    mutable std::mutex pinLock_;
    std::vector<std::unique_ptr<Pin>> pins_;

  private:
    CLSID clsid_;
    std::atomic<FILTER_STATE> state_{State_Stopped};
    IFilterGraph* graph_ = nullptr;  // no reference: the graph owns us
    IGraphEvents* events_ = nullptr;
    std::u16string name_;
    std::atomic<bool> errorReported_{false};
    std::atomic<bool> sinkReported_{false};
};

}  // namespace dshow
