// Private-profile files: a line-preserving INI model with Windows lookup rules, written
// back through a temporary file and a rename so that a crash never leaves half a file,
// under a lock so that two copies of the program never lose each other's writes.
#include "platform/win32/profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/win32/durable.h"
#include "platform/win32/files.h"
#include "platform/win32/last_error.h"
#include "platform/win32/log.h"

namespace {

// GBK-aware case-insensitive comparison: ASCII letters fold, a double-byte character
// (lead byte 0x81..0xFE) compares as a whole so its trail byte never folds.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const unsigned char x = static_cast<unsigned char>(a[i]);
        const unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 0x81 && x <= 0xFE && i + 1 < a.size()) {
            if (x != y || a[i + 1] != b[i + 1]) return false;
            ++i;
            continue;
        }
        auto fold = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
        if (fold(x) != fold(y)) return false;
    }
    return true;
}

std::string_view Trim(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// One line of the file as it was read; lines we do not understand are kept verbatim.
struct Line {
    enum Kind { Other, Section, Entry } kind = Other;
    std::string text;   // the line as read (without the line break)
    std::string name;   // section or key name
    std::string value;  // entry value, trimmed
};

struct Profile {
    std::vector<Line> lines;

    static Profile Parse(const std::string& bytes) {
        Profile p;
        std::size_t start = 0;
        while (start < bytes.size()) {
            std::size_t end = bytes.find('\n', start);
            if (end == std::string::npos) end = bytes.size();
            std::string text = bytes.substr(start, end - start);
            if (!text.empty() && text.back() == '\r') text.pop_back();
            p.lines.push_back(Classify(std::move(text)));
            start = end + 1;
        }
        return p;
    }

    static Line Classify(std::string text) {
        Line line;
        line.text = std::move(text);
        std::string_view t = Trim(line.text);
        if (!t.empty() && t.front() == '[') {
            const auto close = t.find(']');
            line.kind = Line::Section;
            line.name = std::string(
                Trim(t.substr(1, close == std::string_view::npos ? t.size() - 1 : close - 1)));
            return line;
        }
        const auto eq = t.find('=');
        if (eq != std::string_view::npos) {
            line.kind = Line::Entry;
            line.name = std::string(Trim(t.substr(0, eq)));
            std::string_view v = Trim(t.substr(eq + 1));
            // A value in matching quotes comes back without them, as on Windows.
            if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
                v = v.substr(1, v.size() - 2);
            line.value = std::string(v);
        }
        return line;
    }

    // Index of the section's header line, or npos.
    std::size_t FindSection(std::string_view section) const {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].kind == Line::Section && SameName(lines[i].name, section)) return i;
        return std::string::npos;
    }
    // End (exclusive) of the section starting at header `h`.
    std::size_t SectionEnd(std::size_t h) const {
        std::size_t i = h + 1;
        while (i < lines.size() && lines[i].kind != Line::Section) ++i;
        return i;
    }
    std::size_t FindKey(std::size_t h, std::string_view key) const {
        for (std::size_t i = h + 1, e = SectionEnd(h); i < e; ++i)
            if (lines[i].kind == Line::Entry && SameName(lines[i].name, key)) return i;
        return std::string::npos;
    }

    std::string Serialise() const {
        std::string out;
        for (const Line& l : lines) {
            out += l.text;
            out += "\r\n";
        }
        return out;
    }
};

// What a settings file can be: a few sections of short lines. Anything larger is no
// settings file (a link to a device, a log written by mistake) and reads as absent.
constexpr std::size_t kLargestProfile = 1u << 20;

// What reading the file at a path gave. Only `Absent` and `Read` may be written over:
// a file that is there but could not be read in full (a folder, a pipe, a device, one
// too large, one without permission) must not be replaced by a file holding only the
// key being written.
struct FileRead {
    enum Outcome { Absent, Read, Unreadable } outcome = Absent;
    DWORD error = ERROR_SUCCESS;  // why it was unreadable
    std::string bytes;
};

DWORD ErrorFromErrno(int e);

FileRead Unreadable(DWORD error) {
    FileRead r;
    r.outcome = FileRead::Unreadable;
    r.error = error;
    return r;
}

FileRead ReadFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? FileRead{} : Unreadable(ErrorFromErrno(errno));
    // Checked before the open, so a pipe or a device is never opened (a pipe's open
    // waits for a writer; some devices act on open).
    if (!S_ISREG(st.st_mode)) return Unreadable(ERROR_ACCESS_DENIED);
    if (static_cast<std::uintmax_t>(st.st_size) > kLargestProfile)
        return Unreadable(ERROR_FILE_TOO_LARGE);
    // Non-blocking all the same: the name may have been replaced since the stat.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? FileRead{} : Unreadable(ErrorFromErrno(errno));
    FileRead r;
    r.outcome = FileRead::Read;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Unreadable(ERROR_ACCESS_DENIED);
    }
    // One byte past the limit tells a file that grew since the stat.
    r.bytes.resize(kLargestProfile + 1);
    std::size_t got = 0;
    while (got < r.bytes.size()) {
        const ssize_t n = ::read(fd, r.bytes.data() + got, r.bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            return Unreadable(ErrorFromErrno(e));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got > kLargestProfile) return Unreadable(ERROR_FILE_TOO_LARGE);
    r.bytes.resize(got);
    return r;
}

DWORD ErrorFromErrno(int e) {
    switch (e) {
        case EACCES:
        case EPERM:
        case EROFS:
            return ERROR_ACCESS_DENIED;
        case ENOENT:
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case EISDIR:
            return ERROR_ACCESS_DENIED;
        case EIO:
            return ERROR_READ_FAULT;
        default:
            return ERROR_WRITE_FAULT;
    }
}

bool MakeFolders(const std::string& dir) {
    if (dir.empty()) return true;
    std::string partial;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = dir.find('/', pos + 1);
        partial = dir.substr(0, pos);
        if (partial.empty()) continue;
        if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Logs why `path` could not be written and sets the last error from `error`.
void WriteFailed(const std::string& path, const char* step, int error) {
    win32::log::Error(win32::log::Category::Settings, "cannot write \"%s\" (%s): %s", path.c_str(),
                      step, std::strerror(error));
    win32::SetLastError(ErrorFromErrno(error));
}

// The folder is there (the write lock lives in it).
bool WriteAtomically(const std::string& path, const std::string& bytes) {
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        WriteFailed(path, "making a temporary file", errno);
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int e = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            WriteFailed(path, "writing", e);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    ::fchmod(fd, 0644);
    int flushError = win32::durable::SyncFile(fd, temp);
    if (::close(fd) != 0 && flushError == 0) flushError = errno;
    if (flushError != 0) {
        ::unlink(temp.c_str());
        WriteFailed(path, "flushing", flushError);
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int e = errno;
        ::unlink(temp.c_str());
        WriteFailed(path, "putting it in place", e);
        return false;
    }
    // The new name reaches the disk with the folder: until then a power cut may bring
    // back the old file, or none.
    if (const int e = win32::durable::SyncFolderOf(path)) {
        WriteFailed(path, "flushing its folder", e);
        return false;
    }
    return true;
}

// Holds an exclusive lock on a lock file beside a settings file for one write, so that
// two copies of the program changing different keys at once never lose either change:
// each one's read, change and rename happen while the other waits. The holder removes
// the lock file before it lets go, so none is left beside the settings file; a waiter
// that then gets the lock of the removed file sees that its name now leads elsewhere
// (or nowhere) and locks anew.
class WriteLock {
  public:
    explicit WriteLock(const std::string& path) : path_(path + ".lock") {
        for (;;) {
            fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
            if (fd_ < 0) {
                error_ = ErrorFromErrno(errno);
                return;
            }
            struct stat held {};
            if (::fstat(fd_, &held) != 0 || !S_ISREG(held.st_mode)) {
                error_ = ERROR_ACCESS_DENIED;
                return;
            }
            int r;
            do r = ::flock(fd_, LOCK_EX);
            while (r != 0 && errno == EINTR);
            if (r != 0) {
                error_ = ErrorFromErrno(errno);
                return;
            }
            struct stat named {};
            if (::stat(path_.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
                named.st_ino == held.st_ino)
                return;  // held, and still the lock file of that name
            ::close(fd_);
        }
    }
    ~WriteLock() {
        if (fd_ < 0) return;
        if (error_ == ERROR_SUCCESS) ::unlink(path_.c_str());
        ::close(fd_);  // releases the lock
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

    // ERROR_SUCCESS when the lock is held.
    DWORD Error() const { return error_; }

  private:
    std::string path_;
    int fd_ = -1;
    DWORD error_ = ERROR_SUCCESS;
};

// Copies a list of zero-terminated names closed by a second zero, cut to the buffer.
DWORD CopyList(const std::vector<std::string>& names, LPSTR buffer, DWORD size) {
    if (size < 2) {
        if (size == 1) buffer[0] = 0;
        return 0;
    }
    DWORD used = 0;
    for (const std::string& n : names) {
        for (char c : n) {
            if (used + 2 >= size) {  // keep room for the two closing zeros
                buffer[used] = 0;
                buffer[used + 1] = 0;
                return size - 2;
            }
            buffer[used++] = c;
        }
        buffer[used++] = 0;
        if (used + 1 >= size) {
            buffer[size - 2] = 0;
            buffer[size - 1] = 0;
            return size - 2;
        }
    }
    buffer[used] = 0;
    return used;
}

DWORD CopyValue(std::string_view value, LPSTR buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    const std::size_t n = value.size() < size - 1 ? value.size() : size - 1;
    std::memcpy(buffer, value.data(), n);
    buffer[n] = 0;
    return static_cast<DWORD>(n);
}

}  // namespace

namespace win32 {
std::string ResolveProfilePath(LPCSTR fileName) {
    const std::string path = FileSystemPath(fileName);
    if (!path.empty() && path.front() == '/') return path;
    return WindowsDirectoryUtf8() + "/" + path;
}
}  // namespace win32

DWORD GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer,
                              DWORD size, LPCSTR fileName) {
    if (!buffer || size == 0) return 0;
    if (!fileName || !*fileName) {
        win32::SetLastError(ERROR_INVALID_PARAMETER);
        buffer[0] = 0;
        return 0;
    }
    // Whatever cannot be read as a settings file reads as no file: the defaults.
    const FileRead file = ReadFile(win32::ResolveProfilePath(fileName));
    const Profile profile = Profile::Parse(file.bytes);
    if (file.outcome != FileRead::Read) win32::SetLastError(ERROR_FILE_NOT_FOUND);

    if (!section) {
        std::vector<std::string> names;
        for (const Line& l : profile.lines)
            if (l.kind == Line::Section) names.push_back(l.name);
        return CopyList(names, buffer, size);
    }
    const std::size_t header = profile.FindSection(section);
    if (!key) {
        std::vector<std::string> names;
        if (header != std::string::npos)
            for (std::size_t i = header + 1, e = profile.SectionEnd(header); i < e; ++i)
                if (profile.lines[i].kind == Line::Entry) names.push_back(profile.lines[i].name);
        return CopyList(names, buffer, size);
    }
    if (header != std::string::npos) {
        const std::size_t at = profile.FindKey(header, key);
        if (at != std::string::npos) return CopyValue(profile.lines[at].value, buffer, size);
    }
    std::string_view fallback = defaultValue ? defaultValue : "";
    while (!fallback.empty() && fallback.back() == ' ') fallback.remove_suffix(1);
    return CopyValue(fallback, buffer, size);
}

UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName) {
    char marker[2] = {'\x01', 0};  // a default no file can hold as a value
    char value[256];
    GetPrivateProfileString(section, key, marker, value, sizeof value, fileName);
    if (std::strcmp(value, marker) == 0) return static_cast<UINT>(defaultValue);
    return static_cast<UINT>(std::strtol(value, nullptr, 10));
}

BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName) {
    if (!section || !fileName || !*fileName) {
        win32::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string path = win32::ResolveProfilePath(fileName);
    const auto slash = path.rfind('/');
    if (!MakeFolders(slash == std::string::npos ? std::string(".") : path.substr(0, slash))) {
        WriteFailed(path, "making its folder", errno);
        return FALSE;
    }
    const WriteLock lock(path);
    if (lock.Error() != ERROR_SUCCESS) {
        win32::log::Error(win32::log::Category::Settings,
                          "cannot write \"%s\": its lock file cannot be held (error %lu)",
                          path.c_str(), static_cast<unsigned long>(lock.Error()));
        win32::SetLastError(lock.Error());
        return FALSE;
    }
    // A file that cannot be read is not replaced: what it holds would be lost.
    const FileRead file = ReadFile(path);
    if (file.outcome == FileRead::Unreadable) {
        win32::log::Error(win32::log::Category::Settings,
                          "\"%s\" is left as it is: it cannot be read as a settings file "
                          "(error %lu)",
                          path.c_str(), static_cast<unsigned long>(file.error));
        win32::SetLastError(file.error);
        return FALSE;
    }
    Profile profile = Profile::Parse(file.bytes);
    std::size_t header = profile.FindSection(section);

    if (!key) {  // remove the section
        if (header == std::string::npos) return TRUE;
        profile.lines.erase(
            profile.lines.begin() + static_cast<std::ptrdiff_t>(header),
            profile.lines.begin() + static_cast<std::ptrdiff_t>(profile.SectionEnd(header)));
    } else if (!value) {  // remove the key
        if (header == std::string::npos) return TRUE;
        const std::size_t at = profile.FindKey(header, key);
        if (at == std::string::npos) return TRUE;
        profile.lines.erase(profile.lines.begin() + static_cast<std::ptrdiff_t>(at));
    } else {
        if (header == std::string::npos) {
            std::string header_line = "[";  // appended piecewise: GCC 12 misreads "[" + string
            header_line += section;
            header_line += ']';
            profile.lines.push_back(Profile::Classify(std::move(header_line)));
            header = profile.lines.size() - 1;
        }
        std::string entry_line = key;
        entry_line += '=';
        entry_line += value;
        Line entry = Profile::Classify(std::move(entry_line));
        const std::size_t at = profile.FindKey(header, key);
        if (at != std::string::npos) {
            profile.lines[at] = std::move(entry);
        } else {
            // After the section's last entry, so blank lines between sections stay put.
            std::size_t insert = profile.SectionEnd(header);
            while (insert > header + 1 && profile.lines[insert - 1].kind == Line::Other &&
                   Trim(profile.lines[insert - 1].text).empty())
                --insert;
            profile.lines.insert(profile.lines.begin() + static_cast<std::ptrdiff_t>(insert),
                                 std::move(entry));
        }
    }
    return WriteAtomically(path, profile.Serialise()) ? TRUE : FALSE;
}
