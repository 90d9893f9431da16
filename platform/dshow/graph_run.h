// One run of a filter graph, from FilterGraph::Run to FilterGraph::Stop, and the one owner
// of what lives only while the graph runs, as a scheduler owns its tasks: it sizes the
// run's threads (one ff::ThreadBudget, from the cores the process may run on when the run
// starts), has every filter make its engines with it (decoders, the colour converter's
// band pool, encoders with their picture threads, band workers and lanes), starts every
// thread (the filters' input workers and their own threads, through their run steps),
// and stops them all. Filters keep their media types and their Process; the run only
// takes them through their steps (base_filter.h), each step over every filter before the
// next.
//
// Rules:
//  - A run is made and ended on the controlling thread (the one that calls
//    FilterGraph::Run and Stop: the application's), never on a thread of the run. Its
//    fields are that thread's alone; no lock guards them.
//  - Start: MakeEngines of every filter, then Prepare of every filter (outputs opened,
//    input workers started), then StartStreaming (the sources begin). The first failure
//    ends what was started, as Stop does, and is Start's result: the run holds nothing.
//  - Stop: SignalStop of every filter (the source's reader cancelled, every queue
//    aborted, every gate open: no thread of the run waits any more), then JoinStop of
//    every filter (each has ended its threads, or left behind a read that does not
//    return with what it uses kept alive), then FinishStop (the outputs finished, the
//    first failure is Stop's result) and ReleaseEngines (the engines gone, and the
//    threads inside them: libavcodec's, the pools', the picture encoders').
//  - Before Start and after Stop the process has no thread of the run.
//  - A thread that cannot start and memory that cannot be had are failures of the run
//    (E_OUTOFMEMORY, logged where they happen), never the end of the process: at Start
//    they are its result, while streaming they abort the run (EC_ERRORABORT).
#pragma once

#include <vector>

#include "platform/com/unknown.h"
#include "platform/dshow/interfaces.h"

namespace dshow {

class GraphRun {
  public:
    // A run of `filters` (the graph's, in the graph's order), not started yet.
    explicit GraphRun(std::vector<com::Ptr<IBaseFilter>> filters);
    // Stops the run if it still runs.
    ~GraphRun();
    GraphRun(const GraphRun&) = delete;
    GraphRun& operator=(const GraphRun&) = delete;

    HRESULT Start();
    HRESULT Stop();

  private:
    std::vector<com::Ptr<IBaseFilter>> filters_;
    int cores_;             // the cores of the run's thread budget
    bool started_ = false;  // Start was called and Stop was not
};

}  // namespace dshow
