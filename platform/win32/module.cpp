// Loadable modules: the program's own module and the built-in Windows Help module whose
// only use is its hand cursor (resource 106). Handles are addresses of static records.
#include "platform/win32/module.h"

#include <cctype>
#include <string_view>

#include "platform/win32/last_error.h"

namespace {
// Keeps two static records whose addresses serve as module handles, so checking a handle is a
// pointer comparison and nothing is allocated or unloaded. LoadLibrary raises the help module's
// count and FreeLibrary lowers it. At zero the lookups treat that module as not loaded, although
// its address stays the same.
struct Module {
    const char* name;
    int references;
};
Module programModule{"", 1};
Module helpModule{"winhlp32.exe", 0};

HMODULE HandleOf(Module& m) {
    return reinterpret_cast<HMODULE>(&m);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}
}  // namespace

HMODULE LoadLibrary(LPCSTR fileName) {
    if (!fileName || !*fileName) {
        win32::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string_view path(fileName);
    // For "C:\Windows\WINHLP32.EXE" the cut is at 10 and the name starts at 11. A path ending in a
    // separator leaves an empty name, which is reported as not found.
    const auto cut = path.find_last_of("\\/");
    const std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
    if (!EqualsNoCase(name, helpModule.name)) {
        win32::SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    ++helpModule.references;
    return HandleOf(helpModule);
}

BOOL FreeLibrary(HMODULE module) {
    // The count test stops it from going below zero: after two loads, a third FreeLibrary fails
    // with ERROR_INVALID_HANDLE.
    if (module == HandleOf(helpModule) && helpModule.references > 0) {
        --helpModule.references;
        return TRUE;
    }
    if (module == HandleOf(programModule)) return TRUE;  // never unloaded
    win32::SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

// Adds no reference, so its result must not be paired with FreeLibrary.
HMODULE GetModuleHandle(LPCSTR moduleName) {
    if (!moduleName) return HandleOf(programModule);
    std::string_view name(moduleName);
    const auto cut = name.find_last_of("\\/");
    if (cut != std::string_view::npos) name = name.substr(cut + 1);
    if (EqualsNoCase(name, helpModule.name) && helpModule.references > 0)
        return HandleOf(helpModule);
    win32::SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

namespace win32 {
bool IsHelpModule(HMODULE module) {
    return module == HandleOf(helpModule) && helpModule.references > 0;
}
HINSTANCE ProgramModule() {
    return HandleOf(programModule);
}
}  // namespace win32
