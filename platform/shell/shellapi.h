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
#include "platform/win32/user_constants.h"

// Messages.
constexpr DWORD NIM_ADD = 0x0;
constexpr DWORD NIM_MODIFY = 0x1;
constexpr DWORD NIM_DELETE = 0x2;

// Which members of NOTIFYICONDATA are valid.
constexpr UINT NIF_MESSAGE = 0x1;
constexpr UINT NIF_TIP = 0x4;
constexpr UINT NIF_INFO = 0x10;
// This desktop's own: szInfoActions holds the balloon's buttons.
constexpr UINT NIF_INFOACTIONS = 0x1000;

// What the icon's callback message tells (its lParam): the balloon's button `i` was
// pressed, as NIN_BALLOONACTION + i (this desktop's own; Windows balloons have none).
constexpr UINT NIN_BALLOONACTION = WM_USER + 0x20;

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
    UINT uCallbackMessage = 0;  // NIF_MESSAGE: sent to hWnd for the icon's events
    CHAR szTip[128] = {};       // NIF_TIP: the icon's tip; names the program in the balloon
    CHAR szInfo[256] = {};      // NIF_INFO: the balloon's text; empty withdraws the balloon
    CHAR szInfoTitle[64] = {};  // NIF_INFO: the balloon's title
    DWORD dwInfoFlags = NIIF_NONE;
    // NIF_INFOACTIONS: up to two buttons offered with the balloon (GBK labels; an empty
    // one is no button), where the desktop's notifications take actions. A press posts
    // the callback message (NIF_MESSAGE) to hWnd with wParam the icon's uID and lParam
    // NIN_BALLOONACTION + the button's index, as long as that window lives, even after
    // NIM_DELETE: the balloon stays in the desktop's list and so do its buttons.
    CHAR szInfoActions[2][32] = {};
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
