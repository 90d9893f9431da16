// The shell's notification area call, Shell_NotifyIcon, as far as a program uses it to
// tell the user about something that ended while the window was out of sight: an icon
// registered for a window (hWnd, uID) and the balloon text shown for it (NIF_INFO).
//
// On this desktop there is no tray icon to draw. What the call keeps is the icon's
// record; a balloon becomes a freedesktop notification on the session bus
// (org.freedesktop.Notifications), from the application's desktop entry (the running
// file's name without extension, as in "tesvano.desktop"). Without a session bus or a
// notification server the balloon is not shown and the call still succeeds, as a
// balloon the desktop declines to show does on Windows. Call on the user-interface
// thread.
#pragma once

#include "platform/win32/types.h"

// Messages.
constexpr DWORD NIM_ADD = 0x0;
constexpr DWORD NIM_MODIFY = 0x1;
constexpr DWORD NIM_DELETE = 0x2;

// Which members of NOTIFYICONDATA are valid.
constexpr UINT NIF_TIP = 0x4;
constexpr UINT NIF_INFO = 0x10;

// Balloon kinds (dwInfoFlags).
constexpr DWORD NIIF_NONE = 0x0;
constexpr DWORD NIIF_INFO = 0x1;
constexpr DWORD NIIF_WARNING = 0x2;
constexpr DWORD NIIF_ERROR = 0x3;

// The members this desktop gives a meaning to; texts are GBK and need not be
// zero-terminated within their arrays.
struct NOTIFYICONDATA {
    DWORD cbSize = sizeof(NOTIFYICONDATA);
    HWND hWnd = nullptr;
    UINT uID = 0;
    UINT uFlags = 0;
    CHAR szTip[128] = {};       // NIF_TIP: the icon's tip; names the program in the balloon
    CHAR szInfo[256] = {};      // NIF_INFO: the balloon's text; empty withdraws the balloon
    CHAR szInfoTitle[64] = {};  // NIF_INFO: the balloon's title
    DWORD dwInfoFlags = NIIF_NONE;
};
using PNOTIFYICONDATA = NOTIFYICONDATA*;
using NOTIFYICONDATAA = NOTIFYICONDATA;

// NIM_ADD registers the icon (FALSE when (hWnd, uID) is registered already); NIM_MODIFY
// changes a registered one (FALSE when it is not); both show the balloon when uFlags has
// NIF_INFO, replacing the icon's earlier balloon. NIM_DELETE forgets the icon (FALSE when
// it is not registered); a balloon already shown stays in the desktop's list of
// notifications, where a user who was away finds it. Null data or another message: FALSE.
BOOL Shell_NotifyIcon(DWORD message, PNOTIFYICONDATA data);
inline BOOL Shell_NotifyIconA(DWORD message, PNOTIFYICONDATA data) {
    return Shell_NotifyIcon(message, data);
}
