// Machine power: the version query, the process's access token with its shut-down
// privilege, the shut-down request and the power requests that keep the system awake.
// All of it goes through one power backend, which the program's own entry installs (the
// real one speaks to systemd-logind on the system bus); without a backend nothing can
// power off, the token cannot be opened and no power request holds. Tests and tools
// install a recording backend. Call on the user-interface thread.
//
// How the Windows steps map onto logind:
//  - OpenProcessToken succeeds when the backend reaches its power service (logind on the
//    system bus); otherwise it fails with ERROR_ACCESS_DENIED.
//  - AdjustTokenPrivileges enabling "SeShutdownPrivilege" asks the backend whether this
//    user may power off (logind CanPowerOff): "yes" leaves the last error 0; "no", "na"
//    and "challenge" (allowed only after an authentication, which the power-off below
//    never asks for) set ERROR_NOT_ALL_ASSIGNED (and the call still returns TRUE, as on
//    Windows).
//  - ExitWindowsEx with EWX_SHUTDOWN or EWX_POWEROFF asks for the power-off without
//    interaction (logind PowerOff(false)).
//  - A system-required power request holds a logind inhibitor ("sleep:idle", mode
//    "block", with the request's reason) from PowerSetRequest until PowerClearRequest or
//    CloseHandle; without a system bus it holds nothing and fails quietly.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/win32/types.h"

// ---- version -------------------------------------------------------------------------
constexpr DWORD VER_PLATFORM_WIN32s = 0;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize = 0;
    DWORD dwMajorVersion = 0;
    DWORD dwMinorVersion = 0;
    DWORD dwBuildNumber = 0;
    DWORD dwPlatformId = 0;
    CHAR szCSDVersion[128] = {};
};
using OSVERSIONINFO = OSVERSIONINFOA;
static_assert(sizeof(OSVERSIONINFOA) == 148);

// Fills `info` (whose size field must say 148) with an NT-family version: this system
// has per-user power rights, as the NT family has. FALSE with ERROR_INVALID_PARAMETER
// for another size.
BOOL GetVersionEx(OSVERSIONINFOA* info);
inline BOOL GetVersionExA(OSVERSIONINFOA* info) {
    return GetVersionEx(info);
}

// ---- token and privilege ---------------------------------------------------------------
constexpr DWORD TOKEN_QUERY = 0x0008;
constexpr DWORD TOKEN_ADJUST_PRIVILEGES = 0x0020;
constexpr DWORD SE_PRIVILEGE_ENABLED = 0x00000002;
inline constexpr char SE_SHUTDOWN_NAME[] = "SeShutdownPrivilege";

struct LUID {
    DWORD LowPart = 0;
    LONG HighPart = 0;
};
struct LUID_AND_ATTRIBUTES {
    LUID Luid;
    DWORD Attributes = 0;
};
struct TOKEN_PRIVILEGES {
    DWORD PrivilegeCount = 0;
    LUID_AND_ATTRIBUTES Privileges[1];
};

// A pseudo handle for the calling process.
HANDLE GetCurrentProcess();
// A token handle for CloseHandle; see the mapping above.
BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE* token);
// Only "SeShutdownPrivilege" is known (on the local system, `systemName` null); others
// fail with ERROR_NO_SUCH_PRIVILEGE.
BOOL LookupPrivilegeValue(LPCSTR systemName, LPCSTR name, LUID* luid);
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, TOKEN_PRIVILEGES* newState,
                           DWORD bufferLength, TOKEN_PRIVILEGES* previousState,
                           DWORD* returnLength);
inline BOOL LookupPrivilegeValueA(LPCSTR s, LPCSTR n, LUID* l) {
    return LookupPrivilegeValue(s, n, l);
}
constexpr DWORD ERROR_NO_SUCH_PRIVILEGE = 1313;

// ---- shut-down -----------------------------------------------------------------------
constexpr UINT EWX_LOGOFF = 0x0000;
constexpr UINT EWX_SHUTDOWN = 0x0001;
constexpr UINT EWX_REBOOT = 0x0002;
constexpr UINT EWX_FORCE = 0x0004;
constexpr UINT EWX_POWEROFF = 0x0008;

// Asks the backend for the power-off when `flags` hold EWX_SHUTDOWN or EWX_POWEROFF;
// anything else (log off, reboot) is refused with ERROR_INVALID_PARAMETER. TRUE when the
// request was taken; the machine goes down afterwards, not during the call.
BOOL ExitWindowsEx(UINT flags, DWORD reason);

// ---- power requests --------------------------------------------------------------------
enum POWER_REQUEST_TYPE { PowerRequestDisplayRequired, PowerRequestSystemRequired };

// A power request carrying `reason` (GBK), to be set and cleared; CloseHandle ends it.
HANDLE PowerCreateRequest(LPCSTR reason);
// PowerRequestSystemRequired holds the inhibitor; FALSE when none could be taken (no
// system bus, no backend). Other types are accepted and hold nothing.
BOOL PowerSetRequest(HANDLE request, POWER_REQUEST_TYPE type);
BOOL PowerClearRequest(HANDLE request, POWER_REQUEST_TYPE type);

// Closes a token or a power request (a set request is cleared first). FALSE with
// ERROR_INVALID_HANDLE for anything else.
BOOL CloseHandle(HANDLE handle);

namespace win32::power {

// What logind's CanPowerOff answers, plus the case of no answer at all.
enum class Permission { Yes, Challenge, No, NotAvailable };

// The machinery behind the calls above.
class Backend {
  public:
    virtual ~Backend() = default;
    // Whether the power service can be reached at all (the system bus is there).
    virtual bool Reachable() = 0;
    virtual Permission CanPowerOff() = 0;
    // Powers off without interaction. Returns whether the request was taken.
    virtual bool PowerOff() = 0;
    // Takes an inhibitor lock (logind Inhibit) and returns a key > 0, or 0 when none was
    // taken. `why` is UTF-8.
    virtual int Inhibit(const std::string& what, const std::string& who, const std::string& why,
                        const std::string& mode) = 0;
    virtual void Release(int key) = 0;
};

// Installs `backend` for the process and returns the one it replaces (null: none).
std::shared_ptr<Backend> SetBackend(std::shared_ptr<Backend> backend);
std::shared_ptr<Backend> CurrentBackend();

// The real backend on systemd-logind (org.freedesktop.login1) over the system bus, or
// over the bus at `busAddress` when one is given (a private bus, for tests of the
// backend itself). Only the program's entry installs it for the system bus.
std::shared_ptr<Backend> MakeLogindBackend(const std::string& busAddress = {});

// A backend that powers nothing off: it records what was asked and answers as told.
class RecordingBackend : public Backend {
  public:
    bool reachable = true;
    Permission permission = Permission::Yes;
    bool inhibitorAvailable = true;

    int powerOffRequests = 0;
    int permissionQueries = 0;
    struct Inhibitor {
        std::string what, who, why, mode;
        bool held = false;
    };
    std::vector<Inhibitor> inhibitors;  // every one taken, in order; key = index + 1

    bool Reachable() override { return reachable; }
    Permission CanPowerOff() override {
        ++permissionQueries;
        return permission;
    }
    bool PowerOff() override {
        ++powerOffRequests;
        return true;
    }
    int Inhibit(const std::string& what, const std::string& who, const std::string& why,
                const std::string& mode) override {
        if (!reachable || !inhibitorAvailable) return 0;
        inhibitors.push_back({what, who, why, mode, true});
        return static_cast<int>(inhibitors.size());
    }
    void Release(int key) override {
        if (key > 0 && key <= static_cast<int>(inhibitors.size())) inhibitors[key - 1].held = false;
    }
    int HeldInhibitors() const {
        int n = 0;
        for (const Inhibitor& i : inhibitors) n += i.held ? 1 : 0;
        return n;
    }
};

}  // namespace win32::power
