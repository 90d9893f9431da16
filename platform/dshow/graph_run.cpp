// A run of a filter graph: every filter through its steps, each step over every filter.
#include "platform/dshow/graph_run.h"

#include "platform/dshow/base_filter.h"
#include "platform/dshow/describe.h"
#include "platform/dshow/ffmpeg/guarded_thread.h"
#include "platform/dshow/ffmpeg/thread_budget.h"
#include "platform/win32/log.h"

namespace dshow {
namespace {

using win32::log::Category;

BaseFilter* Own(IBaseFilter* f) {
    return dynamic_cast<BaseFilter*>(f);
}

// Logs a step that failed, without letting the log's own want of memory escape.
void LogFailure(const char* step, IBaseFilter* filter, HRESULT hr) noexcept {
    try {
        win32::log::Error(Category::Graph, "%s cannot %s: %s", FilterLabel(filter).c_str(), step,
                          StatusName(hr).c_str());
    } catch (...) {
    }
}

}  // namespace

GraphRun::GraphRun(std::vector<com::Ptr<IBaseFilter>> filters)
    : filters_(std::move(filters)), cores_(ff::UsableCores()) {}

GraphRun::~GraphRun() {
    Stop();
}

HRESULT GraphRun::Start() {
    started_ = true;
    const ff::ThreadBudget budget(cores_);
    win32::log::Info(Category::Graph, "run on %d cores", cores_);
    struct Step {
        const char* name;
        HRESULT (*own)(BaseFilter*, const ff::ThreadBudget&);
        HRESULT (*foreign)(IBaseFilter*);
    };
    static constexpr Step kSteps[] = {
        {"make its engines",
         [](BaseFilter* f, const ff::ThreadBudget& b) { return f->BeginEngines(b); },
         [](IBaseFilter*) { return S_OK; }},
        {"start", [](BaseFilter* f, const ff::ThreadBudget&) { return f->BeginPrepared(); },
         [](IBaseFilter* f) { return f->Pause(); }},
        {"run", [](BaseFilter* f, const ff::ThreadBudget&) { return f->BeginStreaming(); },
         [](IBaseFilter* f) { return f->Run(0); }},
    };
    for (const Step& step : kSteps) {
        for (auto& f : filters_) {
            BaseFilter* own = Own(f.get());
            // What a step throws (memory that cannot be had) is its failure.
            const HRESULT hr = ff::Guarded(Category::Graph, step.name, [&] {
                return own ? step.own(own, budget) : step.foreign(f.get());
            });
            if (FAILED(hr)) {
                LogFailure(step.name, f.get(), hr);
                Stop();
                return hr;
            }
        }
    }
    return S_OK;
}

HRESULT GraphRun::Stop() {
    if (!started_) return S_OK;
    started_ = false;
    // Three passes so that no filter finishes its output while another still streams into
    // it: wake everybody, wait for every thread, then finish and let the engines go.
    for (auto& f : filters_)
        if (BaseFilter* own = Own(f.get())) own->SignalStop();
    for (auto& f : filters_)
        if (BaseFilter* own = Own(f.get())) own->JoinStop();
    HRESULT result = S_OK;
    for (auto& f : filters_) {
        BaseFilter* own = Own(f.get());
        const HRESULT hr = own ? own->EndRun() : f->Stop();
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return result;
}

}  // namespace dshow
