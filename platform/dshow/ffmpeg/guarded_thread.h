// Starting a run's threads, and what becomes of an exception on one. The system may give
// no thread (a task limit such as `ulimit -u`, an address space with no room for one
// more stack): std::thread then throws std::system_error. The C++ library throws
// std::bad_alloc when memory cannot be had. Neither may end the process: a thread that
// cannot start is a failure of whatever asked for it, and what a thread's body throws
// stays on that thread, becomes a status there and is logged where it was caught.
//
// Every thread of the media framework starts through StartThread, and every body that
// may throw (C++ containers, strings, std::function) runs inside Guarded.
#pragma once

#include <exception>
#include <thread>
#include <utility>

#include "platform/win32/log.h"
#include "platform/win32/types.h"

namespace dshow::ff {

// The status an exception stands for: E_OUTOFMEMORY for memory that cannot be had and for
// a thread that cannot start, E_FAIL for anything else. Logs in `category`, never
// throwing, "<what>: out of memory" or "<what>: cannot start a thread (...)" (or the
// exception's own text).
HRESULT ExceptionStatus(win32::log::Category category, const char* what,
                        std::exception_ptr e) noexcept;

// Starts `body` on *thread, which holds no thread. S_OK; otherwise the status of why it
// cannot start (logged as "<what>: cannot start a thread"), and *thread stays empty.
template <class F>
HRESULT StartThread(win32::log::Category category, const char* what, std::thread* thread,
                    F&& body) noexcept {
    try {
        *thread = std::thread(std::forward<F>(body));
        return S_OK;
    } catch (...) {
        return ExceptionStatus(category, what, std::current_exception());
    }
}

// body()'s status (an HRESULT); an exception that leaves it becomes its status, logged.
template <class F>
HRESULT Guarded(win32::log::Category category, const char* what, F&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return ExceptionStatus(category, what, std::current_exception());
    }
}

}  // namespace dshow::ff
