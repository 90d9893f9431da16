// The taskbar list object (CLSID_TaskbarList, ITaskbarList3): the progress a window shows
// on its button in the task bar while it works.
//
// Here the task bar is the desktop's dock or launcher, which shows a progress bar on the
// application's icon when it is told over the session bus with the Unity launcher
// signal (com.canonical.Unity.LauncherEntry.Update, read by GNOME's and KDE's docks) for
// the application's desktop entry (the running file's name without extension, as in
// "application://tesvano.desktop"). A program has one launcher icon, so every window's
// progress goes to the same one. Without a session bus nothing is shown and the calls
// still succeed. Created with CoCreateInstance inside an apartment; used on the
// user-interface thread.
#pragma once

#include "platform/com/runtime.h"
#include "platform/com/unknown.h"

inline constexpr CLSID CLSID_TaskbarList = {
    0x56FDF344, 0xFD6D, 0x11D0, {0x95, 0x8A, 0x00, 0x60, 0x97, 0xC9, 0xA0, 0x90}};
inline constexpr IID IID_ITaskbarList = {
    0x56FDF342, 0xFD6D, 0x11D0, {0x95, 0x8A, 0x00, 0x60, 0x97, 0xC9, 0xA0, 0x90}};
inline constexpr IID IID_ITaskbarList3 = {
    0xEA1AFB91, 0x9E28, 0x4B86, {0x90, 0xE9, 0x9E, 0x9F, 0x8A, 0x5E, 0xEF, 0xAF}};

// Progress states.
using TBPFLAG = DWORD;
constexpr TBPFLAG TBPF_NOPROGRESS = 0x0;     // no bar
constexpr TBPFLAG TBPF_INDETERMINATE = 0x1;  // working, amount unknown: docks show no bar
constexpr TBPFLAG TBPF_NORMAL = 0x2;         // the bar at the last value
constexpr TBPFLAG TBPF_ERROR = 0x4;          // the bar, and the icon asks for attention
constexpr TBPFLAG TBPF_PAUSED = 0x8;         // the bar (docks have no paused look)

TESVANO_INTERFACE(ITaskbarList, IUnknown, IID_ITaskbarList)
// Prepares the object: reaches the desktop's session bus (the first time for the
// process, waiting a few seconds at most). E_FAIL when there is none to reach; the other
// calls then show nothing. (Windows asks for it before any other call.)
STDMETHOD(HrInit)() = 0;
TESVANO_INTERFACE_END

TESVANO_INTERFACE(ITaskbarList3, ITaskbarList, IID_ITaskbarList3)
// Shows completed out of total (completed above total counts as total) and, unless the
// state is TBPF_ERROR or TBPF_PAUSED, enters TBPF_NORMAL. E_INVALIDARG for a null window
// or a total of 0.
STDMETHOD(SetProgressValue)(HWND window, ULONGLONG completed, ULONGLONG total) = 0;
// E_INVALIDARG for a null window or a state not listed above.
STDMETHOD(SetProgressState)(HWND window, TBPFLAG state) = 0;
TESVANO_INTERFACE_END

namespace shell {
// Puts the shell's creatable classes in the component class table; done once, by the
// inclusion of this header.
bool RegisterClasses();
inline const bool kClassesRegistered = RegisterClasses();
}  // namespace shell
