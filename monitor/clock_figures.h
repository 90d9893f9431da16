// The figures of the conversion clock and the disk watch, without any window.
#pragma once

#include <optional>
#include <string>

#include "platform/win32/types.h"

// Below this many whole mebibytes free the conversion is stopped: 52428800 bytes and
// more go on.
constexpr ULONGLONG kLowSpaceMebibytes = 50;
// The same limit in bytes: the floor the output's writer keeps under the free space.
constexpr ULONGLONG kLowSpaceBytes = kLowSpaceMebibytes * 1024 * 1024;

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

// The share of a run done, in whole percent: position × 100 / total, truncated, 0 to 99
// while the run goes on (a position past an estimated total stays at 99).
int ShareDone(LONGLONG position, LONGLONG total);

// The time a run still needs, in whole seconds, estimated from the run so far: it took
// `elapsedMs` to reach `position` of `total`, and goes on at that pace. None before
// anything has been converted, or a second has passed, or past the total.
std::optional<DWORD> SecondsLeft(ULONGLONG elapsedMs, LONGLONG position, LONGLONG total);

// The window's title during a run: the share done and the time left before the
// window's own caption, "37% 剩余0:01:23 - caption" (GBK), or "37% - caption" without an
// estimate.
std::string RunTitle(const std::string& caption, int share, std::optional<DWORD> secondsLeft);
