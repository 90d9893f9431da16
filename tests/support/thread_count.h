// The threads of this process, as the kernel lists them: what a test compares before a
// piece starts and after it has gone, to tell that every thread it started has ended.
#pragma once

#include <filesystem>
#include <thread>

inline int ThreadCount() {
    // A sanitizer's runtime brings up a helper thread with the process's first thread:
    // counted from then on, it is part of the process at rest.
    static const bool warm = (std::thread([] {}).join(), true);
    (void)warm;
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}
