// "转换完后自动关机": the choice, and the power-off at the end of a run.
#include "platform/win32/last_error.h"
#include "platform/win32/power.h"
#include "ui/converter_dialog.h"
#include "ui/resource_ids.h"

namespace {
constexpr UINT kForcedPowerOff = EWX_SHUTDOWN | EWX_FORCE | EWX_POWEROFF;
}  // namespace

void ConverterDialog::OnAutoShutdown() {
    // An automatic check box: its state has already changed when the click arrives.
    if (IsDlgButtonChecked(IDC_AUTO_SHUTDOWN) == BST_CHECKED) {
        // Stored before the box opens, so the choice already holds while the box waits for its
        // answer.
        shutdownWhenDone = TRUE;
        AfxMessageBox("视频转换完后,系统将自动关闭,请提前保存好你的资料!");
    } else {
        shutdownWhenDone = FALSE;
        AfxMessageBox("取消自动关闭系统设置!");
    }
}

void ConverterDialog::ShutDownSystem() {
    OSVERSIONINFOA version{};
    // GetVersionEx reads the structure's size first, so it must be set before the call.
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionEx(&version);
    // NT systems demand the shutdown privilege, which a process holds disabled until it enables it
    // in its own token; other platforms go straight to the exit call.
    if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
            AfxMessageBox("无法打开存取命令");
            return;
        }
        TOKEN_PRIVILEGES privileges{};
        LookupPrivilegeValue(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid);
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
        // AdjustTokenPrivileges can return success without granting the privilege, and only the
        // last error tells. It is read before CloseHandle, which could overwrite it.
        const DWORD error = GetLastError();
        CloseHandle(token);
        if (error != ERROR_SUCCESS) {
            AfxMessageBox("无法关机");
            return;
        }
    }
    ExitWindowsEx(kForcedPowerOff, 0);
}
