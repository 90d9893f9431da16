// The filter graph: holds the filters (a reference each), connects pins (directly or
// through intelligent connect), runs and stops them together, collects their events
// and reports duration and position. A run (graph_run.h) is made by Run and ended by
// Stop: it makes the engines and the threads, which live only while it does.
//
// Threads: the building and control calls come from the application's thread (the
// controlling thread); the IGraphEvents calls come from streaming threads. lock_ guards
// the filters, the state and the run; eventLock_ the events, positions and waiters.
// Completion: EC_COMPLETE once every sink (a filter with connected inputs and no connected
// output) has seen the end of its streams; the first streaming error gives EC_ERRORABORT
// instead, and so does a source that could not read all its data, once its streams have
// ended. A stop ends every wait for an event: WaitForCompletion and GetEvent return at
// once, even without a limit. Once complete, the position and the duration are both where
// the output ends: a source whose data ended before the length its headers claim (cut
// short, or shrinking during the run) is as long as what it gave.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dshow/base_filter.h"

namespace dshow {

class GraphRun;

class FilterGraph : public com::Object<IGraphBuilder, IMediaControl, IMediaSeeking, IMediaEvent,
                                       IMediaFilter, IGraphEvents> {
  public:
    FilterGraph();

    // IFilterGraph
    HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override;
    HRESULT RemoveFilter(IBaseFilter* filter) override;
    HRESULT EnumFilters(IEnumFilters** out) override;
    HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) override;
    HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) override;
    HRESULT Reconnect(IPin* pin) override;
    HRESULT Disconnect(IPin* pin) override;
    HRESULT SetDefaultSyncSource() override;
    // IGraphBuilder
    HRESULT Connect(IPin* out, IPin* in) override;
    HRESULT Render(IPin* out) override;
    HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) override;
    HRESULT AddSourceFilter(LPCWSTR fileName, LPCWSTR filterName, IBaseFilter** filter) override;
    HRESULT SetLogFile(DWORD_PTR) override { return S_OK; }
    HRESULT Abort() override { return S_OK; }
    HRESULT ShouldOperationContinue() override { return S_OK; }
    // IMediaControl (and IMediaFilter's Stop/Pause)
    HRESULT Run() override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    HRESULT GetState(LONG msTimeout, OAFilterState* state) override;
    HRESULT StopWhenReady() override { return Stop(); }
    // IMediaFilter
    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT GetState(DWORD msTimeout, FILTER_STATE* state) override;
    HRESULT SetSyncSource(IReferenceClock* clock) override;
    HRESULT GetSyncSource(IReferenceClock** clock) override;
    // IMediaSeeking
    HRESULT GetCapabilities(DWORD* capabilities) override;
    HRESULT CheckCapabilities(DWORD* capabilities) override;
    HRESULT IsFormatSupported(const GUID* format) override;
    HRESULT GetTimeFormat(GUID* format) override;
    HRESULT SetTimeFormat(const GUID* format) override;
    HRESULT GetDuration(LONGLONG* duration) override;
    HRESULT GetStopPosition(LONGLONG* stop) override;
    HRESULT GetCurrentPosition(LONGLONG* current) override;
    HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
    HRESULT GetRate(double* rate) override;
    // IMediaEvent
    HRESULT WaitForCompletion(LONG msTimeout, LONG* evCode) override;
    HRESULT GetEvent(LONG* evCode, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout) override;
    HRESULT FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }
    // IGraphEvents
    void NotifyEvent(LONG code, LONG_PTR param1) override;
    void SinkEnded() override;
    void SourceFailed(HRESULT cause) override;
    void ReportPosition(REFERENCE_TIME position) override;

    // The filters in the order they were added.
    std::vector<com::Ptr<IBaseFilter>> Filters() const;
    // Threads waiting in WaitForCompletion or GetEvent right now.
    int EventWaiters();

  protected:
    ~FilterGraph() override;

  private:
    struct Entry {
        com::Ptr<IBaseFilter> filter;
        std::u16string name;
    };
    // `trail` collects, for the log, what each attempt offered and why it was refused.
    HRESULT ConnectRecursive(IPin* out, IPin* in, int depth, std::vector<std::string>* trail);
    std::u16string UniqueName(LPCWSTR wanted) const;
    // Counts the sinks, resets the events and starts a run of every filter.
    HRESULT StartRun();
    // Stops every filter; the first failure of a filter to finish its output.
    HRESULT StopAll();
    // Waits on eventCv_ until `ready` (msTimeout < 0: without a limit); false on timeout.
    bool WaitEvent(std::unique_lock<std::mutex>& g, LONG msTimeout,
                   const std::function<bool()>& ready);

    mutable std::mutex lock_;
    std::vector<Entry> filters_;          // guarded by lock_
    FILTER_STATE state_ = State_Stopped;  // guarded by lock_
    // Guarded by lock_; made and ended on the controlling thread only.
    std::unique_ptr<GraphRun> run_;

    std::mutex eventLock_;
    std::condition_variable eventCv_;
    struct Event {
        LONG code;
        LONG_PTR param1;
    };
    // Guarded by eventLock_:
    std::deque<Event> events_;
    LONG finishedCode_ = 0;  // set once the run completed or aborted
    bool stopping_ = false;
    std::uint64_t stops_ = 0;  // counts the stops, so a waiter sees one it slept through
    int eventWaiters_ = 0;
    int sinksLeft_ = 0;
    HRESULT sourceFailure_ = S_OK;  // a source's failure, told at the end (eventLock_)
    REFERENCE_TIME position_ = 0;   // what the progress shows: at most the duration
    REFERENCE_TIME duration_ = 0;
    REFERENCE_TIME written_ = 0;  // what the output holds, however long the source said
    bool completed_ = false;      // duration_ is then what the source gave
};

}  // namespace dshow
