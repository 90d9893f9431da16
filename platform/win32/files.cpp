// Current directory, file attributes, free disk space and the Windows directory on POSIX.
#include "platform/win32/files.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/win32/codepage.h"
#include "platform/win32/last_error.h"
#include "platform/win32/seams.h"

namespace {

// Answers Windows-style directory, attribute and disk space queries with POSIX calls. Paths arrive
// as GBK bytes and pass through FileSystemPath before they reach the system; directory names go
// back through Utf8ToGbk and CopyOut. Failed system calls in the Windows-named functions are
// turned into a last error here, with any errno not listed becoming ERROR_INVALID_PARAMETER.
DWORD ErrorFromErrno(int e) {
    switch (e) {
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
            return ERROR_ACCESS_DENIED;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case ENOSPC:
            return ERROR_DISK_FULL;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        default:
            return ERROR_INVALID_PARAMETER;
    }
}

// Copies `text` by the Windows rule shared by the directory queries: the bytes written
// without the terminator, or the size needed with it when the buffer is too small.
DWORD CopyOut(const std::string& text, LPSTR buffer, DWORD size) {
    // For a 4-byte text, size 5 copies it and returns 4, while size 4 writes nothing and returns
    // 5. A result below `size` therefore means success.
    if (!buffer || size < text.size() + 1) return static_cast<DWORD>(text.size() + 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

}  // namespace

namespace win32 {

// Converts to UTF-8 before replacing backslashes, because the second byte of a GBK character can
// have the backslash's value; replacing first would corrupt such names. Null gives an empty path.
std::string FileSystemPath(LPCSTR gbkPath) {
    std::string p = GbkToUtf8(gbkPath ? gbkPath : "");
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

// Compares device and inode, so links and different spellings of one file match. A path that
// cannot be examined, null included, makes the answer false.
bool IsSameFile(LPCSTR gbkPathA, LPCSTR gbkPathB) {
    struct stat a {
    }, b{};
    if (::stat(FileSystemPath(gbkPathA).c_str(), &a) != 0) return false;
    if (::stat(FileSystemPath(gbkPathB).c_str(), &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A variable set to an empty string counts as unset and the next choice is tried. The path is only
// composed here, not created.
std::string WindowsDirectoryUtf8() {
    if (const char* dir = std::getenv("TESVANO_WINDIR"); dir && *dir) return dir;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return std::string(xdg) + "/tesvano";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.config/tesvano";
}

}  // namespace win32

DWORD GetCurrentDirectory(DWORD size, LPSTR buffer) {
    std::vector<char> cwd(4096);
    // ERANGE means the path did not fit, so the buffer doubles, from 4096 to 8192 and so on; other
    // errors end the call.
    while (!::getcwd(cwd.data(), cwd.size())) {
        if (errno != ERANGE) {
            win32::SetLastError(ErrorFromErrno(errno));
            return 0;
        }
        cwd.resize(cwd.size() * 2);
    }
    return CopyOut(win32::Utf8ToGbk(cwd.data()), buffer, size);
}

BOOL SetCurrentDirectory(LPCSTR path) {
    if (!path || !*path) {
        win32::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (::chdir(win32::FileSystemPath(path).c_str()) != 0) {
        // ENOENT is reported as a missing path here, not as the missing file ErrorFromErrno would
        // give.
        win32::SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

DWORD GetFileAttributes(LPCSTR path) {
    if (!path || !*path) {
        win32::SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    // The limit counts GBK bytes and leaves room for the terminator, so the longest path accepted
    // is MAX_PATH - 1 bytes.
    if (std::strlen(path) >= static_cast<std::size_t>(MAX_PATH)) {
        win32::SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return INVALID_FILE_ATTRIBUTES;
    }
    const std::string fsPath = win32::FileSystemPath(path);
    struct stat st {};
    if (::stat(fsPath.c_str(), &st) != 0) {
        win32::SetLastError(ErrorFromErrno(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = 0;
    if (S_ISDIR(st.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    else if (!S_ISREG(st.st_mode))
        attributes |= FILE_ATTRIBUTE_DEVICE;
    if (::access(fsPath.c_str(), W_OK) != 0) attributes |= FILE_ATTRIBUTE_READONLY;
    const char* slash = std::strrchr(fsPath.c_str(), '/');
    const char* name = slash ? slash + 1 : fsPath.c_str();
    // ".profile" is hidden, but "." and ".." are not; a path ending in a slash leaves an empty
    // name, also not hidden.
    if (name[0] == '.' && name[1] && std::strcmp(name, "..") != 0)
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    // FILE_ATTRIBUTE_NORMAL is returned only when no other attribute applies.
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

BOOL GetDiskFreeSpaceEx(LPCSTR directory, ULARGE_INTEGER* available, ULARGE_INTEGER* total,
                        ULARGE_INTEGER* totalFree) {
    std::string gbkDir;
    if (directory && *directory) {
        gbkDir = directory;
    } else {
        char cwd[4096];
        if (GetCurrentDirectory(sizeof cwd, cwd) == 0) return FALSE;
        gbkDir = cwd;
    }
    struct statvfs vfs {};
    if (::statvfs(win32::FileSystemPath(gbkDir.c_str()).c_str(), &vfs) != 0) {
        win32::SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
        return FALSE;
    }
    // Blocks open to unprivileged users, counted in f_frsize units: 1000 blocks of 4096 give
    // 4,096,000 bytes. Widening before the multiplication keeps large volumes from overflowing.
    ULONGLONG availableBytes = static_cast<ULONGLONG>(vfs.f_bavail) * vfs.f_frsize;
    ULONGLONG freeBytes = static_cast<ULONGLONG>(vfs.f_bfree) * vfs.f_frsize;
    if (const auto& seam = win32::seams::FreeSpaceSeam()) {
        // A figure from the seam replaces both free counts; the total still comes from the file
        // system.
        if (auto figure = seam(gbkDir)) availableBytes = freeBytes = *figure;
    }
    if (available) available->QuadPart = availableBytes;
    if (total) total->QuadPart = static_cast<ULONGLONG>(vfs.f_blocks) * vfs.f_frsize;
    if (totalFree) totalFree->QuadPart = freeBytes;
    return TRUE;
}

UINT GetWindowsDirectory(LPSTR buffer, UINT size) {
    return CopyOut(win32::Utf8ToGbk(win32::WindowsDirectoryUtf8()), buffer, size);
}
