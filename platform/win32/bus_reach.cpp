// The first contact with a bus, on a thread that may be left behind.
#include "platform/win32/bus_reach.h"

#include <stdlib.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/win32/log.h"

namespace win32::dbus {
namespace {

// A first contact left behind keeps Qt's D-Bus thread waiting on the bus, and Qt's
// teardown at the process's exit waits for that thread without a limit. A process that
// left one behind ends at its exit without the teardown, once its own output is out.
void EndWithoutTeardown(int status, void*) {
    log::FinishPending();
    std::fflush(nullptr);
    std::_Exit(status);
}

void EndWithoutTeardownAtExit() {
    static std::once_flag once;
    std::call_once(once, [] { ::on_exit(EndWithoutTeardown, nullptr); });
}

}  // namespace

bool ReachWithin(std::function<bool()> connect, std::chrono::milliseconds bound, const char* what) {
    // Shared with the thread, which may outlive this call.
    struct Answer {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<bool> connected;  // mutex
    };
    auto answer = std::make_shared<Answer>();
    try {
        std::thread([answer, connect = std::move(connect)] {
            const bool connected = connect();
            std::lock_guard lock(answer->mutex);
            answer->connected = connected;
            answer->done.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        log::Warning(log::Category::Power, "cannot start a thread to reach %s: %s", what, e.what());
        return false;
    }
    std::unique_lock lock(answer->mutex);
    if (!answer->done.wait_for(lock, bound, [&] { return answer->connected.has_value(); })) {
        log::Warning(log::Category::Power, "%s did not answer within %lld ms", what,
                     static_cast<long long>(bound.count()));
        EndWithoutTeardownAtExit();
        return false;
    }
    return *answer->connected;
}

}  // namespace win32::dbus
