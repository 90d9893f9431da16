// The skin toolkit: the five operations the program calls to dress its windows from a
// skin file. A window handle (HWND) stands for a QWidget*, as everywhere in the platform.
//
// All five run on the user-interface thread, the one that owns the QApplication. Skins
// are Qt style sheets and palette colours, taken from the skin file (FORMAT.md). Any
// problem with the file or an object means ordinary drawing, never an error shown.
#pragma once

#include "platform/win32/types.h"

// Starts watching the creation of windows on the calling thread, as the framework
// announces them (mfc::bridge::NotifyWindowCreated): a dialog box (any top-level QDialog)
// created once a default dialog object is named is dressed with it; any other window
// whose parent is dressed is dressed as a child control. Returns FALSE
// when there is no QApplication or the caller is not its thread. A second call while
// started changes nothing and returns TRUE. `appName` and the two pointers are unused.
BOOL SkinToolkitStart(HINSTANCE instance, LPCSTR appName, void* reserved1, void* reserved2);

// Reads the file at `path` (code page 936) whole, as data. Returns TRUE when every byte
// was read and the file is a valid skin; it then becomes the current skin and windows
// already dressed take it (a window whose object the new skin lacks goes back to
// ordinary drawing). Returns FALSE and keeps the current skin otherwise, and also when
// called on a thread other than the application's.
BOOL SkinToolkitLoadFile(LPCSTR path);

// Dresses `window` and its existing child controls with the frame object `objectName`.
// Returns FALSE, leaving the window unchanged, when the current skin holds no frame
// object of that name, when the window is dressed already, when `window` is no live
// widget, or when called on a thread other than the application's.
BOOL SkinToolkitAttach(HWND window, LPCSTR objectName);

// Names the dialog object for dialog boxes created from now on. The name is copied and
// cut to 49 bytes; null or empty clears it. Always returns TRUE.
BOOL SkinToolkitSetDialogDefault(LPCSTR objectName);

// Stops the watch of the starting thread, clears the default dialog name and drops the
// current skin. Windows dressed so far keep their look, stay usable and still count as
// dressed: a later load re-dresses them, and an attach to them fails.
void SkinToolkitStop();
