/*
 * Pure integer and formatting helpers that keep no state.
 */
#include "monitor/clock_figures.h"

#include <cstdio>

namespace {
constexpr double kBytesPerGigabyte = 1073741824.0;
}  // namespace

bool IsLowOnSpace(ULONGLONG freeBytes) {
    // 52428799 bytes give 51199 and then 49, which is low.
    return freeBytes / 1024 / 1024 < kLowSpaceMebibytes;
}

std::string FreeSpaceText(ULONGLONG freeBytes) {
    char text[64];
    std::snprintf(text, sizeof text, "%0.3fGB", static_cast<double>(freeBytes) / kBytesPerGigabyte);
    return text;
}

ClockParts SplitClock(DWORD seconds) {
    // 3725 gives 3725 / 3600 = 1, then 125 / 60 = 2, then 3725 % 60 = 5.
    return {seconds / 3600, seconds % 3600 / 60, seconds % 60};
}

std::string ClockText(DWORD seconds) {
    const ClockParts p = SplitClock(seconds);
    char text[40];
    std::snprintf(text, sizeof text, "%d:%d:%d", static_cast<int>(p.hours),
                  static_cast<int>(p.minutes), static_cast<int>(p.seconds));
    return text;
}
