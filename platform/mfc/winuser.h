// The Windows user interface beneath the framework, as flat calls on handles: the message
// queue, windows by handle, cursors and icons, system colours and metrics, stock objects
// and solid brushes. A window handle (HWND) names a window of the framework (see
// qt_bridge.h for what stands behind it); calls with a handle that names no live window
// fail (FALSE / 0 / null) and never crash. User-interface thread only.
#pragma once

#include "platform/win32/types.h"
#include "platform/win32/user_constants.h"

using LPRECT = RECT*;
using LPCRECT = const RECT*;
using LPPOINT = POINT*;

struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;  // milliseconds since the framework started
    POINT pt;        // pointer position in screen coordinates when the message was made
};
using LPMSG = MSG*;

struct CREATESTRUCT {
    LPVOID lpCreateParams = nullptr;
    HINSTANCE hInstance = nullptr;
    HMENU hMenu = nullptr;
    HWND hwndParent = nullptr;
    int cy = 0;
    int cx = 0;
    int y = 0;
    int x = 0;
    LONG style = 0;
    LPCSTR lpszName = nullptr;
    LPCSTR lpszClass = nullptr;
    DWORD dwExStyle = 0;
};
using LPCREATESTRUCT = CREATESTRUCT*;

struct LOGFONT {
    LONG lfHeight = 0;  // negative: character height in pixels; positive: cell height
    LONG lfWidth = 0;
    LONG lfEscapement = 0;
    LONG lfOrientation = 0;
    LONG lfWeight = 0;
    BYTE lfItalic = 0;
    BYTE lfUnderline = 0;
    BYTE lfStrikeOut = 0;
    BYTE lfCharSet = 0;
    BYTE lfOutPrecision = 0;
    BYTE lfClipPrecision = 0;
    BYTE lfQuality = 0;
    BYTE lfPitchAndFamily = 0;
    CHAR lfFaceName[LF_FACESIZE] = {};  // GBK
};
using LOGFONTA = LOGFONT;
using LPLOGFONT = LOGFONT*;

struct PAINTSTRUCT {
    HDC hdc = nullptr;
    BOOL fErase = FALSE;
    RECT rcPaint;
};

// ---- message queue -------------------------------------------------------------------
// The system's own message pump: PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE) first hands
// out messages posted with PostMessage; when none is waiting it lets the window system
// process what is pending (input, paints: their handlers run inside this call) and
// returns TRUE with msg.message == WM_NULL when something was processed; when nothing
// else waits it hands out a window's WM_TIMER message (one waits per timer at most,
// made when the timer elapses inside the pump); FALSE once nothing is waiting. A pass
// of the pump, the calls from one FALSE to the next, hands out each timer's message
// once at most, so a handler slower than its timer's period still lets the pass end.
// While it runs, dialogs do no keyboard handling: Enter, Escape and Tab go to the
// focused control only. After 256 successive TRUE results it returns FALSE once, so
// that a source of endless events cannot trap the caller's loop. PM_NOREMOVE looks at
// posted and timer messages only. The window and message range filters are honoured
// for posted messages only (a window filter hands out no timer message).
BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT msgFilterMin, UINT msgFilterMax, UINT removeMsg);
// No character translation is needed here (keys reach Qt widgets as text already).
BOOL TranslateMessage(const MSG* msg);
// Delivers a posted message to its window's procedure; WM_NULL does nothing.
LRESULT DispatchMessage(const MSG* msg);
// Queues a message for the window (null: the thread); FALSE for a dead window.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Delivers at once, through the window's CWnd (WindowProc, message table, default) or
// its raw procedure (qt_bridge.h). Unknown windows: 0.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Pointer position of the current message, x in the low and y in the high 16 bits.
DWORD GetMessagePos();
BOOL GetCursorPos(POINT* point);

inline BOOL PeekMessageA(LPMSG m, HWND h, UINT a, UINT b, UINT r) {
    return PeekMessage(m, h, a, b, r);
}
inline LRESULT DispatchMessageA(const MSG* m) {
    return DispatchMessage(m);
}
inline LRESULT SendMessageA(HWND h, UINT m, WPARAM w, LPARAM l) {
    return SendMessage(h, m, w, l);
}
inline BOOL PostMessageA(HWND h, UINT m, WPARAM w, LPARAM l) {
    return PostMessage(h, m, w, l);
}

// ---- windows by handle ------------------------------------------------------------------
BOOL IsWindow(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);  // returns whether it was disabled before
BOOL IsWindowEnabled(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int showCommand);  // returns whether it was visible before
BOOL DestroyWindow(HWND hwnd);
HWND GetParent(HWND hwnd);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND hwnd);
BOOL SetWindowText(HWND hwnd, LPCSTR text);
int GetWindowText(HWND hwnd, LPSTR buffer, int size);
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
HWND GetFocus();
HWND SetFocus(HWND hwnd);

// ---- cursors and icons --------------------------------------------------------------------
// `module` null: a standard cursor (IDC_ARROW, IDC_HAND, IDC_IBEAM, IDC_WAIT, IDC_CROSS).
// The help module of LoadLibrary("...\\winhlp32.exe") holds cursor 106, the hand.
// Loaded cursors are shared and need no DestroyCursor; null + last error when absent.
HCURSOR LoadCursor(HINSTANCE module, LPCSTR name);
// A private copy of a cursor, owned by the caller (DestroyCursor).
HCURSOR CopyCursor(HCURSOR cursor);
BOOL DestroyCursor(HCURSOR cursor);
// Sets the pointer shape over the window of the message being handled (and remembers it
// as the current cursor); returns the previous current cursor.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// Icons registered by the program (resources.h) or IDI_APPLICATION; shared.
HICON LoadIcon(HINSTANCE module, LPCSTR name);
BOOL DestroyIcon(HICON icon);
// Draws the icon at its system size (SM_CXICON x SM_CYICON).
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);

// ---- colours, metrics, GDI objects ----------------------------------------------------------
// System colours follow the desktop palette: COLOR_WINDOW the base, COLOR_WINDOWTEXT the
// text, COLOR_BTNFACE the window background, ...
COLORREF GetSysColor(int index);
int GetSystemMetrics(int index);          // SM_CXICON / SM_CYICON: 32
HGDIOBJ GetStockObject(int object);       // stock objects are never deleted
HBRUSH CreateSolidBrush(COLORREF color);  // owned by the caller (DeleteObject)
// Frees a brush or font; stock objects and unknown handles: FALSE, nothing happens.
BOOL DeleteObject(HGDIOBJ object);
HFONT CreateFontIndirect(const LOGFONT* description);
int GetObject(HGDIOBJ object, int size, LPVOID buffer);  // LOGFONT of a font

// Copies string resource `id` (resources.h) into `buffer`; returns its length, 0 if none.
int LoadString(HINSTANCE module, UINT id, LPSTR buffer, int size);

// ---- window placement ---------------------------------------------------------------------
// Screens as monitors: a monitor handle names one of the desktop's screens, rcMonitor its
// whole area and rcWork its free area (without panels and docks), in screen coordinates.
struct MONITORINFO {
    DWORD cbSize = sizeof(MONITORINFO);
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags = 0;  // MONITORINFOF_PRIMARY for the primary screen
};
constexpr DWORD MONITORINFOF_PRIMARY = 1;
// The screen that holds the larger part of the window; for a dead handle, null or the
// primary screen as `flags` says (MONITOR_DEFAULTTO*).
HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
BOOL GetMonitorInfo(HMONITOR monitor, MONITORINFO* info);
inline BOOL GetMonitorInfoA(HMONITOR m, MONITORINFO* i) {
    return GetMonitorInfo(m, i);
}
// A window's rectangle in screen coordinates, its frame included for a top-level window
// (one the window manager has not framed yet: with the frame SetWindowPos expects).
BOOL GetWindowRect(HWND hwnd, LPRECT rect);
// Moves and sizes a window; for a top-level window x, y, cx and cy are those of its frame,
// as GetWindowRect gives them. A window that the window manager has not framed yet is
// taken to get the frame the program's framed windows have, and once it is framed its
// client is moved so that the frame it really got lies where it was asked to. A window the user
// cannot resize stays so, at its new size. `insertAfter` is ignored (no Z order is kept).
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
