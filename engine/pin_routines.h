// Pin look-ups over the media framework's filters: the n-th pin of a direction, and the
// search upstream from a pin for the n-th output whose first media type has a given
// major type (how a conversion finds the source's audio output).
#pragma once

#include "platform/dshow/dshow.h"

// The n-th pin of `direction` in the filter's own pin order, into *out with a reference
// the caller owns. E_POINTER without a filter or slot, E_FAIL when there is no such pin,
// the enumerator's status when the filter cannot list its pins. *out is emptied first
// (not released: it is an out slot).
HRESULT PinAt(IBaseFilter* filter, PIN_DIRECTION direction, int n, IPin** out);

// The n-th input or output pin, borrowed: the filter keeps it alive while the filter
// lives; a caller that keeps the pin takes its own reference at once. Empty when none.
IPin* InputPinAt(IBaseFilter* filter, int n);
IPin* OutputPinAt(IBaseFilter* filter, int n);

// Walks from the filter of `start` towards the source, filter by filter through the
// pin connected to each filter's last input, and counts the output pins whose first
// media type has `majorType`; the n-th of them goes into *out with a reference of its
// own and S_OK. E_FAIL when the walk ends without one; S_OK with *out untouched when a
// filter on the way cannot list its pins. *out is written only when a pin is found.
HRESULT FindUpstreamOutputPin(IPin* start, GUID majorType, int n, IPin** out);
