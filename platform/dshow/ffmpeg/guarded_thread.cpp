// What an exception on a thread of a run means.
#include "platform/dshow/ffmpeg/guarded_thread.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <system_error>

namespace dshow::ff {

HRESULT ExceptionStatus(win32::log::Category category, const char* what,
                        std::exception_ptr e) noexcept {
    HRESULT status = E_FAIL;
    const char* cause = "an unexpected exception";
    char detail[160] = "";
    try {
        std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
        status = E_OUTOFMEMORY;
        cause = "out of memory";
    } catch (const std::system_error& error) {
        // std::thread's only failure: pthread_create's EAGAIN (a task limit, or no room
        // for a stack) or, rarely, ENOMEM.
        const int code = error.code().value();
        if (code == EAGAIN || code == ENOMEM || code == EPERM) {
            status = E_OUTOFMEMORY;
            cause = "cannot start a thread";
            std::snprintf(detail, sizeof detail, " (the system gives no more: %s)",
                          code == EAGAIN ? "a task or memory limit" : "no memory for its stack");
        } else {
            std::snprintf(detail, sizeof detail, " (%s)", error.what());
        }
    } catch (const std::exception& error) {
        std::snprintf(detail, sizeof detail, " (%s)", error.what());
    } catch (...) {
    }
    // The log formats into strings of its own: short of memory it may throw too.
    try {
        win32::log::Error(category, "%s: %s%s", what, cause, detail);
    } catch (...) {
    }
    return status;
}

}  // namespace dshow::ff
