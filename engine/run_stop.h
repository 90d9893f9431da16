// The stop of a conversion under way, shared by the run loop and the handlers that run
// nested inside it (the disk watch, the stop button, closing the window, the end of the
// session). The first stop reaches the graph's writing at once, before any box waits
// for the user, and finishes the output file with what it holds; the run loop then
// sees stopRequested and ends the run as after any stop.
#pragma once

#include "platform/dshow/interfaces.h"

// Why a run ended before its graph did.
enum class StopCause { None, DiskLow, User, Closing, SessionEnd };

class RunStop {
  public:
    // For the graph run through `control`, whose end `events` tells; both outlive this.
    RunStop(IMediaControl* control, IMediaEvent* events) : control_(control), events_(events) {}
    RunStop(const RunStop&) = delete;
    RunStop& operator=(const RunStop&) = delete;

    // Stops the graph now unless it is stopped already. A graph that has reached its end
    // meanwhile is stopped all the same, and the run counts as ended, not stopped.
    void Stop(StopCause cause);
    // Stops the graph if nobody has; what the stop said (a failure: the file could not be
    // finished where it was asked for, or STG_E_MEDIUMFULL: it ended at the disk's floor).
    HRESULT Finish();
    // The cause of a stop that came before the graph's end; None for a run that ended.
    StopCause Cause() const { return cause_; }

  private:
    IMediaControl* control_;
    IMediaEvent* events_;
    StopCause cause_ = StopCause::None;
    bool stopped_ = false;
    HRESULT result_ = S_OK;
};
