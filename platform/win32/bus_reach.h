// Reaching a D-Bus bus without being held by it. Qt's D-Bus talks through a thread of
// its own and waits for that thread, and for the bus's first answer, without a limit:
// when the thread cannot start (no memory, no threads left to the user) or the bus never
// answers, the first call to it never returns. So the first contact is made on a thread
// of ours and waited for a while; one that has not returned by then is left behind.
#pragma once

#include <chrono>
#include <functional>

namespace win32::dbus {

// Runs `connect` (which makes the first contact and says whether the bus is connected)
// on a thread of its own and waits at most `bound` for its answer. False when the bus is
// not connected, did not answer in time, or no thread could be started; `what` names
// the bus for the log.
bool ReachWithin(std::function<bool()> connect, std::chrono::milliseconds bound, const char* what);

}  // namespace win32::dbus
