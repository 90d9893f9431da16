// Private-profile (INI) files with the Windows semantics the system relies on: section and
// key names compare case-insensitively, a file name without a folder lives in the
// Windows directory (files.h: GetWindowsDirectory), values are truncated to the caller's
// buffer, and a write keeps every other section and key and replaces the file atomically.
// All strings are GBK bytes. Any thread may call. Writes to one file are serialised
// across processes by an flock on a lock file beside it ("<file>.lock", there only while
// a write is under way), so no write is lost to another one made at the same time;
// reads need no lock.
//
// Only a regular file of at most 1 MiB is a settings file. A folder, a pipe, a device
// (or a link to one), a larger file or one that cannot be read reads as no file (the
// defaults), is never opened when it is not a regular file, and is never written over:
// a write then fails and leaves it as it was.
#pragma once

#include <string>

#include "platform/win32/types.h"

// Reads `key` of `section` into `buffer` (`size` bytes, always zero-terminated when size
// > 0) and returns the bytes copied without the terminator. A missing file, section or
// key gives `defaultValue` (null counts as ""), with trailing blanks removed as Windows
// does; a key present with an empty value gives "" and not the default. A value longer
// than size - 1 bytes is cut to size - 1 bytes and the result is size - 1.
// With `key` null the buffer receives every key name of the section, each
// zero-terminated, the list closed by a second zero; with `section` null, every section
// name the same way (a list that does not fit is cut and the result is size - 2).
// Malformed lines (no '=', binary bytes, no section yet) are skipped, never fatal.
DWORD GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer,
                              DWORD size, LPCSTR fileName);

// Reads a key as a decimal integer (leading blanks and a sign accepted, stops at the first
// non-digit); `defaultValue` when the key is absent, 0 when the value has no digits.
UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName);

// Writes `value` as `key` of `section`, creating the file, its missing folders and the
// section as needed; a null `value` removes the key, a null `key` removes the section.
// Other sections and keys keep their order and values. The file is written to a
// temporary file beside it and renamed over it. Returns FALSE with the last error set
// (ERROR_INVALID_PARAMETER for a null section, ERROR_ACCESS_DENIED / ERROR_PATH_NOT_FOUND
// / ERROR_DISK_FULL from the file system, ERROR_ACCESS_DENIED for a file that is no
// regular file, ERROR_FILE_TOO_LARGE past 1 MiB, ERROR_READ_FAULT when the old file could
// not be read) when nothing was written.
BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName);

inline DWORD GetPrivateProfileStringA(LPCSTR s, LPCSTR k, LPCSTR d, LPSTR b, DWORD n, LPCSTR f) {
    return GetPrivateProfileString(s, k, d, b, n, f);
}
inline BOOL WritePrivateProfileStringA(LPCSTR s, LPCSTR k, LPCSTR v, LPCSTR f) {
    return WritePrivateProfileString(s, k, v, f);
}

namespace win32 {
// The file a profile call with `fileName` (GBK) reads or writes, as a UTF-8 path: names
// without a folder are placed in the Windows directory.
std::string ResolveProfilePath(LPCSTR fileName);
}  // namespace win32
