// Written files that survive a power cut: the data of a file, and the folder entry that
// names it, flushed to the disk before the program says it is done with them (the next
// thing the program does may be to power the machine off).
//
// Threads: any thread may call these; the observer below is called on the caller's.
#pragma once

#include <functional>
#include <string>

namespace win32::durable {

// Flushes what was written to the open file `fd` (fsync). `path` names it for the
// observer. 0, or the errno value of the failure (the caller logs it, with its context).
int SyncFile(int fd, const std::string& path);

// Flushes the entries of the folder that holds `path` (a file made, renamed or removed
// there). 0, or the errno value of the failure; a file system whose folders take no
// flush of their own counts as done.
int SyncFolderOf(const std::string& path);

// Test seam: sees each flush as it is about to be made (the real one follows), so a
// test can tell what was on the disk by then, and in which order, without tracing the
// process. An empty function removes it; returns the one it replaces.
struct SyncCall {
    enum Kind { File, Folder } kind = File;
    std::string path;  // the file, or the folder
};
using SyncObserver = std::function<void(const SyncCall&)>;
SyncObserver SetSyncObserver(SyncObserver observer);

}  // namespace win32::durable
