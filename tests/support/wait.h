// Waiting in tests for something to have happened: the condition is looked at every few
// milliseconds until it holds, with a deadline that only bounds a hang (a fault), never
// measures the machine's speed. A test never sleeps a fixed time in place of a wait.
#pragma once

#include <chrono>
#include <thread>

namespace support {

// What a test waits for at most.
inline constexpr std::chrono::milliseconds kGenerousDeadline{120000};

// Waits until `done()`, at most `deadline`; whether it holds.
template <typename Done>
bool WaitUntil(Done&& done, std::chrono::milliseconds deadline = kGenerousDeadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace support
