// Loadable modules. The system loads exactly one module, the Windows Help program
// "winhlp32.exe", for its cursor resource 106 (the hand cursor); that module is built in.
// Handles are counted: each successful LoadLibrary needs one FreeLibrary.
#pragma once

#include "platform/win32/types.h"

// Resolves "winhlp32.exe" (any case) given alone or at the end of a path with '\\' or '/'
// separators to the built-in help module. Any other name returns null with the last
// error ERROR_MOD_NOT_FOUND; a null or empty name, ERROR_INVALID_PARAMETER.
HMODULE LoadLibrary(LPCSTR fileName);
inline HMODULE LoadLibraryA(LPCSTR f) {
    return LoadLibrary(f);
}
// Drops one reference; FALSE with ERROR_INVALID_HANDLE for a handle that is not loaded.
BOOL FreeLibrary(HMODULE module);

// The program's own module (resources registered by the system's code live there).
HMODULE GetModuleHandle(LPCSTR moduleName);

namespace win32 {
// Whether `module` is the built-in help module and still loaded.
bool IsHelpModule(HMODULE module);
// The program's own module handle (GetModuleHandle(nullptr)).
HINSTANCE ProgramModule();
// Resource number of the hand cursor inside the help module.
constexpr UINT kHelpModuleHandCursor = 106;
}  // namespace win32
