// The MCI player window of Video for Windows: a window that opens one media file and
// plays it with picture and sound, driven by messages.
//
// MCIWndCreateA opens the file (a code-page-936 path) at once and returns the window,
// stopped on the first frame; a file that cannot be opened still gives a window, which
// says so inside itself. The window is sized to the film's picture (kept inside the
// screen) and carries the file name as its caption. A top-level player can be resized
// and maximised by its user; at any size it shows the whole picture in the film's own
// shape, centred between black bars. Messages, sent with both
// parameters 0:
//   MCI_PLAY  plays from the current position (at the end of the file: nothing to play);
//   MCI_STOP  stops on the frame shown;
//   WM_CLOSE  stops, ends the player's threads and destroys the window.
// MCIWNDM_GET_SOURCE (lParam a RECT*) gives the picture's size as the player shows it
// at full size, in its display shape: 0 and the rectangle, or non-zero without a picture.
// A handle whose window is gone names no window ever again: messages sent to it do
// nothing. User-interface thread only; decoding and sound run on the player's threads.
#pragma once

#include "platform/mfc/winuser.h"
#include "platform/win32/types.h"
#include "platform/win32/user_constants.h"

// Window style bit of the MCI window: no play bar under the picture. The player never
// has a play bar; the bit is accepted for what callers write.
constexpr DWORD MCIWNDF_NOPLAYBAR = 0x0002;

// MCI commands as window messages.
constexpr UINT MCI_PLAY = 0x0806;
constexpr UINT MCI_STOP = 0x0808;
constexpr UINT MCIWNDM_GET_SOURCE = WM_USER + 140;

// `parent` null gives a top-level window owned by no window; `style` is WS_POPUP /
// WS_CHILD with WS_VISIBLE, WS_SYSMENU and MCIWNDF_* bits. Returns null only when no
// window can be made (no application).
HWND MCIWndCreateA(HWND parent, HINSTANCE instance, DWORD style, LPCSTR file);
inline HWND MCIWndCreate(HWND parent, HINSTANCE instance, DWORD style, LPCSTR file) {
    return MCIWndCreateA(parent, instance, style, file);
}

inline LONG MCIWndPlay(HWND window) {
    return static_cast<LONG>(SendMessage(window, MCI_PLAY, 0, 0));
}
inline LONG MCIWndStop(HWND window) {
    return static_cast<LONG>(SendMessage(window, MCI_STOP, 0, 0));
}
inline void MCIWndDestroy(HWND window) {
    SendMessage(window, WM_CLOSE, 0, 0);
}
inline LONG MCIWndGetSource(HWND window, LPRECT rect) {
    return static_cast<LONG>(
        SendMessage(window, MCIWNDM_GET_SOURCE, 0, reinterpret_cast<LPARAM>(rect)));
}
