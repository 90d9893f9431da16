// The system's tick count: milliseconds since an arbitrary start, never going back,
// for measuring how long something took (not the time of day).
#pragma once

#include "platform/win32/types.h"

// Wraps around after 49.7 days, as on Windows; GetTickCount64 does not.
DWORD GetTickCount();
ULONGLONG GetTickCount64();
