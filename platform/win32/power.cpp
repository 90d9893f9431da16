// Machine power over the installed backend (see power.h for the mapping).
#include "platform/win32/power.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/win32/codepage.h"
#include "platform/win32/last_error.h"

namespace win32::power {
namespace {

// Checks each Windows-style power call, passes it to the installed backend and reports refusals
// through the last error. Tokens and power requests are heap objects listed in a registry; their
// addresses are the handles, and CloseHandle takes them off the list and deletes them. A shut-down
// usually runs from OpenProcessToken through LookupPrivilegeValue and AdjustTokenPrivileges to
// ExitWindowsEx, but the last step does not check that the others were made. The backend pointer
// and the registry have separate locks, and neither is held while a backend method runs.
std::mutex& BackendLock() {
    static std::mutex lock;
    return lock;
}
std::shared_ptr<Backend>& InstalledBackend() {
    static std::shared_ptr<Backend> backend;
    return backend;
}

}  // namespace

std::shared_ptr<Backend> SetBackend(std::shared_ptr<Backend> backend) {
    std::lock_guard<std::mutex> g(BackendLock());
    // After the swap the parameter holds the old backend, so the caller receives it and decides
    // how long it lives. A request that still has a lock keeps its own reference to it.
    std::swap(InstalledBackend(), backend);
    return backend;
}

// Returns a counted copy, so a backend replaced during a call stays alive until that call is done.
std::shared_ptr<Backend> CurrentBackend() {
    std::lock_guard<std::mutex> g(BackendLock());
    return InstalledBackend();
}

}  // namespace win32::power

namespace {

using win32::power::CurrentBackend;

// What stands behind the handles of this file. Each one is registered while it lives,
// so CloseHandle can tell them from anything else.
struct PowerObject {
    virtual ~PowerObject() = default;
};

// Carries no data: being listed in the registry is what makes the handle valid, and the type tells
// it from a request.
struct Token : PowerObject {};

struct Request : PowerObject {
    std::string reasonUtf8;
    std::shared_ptr<win32::power::Backend> holder;  // the backend that holds the lock
    int key = 0;

    // Keys have meaning only inside the backend that issued them, so the release goes to the
    // holder and not to the current backend. Resetting both fields makes a second Clear, or the
    // one in the destructor, harmless.
    void Clear() {
        if (key && holder) holder->Release(key);
        key = 0;
        holder.reset();
    }
    ~Request() override { Clear(); }
};

std::mutex& ObjectsLock() {
    static std::mutex lock;
    return lock;
}
std::vector<PowerObject*>& Objects() {
    static std::vector<PowerObject*> objects;
    return objects;
}

HANDLE Register(PowerObject* object) {
    std::lock_guard<std::mutex> g(ObjectsLock());
    Objects().push_back(object);
    return object;
}

// Compares addresses before touching the object, so a null or foreign handle simply gives null.
// The cast also gives null for the wrong kind, such as a power request passed as a token. The lock
// covers only the lookup, so the handle must not be closed while the result is in use.
template <class T>
T* Find(HANDLE handle) {
    std::lock_guard<std::mutex> g(ObjectsLock());
    for (PowerObject* o : Objects())
        if (o == handle) return dynamic_cast<T*>(o);
    return nullptr;
}

// The process's pseudo handle, as on Windows: (HANDLE)-1.
HANDLE const kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
constexpr DWORD kShutdownPrivilegeLow = 19;  // the well-known value of SE_SHUTDOWN_PRIVILEGE

// The running program's name, which logind shows as the inhibitor's owner.
std::string ProgramName() {
    char name[64] = {};
    if (FILE* f = std::fopen("/proc/self/comm", "r")) {
        // Without a newline strcspn gives the string's length, and the write only replaces the
        // terminator.
        if (std::fgets(name, sizeof name, f)) name[std::strcspn(name, "\n")] = '\0';
        std::fclose(f);
    }
    return name[0] ? name : "tesvano";
}

}  // namespace

BOOL GetVersionEx(OSVERSIONINFOA* info) {
    // The size field defaults to 0, so a caller that forgets to set it is refused.
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
        win32::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    info->dwMajorVersion = 5;
    info->dwMinorVersion = 1;
    info->dwBuildNumber = 2600;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    info->szCSDVersion[0] = '\0';
    return TRUE;
}

HANDLE GetCurrentProcess() {
    return kCurrentProcess;
}

BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE* token) {
    if (!token) {
        win32::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *token = nullptr;
    if (process != kCurrentProcess) {
        win32::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The backend is checked only when the token is opened; the token does not remember which
    // backend that was.
    auto backend = CurrentBackend();
    if (!backend || !backend->Reachable()) {
        win32::SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    *token = Register(new Token());
    win32::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL LookupPrivilegeValue(LPCSTR systemName, LPCSTR name, LUID* luid) {
    // An empty system name counts as the local system, just like null.
    if (!luid || !name || (systemName && *systemName)) {
        win32::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (std::strcmp(name, SE_SHUTDOWN_NAME) != 0) {
        win32::SetLastError(ERROR_NO_SUCH_PRIVILEGE);
        return FALSE;
    }
    luid->LowPart = kShutdownPrivilegeLow;
    luid->HighPart = 0;
    win32::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, TOKEN_PRIVILEGES* newState,
                           DWORD /*bufferLength*/, TOKEN_PRIVILEGES* /*previousState*/,
                           DWORD* returnLength) {
    if (returnLength) *returnLength = 0;
    if (!Find<Token>(token)) {
        win32::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // No privilege state is stored, so disabling has nothing to undo and succeeds at once.
    if (disableAll || !newState) {
        win32::SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    bool allAssigned = true;
    // TOKEN_PRIVILEGES has room for one entry, so the second bound keeps a larger count from
    // reading past the array.
    for (DWORD i = 0; i < newState->PrivilegeCount && i < 1; ++i) {
        const LUID_AND_ATTRIBUTES& p = newState->Privileges[i];
        if (!(p.Attributes & SE_PRIVILEGE_ENABLED)) continue;
        if (p.Luid.LowPart != kShutdownPrivilegeLow || p.Luid.HighPart != 0) {
            allAssigned = false;
            continue;
        }
        auto backend = CurrentBackend();
        const auto permission =
            backend ? backend->CanPowerOff() : win32::power::Permission::NotAvailable;
        // Only a plain "yes" is held: "challenge" needs an authentication that the
        // non-interactive power-off never asks for, so logind would refuse it.
        if (permission != win32::power::Permission::Yes) allAssigned = false;
    }
    // As on Windows: the call succeeds, and the last error says whether all were enabled.
    win32::SetLastError(allAssigned ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
    return TRUE;
}

BOOL ExitWindowsEx(UINT flags, DWORD /*reason*/) {
    // EWX_LOGOFF is 0 and therefore fails the first test. Shut-down combined with reboot (0x0001 |
    // 0x0002 = 0x0003) passes it but is refused by the second.
    if (!(flags & (EWX_SHUTDOWN | EWX_POWEROFF)) || (flags & EWX_REBOOT)) {
        win32::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto backend = CurrentBackend();
    if (!backend || !backend->PowerOff()) {
        win32::SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    win32::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

HANDLE PowerCreateRequest(LPCSTR reason) {
    auto* request = new Request();
    request->reasonUtf8 = win32::GbkToUtf8(reason ? reason : "");
    return Register(request);
}

BOOL PowerSetRequest(HANDLE handle, POWER_REQUEST_TYPE type) {
    Request* request = Find<Request>(handle);
    if (!request) {
        win32::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A request holds at most one lock: setting it twice takes no second one, so a single clear is
    // enough.
    if (type != PowerRequestSystemRequired || request->key) return TRUE;
    auto backend = CurrentBackend();
    const int key =
        backend ? backend->Inhibit("sleep:idle", ProgramName(), request->reasonUtf8, "block") : 0;
    if (!key) {
        win32::SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    request->key = key;
    // Stored together with the key, so that Clear can release the lock even after another backend
    // is installed.
    request->holder = std::move(backend);
    return TRUE;
}

BOOL PowerClearRequest(HANDLE handle, POWER_REQUEST_TYPE type) {
    Request* request = Find<Request>(handle);
    if (!request) {
        win32::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (type == PowerRequestSystemRequired) request->Clear();
    return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
    PowerObject* object = nullptr;
    {
        std::lock_guard<std::mutex> g(ObjectsLock());
        auto& all = Objects();
        for (auto it = all.begin(); it != all.end(); ++it) {
            if (*it == handle) {
                object = *it;
                // Taking the object off the list under the lock means later lookups cannot find
                // it. The deletion waits until the lock is free, because destroying a request may
                // call the backend.
                all.erase(it);
                break;
            }
        }
    }
    if (!object) {
        win32::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete object;
    return TRUE;
}
