/*
 * Turns byte counts, seconds and stream positions into the figures and short texts shown during a
 * conversion. The functions share no state, so each result depends on its arguments alone. Both
 * clock texts get their fields from SplitClock.
 */
#include "monitor/clock_figures.h"

#include <algorithm>
#include <cstdio>

namespace {
constexpr double kBytesPerGigabyte = 1073741824.0;
}  // namespace

bool IsLowOnSpace(ULONGLONG freeBytes) {
    return freeBytes / 1024 / 1024 < kLowSpaceMebibytes;
}

std::string FreeSpaceText(ULONGLONG freeBytes) {
    char text[64];
    std::snprintf(text, sizeof text, "%0.3fGB", static_cast<double>(freeBytes) / kBytesPerGigabyte);
    return text;
}

ClockParts SplitClock(DWORD seconds) {
    return {seconds / 3600, seconds % 3600 / 60, seconds % 60};
}

std::string ClockText(DWORD seconds) {
    const ClockParts p = SplitClock(seconds);
    char text[40];
    std::snprintf(text, sizeof text, "%d:%d:%d", static_cast<int>(p.hours),
                  static_cast<int>(p.minutes), static_cast<int>(p.seconds));
    return text;
}

int ShareDone(LONGLONG position, LONGLONG total) {
    if (total <= 0 || position <= 0) return 0;
    // Multiplying as double keeps position * 100 from overflowing 64 bits.
    const double share = static_cast<double>(position) * 100.0 / static_cast<double>(total);
    // Capped before the cast, so a huge share cannot overflow int.
    return static_cast<int>(std::min(share, 99.0));
}

std::optional<DWORD> SecondsLeft(ULONGLONG elapsedMs, LONGLONG position, LONGLONG total) {
    if (total <= 0 || position <= 0 || position >= total || elapsedMs < 1000) return std::nullopt;
    // 30000 ms to reach 25 of 100 gives 30 * 75 / 25 = 90 seconds.
    const double left = static_cast<double>(elapsedMs) / 1000.0 *
                        static_cast<double>(total - position) / static_cast<double>(position);
    // Keeps the rounded value below within DWORD, since converting an out-of-range double is
    // undefined.
    if (left >= 4294967295.0) return std::nullopt;
    return static_cast<DWORD>(left + 0.5);
}

std::string RunTitle(const std::string& caption, int share, std::optional<DWORD> secondsLeft) {
    char text[64];
    if (secondsLeft) {
        const ClockParts p = SplitClock(*secondsLeft);
        std::snprintf(text, sizeof text, "%d%% 剩余%u:%02u:%02u - ", share, p.hours, p.minutes,
                      p.seconds);
    } else {
        std::snprintf(text, sizeof text, "%d%% - ", share);
    }
    // Appended outside the fixed buffer, so a long caption is not cut.
    return text + caption;
}
