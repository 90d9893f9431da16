// Files, folders and disks: the process's current directory, file attributes, free disk
// space and the Windows directory. Paths are GBK bytes at this surface and UTF-8 on the
// file system. Results follow the Windows conventions noted at each call.
#pragma once

#include <string>

#include "platform/win32/types.h"

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
constexpr DWORD FILE_ATTRIBUTE_DEVICE = 0x00000040;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// Copies the current directory (GBK, no trailing separator except for "/") into
// `buffer`. Returns the bytes written without the terminator; when `size` is too small,
// writes nothing and returns the size needed including the terminator; 0 on failure.
DWORD GetCurrentDirectory(DWORD size, LPSTR buffer);
// Changes the process's current directory; FALSE with the last error when it cannot.
BOOL SetCurrentDirectory(LPCSTR path);

// The attributes of a file or folder (FILE_ATTRIBUTE_DIRECTORY for folders,
// FILE_ATTRIBUTE_DEVICE for what is neither a folder nor a regular file: a pipe, a
// socket, a device; FILE_ATTRIBUTE_READONLY when the caller may not write it,
// FILE_ATTRIBUTE_NORMAL otherwise), or INVALID_FILE_ATTRIBUTES with the last error
// (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_FILENAME_EXCED_RANGE).
DWORD GetFileAttributes(LPCSTR path);

// Free space of the disk that holds `directory` (null: the current directory). Any of
// the three outputs may be null. `freeBytesAvailableToCaller` honours quotas and
// reserved blocks (statvfs f_bavail * f_frsize). When a free-space seam is installed
// (seams.h) its figure is returned as the available and the total free bytes.
// FALSE with the last error when the folder does not exist.
BOOL GetDiskFreeSpaceEx(LPCSTR directory, ULARGE_INTEGER* freeBytesAvailableToCaller,
                        ULARGE_INTEGER* totalNumberOfBytes, ULARGE_INTEGER* totalNumberOfFreeBytes);

// Copies the Windows directory (GBK) into `buffer`: $TESVANO_WINDIR when set, else
// $XDG_CONFIG_HOME/tesvano, else ~/.config/tesvano. Same result convention as
// GetCurrentDirectory. The folder is not created here (profile writes create it).
UINT GetWindowsDirectory(LPSTR buffer, UINT size);

inline DWORD GetCurrentDirectoryA(DWORD n, LPSTR b) {
    return GetCurrentDirectory(n, b);
}
inline BOOL SetCurrentDirectoryA(LPCSTR p) {
    return SetCurrentDirectory(p);
}
inline DWORD GetFileAttributesA(LPCSTR p) {
    return GetFileAttributes(p);
}
inline BOOL GetDiskFreeSpaceExA(LPCSTR d, ULARGE_INTEGER* a, ULARGE_INTEGER* t, ULARGE_INTEGER* f) {
    return GetDiskFreeSpaceEx(d, a, t, f);
}
inline UINT GetWindowsDirectoryA(LPSTR b, UINT n) {
    return GetWindowsDirectory(b, n);
}

namespace win32 {
// The Windows directory as a UTF-8 path.
std::string WindowsDirectoryUtf8();
// A GBK path as the file system's UTF-8 path: '\\' becomes '/'.
std::string FileSystemPath(LPCSTR gbkPath);
// Whether two GBK paths name one existing file: the same device and file number, so
// other spellings, symbolic links and hard links count as the same file.
bool IsSameFile(LPCSTR gbkPathA, LPCSTR gbkPathB);
}  // namespace win32
