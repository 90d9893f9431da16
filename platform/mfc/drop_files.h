// Files dropped on a window from the desktop's file manager, handed over as the shell
// hands them: a window that accepts dropped files (DragAcceptFiles) is posted
// WM_DROPFILES with a drop handle once the user lets go over it; DragQueryFile reads
// the files' paths and DragFinish gives the handle back.
//
// While the pointer drags over the window it shows whether a drop would be taken. It is
// taken only when all of these hold, and refused (and nothing happens) otherwise:
//   - the window accepts dropped files and is enabled;
//   - the window's own loop is the innermost one running: no modal box it waits on is
//     open, and no pump of the program's own (a handler still at work) runs;
//   - the first item dragged is a local file that exists and is no folder (text, web
//     addresses and folders are refused), of a kind the window takes
//     (DragAcceptFileKinds).
// The drop is offered as a copy, or a link, never as a move: the file manager must
// never delete what it dragged here.
// A taken drop whose first file has a name that code page 936 cannot hold, or a path of
// more than MAX_PATH - 1 bytes, is refused at the drop with the file dialog's message
// for it, since no byte string would name that file. The handle lists the first file
// and each further local file that fits, in the order dragged: absolute, code page 936.
// User-interface thread only.
#pragma once

#include "platform/win32/types.h"
#include "platform/win32/user_constants.h"

// Starts (TRUE) or stops (FALSE) taking dropped files on `hwnd`.
void DragAcceptFiles(HWND hwnd, BOOL accept);
// The kinds of files `hwnd` takes: ';'-separated name patterns ("*.avi;*.mpg"), matched
// on the file's name ignoring case; null or empty takes every file.
void DragAcceptFileKinds(HWND hwnd, LPCSTR patterns);
// `index` 0xFFFFFFFF: the number of files. Otherwise copies that file's path into
// `file` (at most size - 1 bytes and the terminator) and returns the bytes copied; with
// `file` null, returns the path's length. 0 for a dead handle or an index past the end.
UINT DragQueryFile(HDROP drop, UINT index, LPSTR file, UINT size);
inline UINT DragQueryFileA(HDROP drop, UINT index, LPSTR file, UINT size) {
    return DragQueryFile(drop, index, file, size);
}
// Frees the handle; afterwards it names nothing.
void DragFinish(HDROP drop);
