// What a filter tells the graph it has joined, from any streaming thread: events (the
// first error aborts the run), the end of a sink, a source that failed before its end,
// the position reached by the output.
#pragma once

#include "platform/dshow/interfaces.h"

inline constexpr IID IID_IGraphEvents = {
    0x7a3c1e20, 0x5b2d, 0x4c11, {0x9e, 0x01, 0x54, 0x45, 0x53, 0x56, 0x41, 0x20}};

TESVANO_INTERFACE(IGraphEvents, IUnknown, IID_IGraphEvents)
// EC_ERRORABORT with the failing status as param1; ignored while the graph stops.
virtual void NotifyEvent(LONG code, LONG_PTR param1) = 0;
// A filter with no connected output has seen the end of every connected input.
virtual void SinkEnded() = 0;
// A source could not read all its data (`cause`): its streams end where the data did,
// so that what was read reaches the output, and the run then ends with EC_ERRORABORT
// and that cause instead of EC_COMPLETE. The first cause counts.
virtual void SourceFailed(HRESULT cause) = 0;
// Stream time (100 ns) up to which the output has been written.
virtual void ReportPosition(REFERENCE_TIME position) = 0;
TESVANO_INTERFACE_END
