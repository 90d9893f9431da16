/*
 * Keeps one error code per thread, which both setters write and the getter returns.
 */
#include "platform/win32/last_error.h"

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}

namespace win32 {
void SetLastError(DWORD code) {
    lastError = code;
}
}  // namespace win32

DWORD GetLastError() {
    return lastError;
}
void SetLastError(DWORD code) {
    win32::SetLastError(code);
}
