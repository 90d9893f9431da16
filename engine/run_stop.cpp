// RunStop: one stop of the graph, whoever asks for it first.
#include "engine/run_stop.h"

void RunStop::Stop(StopCause cause) {
    if (stopped_) return;
    LONG ended = 0;
    if (events_) events_->WaitForCompletion(0, &ended);
    if (ended == 0) cause_ = cause;
    stopped_ = true;
    result_ = control_ ? control_->Stop() : S_OK;
}

HRESULT RunStop::Finish() {
    if (!stopped_) {
        stopped_ = true;
        result_ = control_ ? control_->Stop() : S_OK;
    }
    return result_;
}
