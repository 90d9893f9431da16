// The shell's "open" verb and the system beep. Both go through the seams of seams.h when a
// test installs them; otherwise the real desktop (QDesktopServices, QApplication::beep)
// does the work. Call on the user-interface thread.
#pragma once

#include "platform/win32/types.h"
#include "platform/win32/user_constants.h"

// Opens `file` with `operation` ("open" or null, which means the same; any other verb
// fails with SE_ERR_NOASSOC). A target with a URL scheme (http:, https:, mailto:, file:)
// is opened as that URL; anything else as a local file, relative to `directory` when it
// is given. `parameters` and `showCommand` are accepted and not used (the desktop decides
// how the target appears). Returns a value greater than 32 on success and
// SE_ERR_FNF / SE_ERR_NOASSOC / ERROR_FILE_NOT_FOUND (<= 32) on failure; an empty or
// null target fails with SE_ERR_FNF without asking the desktop.
HINSTANCE ShellExecute(HWND owner, LPCSTR operation, LPCSTR file, LPCSTR parameters,
                       LPCSTR directory, INT showCommand);
inline HINSTANCE ShellExecuteA(HWND h, LPCSTR o, LPCSTR f, LPCSTR p, LPCSTR d, INT s) {
    return ShellExecute(h, o, f, p, d, s);
}

constexpr INT_PTR SE_ERR_FNF = 2;
constexpr INT_PTR SE_ERR_PNF = 3;
constexpr INT_PTR SE_ERR_ACCESSDENIED = 5;
constexpr INT_PTR SE_ERR_NOASSOC = 31;

// Sounds the beep for `type` (MB_OK, MB_ICONHAND, ..., MB_SIMPLEBEEP); all kinds sound the
// desktop's one beep. Always TRUE.
BOOL MessageBeep(UINT type);
