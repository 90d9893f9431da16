// The figures of the conversion clock and the disk watch, without any window.
#pragma once

#include <string>

#include "platform/win32/types.h"

// Below this many whole mebibytes free the conversion is stopped: 52428800 bytes and
// more go on.
constexpr ULONGLONG kLowSpaceMebibytes = 50;

// Whether `freeBytes` is below the limit, counted in whole mebibytes (each division by
// 1024 rounded down).
bool IsLowOnSpace(ULONGLONG freeBytes);

// "%0.3fGB" of the bytes in units of 2^30: 5 GiB is "5.000GB", 52428800 bytes "0.049GB".
std::string FreeSpaceText(ULONGLONG freeBytes);

struct ClockParts {
    unsigned hours;
    unsigned minutes;
    unsigned seconds;
};
// Hours, minutes and seconds of a count of seconds, by unsigned integer division.
ClockParts SplitClock(DWORD seconds);

// "%d:%d:%d", no leading zeros: 3725 seconds is "1:2:5".
std::string ClockText(DWORD seconds);
