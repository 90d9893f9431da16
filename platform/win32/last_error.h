// The thread's last error code, as the Windows calls set and read it.
#pragma once

#include "platform/win32/types.h"

namespace win32 {
void SetLastError(DWORD code);
}  // namespace win32

DWORD GetLastError();
void SetLastError(DWORD code);
