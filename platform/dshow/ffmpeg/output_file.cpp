// The AVI writer's file: our own descriptor under libavformat, with room kept ahead.
#include "platform/dshow/ffmpeg/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/win32/log.h"

namespace dshow::ff {
namespace {

using win32::log::Category;

constexpr int kIoBufferSize = 256 * 1024;
// The file grows in steps of this much room: one request per few megabytes written.
constexpr std::int64_t kRoomStep = 8ll << 20;

}  // namespace

bool IdentityOf(const std::string& utf8Path, FileIdentity* out) {
    struct stat st {};
    if (utf8Path.empty() || ::stat(utf8Path.c_str(), &st) != 0) return false;
    *out = FileIdentity{st.st_dev, st.st_ino};
    return true;
}

HRESULT FileStatus(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
        case ENOENT:
        case ENOTDIR:
            return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
        case EACCES:
        case EPERM:
        case EISDIR:
        case ENXIO:  // a pipe without a reader, a device without its hardware
            return E_ACCESSDENIED;
        case EROFS:
            return HRESULT_FROM_WIN32(ERROR_WRITE_PROTECT);
        case ENAMETOOLONG:
            return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
        case ENOMEM:
            return E_OUTOFMEMORY;
        default:
            return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
    }
}

HRESULT OutputFile::Open(const std::string& utf8Path, const std::vector<FileIdentity>& keep,
                         std::unique_ptr<OutputFile>* out) {
    if (!out) return E_POINTER;
    out->reset();
    if (utf8Path.empty()) return E_INVALIDARG;
    // Not O_TRUNC: a file that must be kept is recognised before it is touched. Not
    // blocking either, in case the name was given to a pipe since the stat.
    // The log names the file as the user would look for it, whatever the current folder,
    // and the check that it is still there at the end looks at that same name.
    std::error_code ignored;
    const std::string name = std::filesystem::absolute(utf8Path, ignored).string();
    const char* path = name.c_str();
    // Only a regular file (or a new one) is written. A pipe, a socket or a device is
    // refused before it is opened: the open of a pipe would wait for a reader, and some
    // devices act on open.
    struct stat st {};
    if (::stat(utf8Path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        win32::log::Error(Category::Writer, "\"%s\" is no regular file: it is not written", path);
        return E_ACCESSDENIED;
    }
    const int fd =
        ::open(utf8Path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int error = errno;
        win32::log::Error(Category::Writer, "cannot create \"%s\": %s", path, std::strerror(error));
        return FileStatus(error);
    }
    std::unique_ptr<OutputFile> f(new OutputFile());
    f->fd_ = fd;
    f->path_ = name;
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        win32::log::Error(Category::Writer, "\"%s\": %s", path, std::strerror(error));
        return FileStatus(error);
    }
    if (!S_ISREG(st.st_mode)) {
        win32::log::Error(Category::Writer, "\"%s\" is no regular file: it is not written", path);
        return E_ACCESSDENIED;
    }
    f->identity_ = FileIdentity{st.st_dev, st.st_ino};
    if (std::find(keep.begin(), keep.end(), f->identity_) != keep.end()) {
        win32::log::Error(Category::Writer,
                          "\"%s\" is a file the source reads (by this or another name): "
                          "it is not written over",
                          path);
        return HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION);
    }
    // One writer at a time, as Windows' sharing rules have it: a second conversion into
    // this file (another copy of the program) is refused before it empties the file
    // the first one is writing. A file system without such locks gets no refusal.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        win32::log::Error(Category::Writer, "\"%s\" is being written by another program", path);
        return HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (::ftruncate(fd, 0) != 0) {
        const int error = errno;
        win32::log::Error(Category::Writer, "cannot empty \"%s\": %s", path, std::strerror(error));
        return FileStatus(error);
    }
    f->ours_ = true;
    auto* buf = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
    if (!buf) return E_OUTOFMEMORY;
    f->io_.reset(avio_alloc_context(buf, kIoBufferSize, 1, f.get(), nullptr, Write, Seek));
    if (!f->io_) {
        av_free(buf);
        return E_OUTOFMEMORY;
    }
    *out = std::move(f);
    return S_OK;
}

HRESULT OutputFile::CheckStillNamed() const {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) {
        const int error = errno;
        win32::log::Error(Category::Writer, "\"%s\" is gone from its folder: %s", path_.c_str(),
                          std::strerror(error));
        return FileStatus(error);
    }
    if (!(FileIdentity{st.st_dev, st.st_ino} == identity_)) {
        win32::log::Error(Category::Writer,
                          "\"%s\" is another file now: the one written was removed or replaced",
                          path_.c_str());
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    return S_OK;
}

OutputFile::~OutputFile() {
    Close();
}

int OutputFile::Write(void* opaque, std::uint8_t* buf, int size) {
    auto* f = static_cast<OutputFile*>(opaque);
    int done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(f->fd_, buf + done, static_cast<size_t>(size - done),
                                   static_cast<off_t>(f->position_));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int e = n < 0 ? errno : ENOSPC;
            if (!f->writeError_) {
                f->writeError_ = e;
                win32::log::Error(Category::Writer, "writing \"%s\" at byte %lld failed: %s",
                                  f->path_.c_str(), static_cast<long long>(f->position_),
                                  std::strerror(e));
            }
            return AVERROR(e);
        }
        done += static_cast<int>(n);
        f->position_ += n;
        f->end_ = std::max(f->end_, f->position_);
    }
    return done;
}

std::int64_t OutputFile::Seek(void* opaque, std::int64_t offset, int whence) {
    auto* f = static_cast<OutputFile*>(opaque);
    std::int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return f->end_;
        case SEEK_SET:
            break;
        case SEEK_CUR:
            base = f->position_;
            break;
        case SEEK_END:
            base = f->end_;
            break;
        default:
            return AVERROR(EINVAL);
    }
    if (base + offset < 0) return AVERROR(EINVAL);
    f->position_ = base + offset;
    return f->position_;
}

HRESULT OutputFile::MakeRoom(std::int64_t bytes, std::int64_t reserve) {
    const std::int64_t need = avio_tell(io_.get()) + bytes + reserve;
    if (need <= allocated_) return S_OK;
    // Each step of growth first makes sure the file is still there to be found: a run
    // whose output was removed (or its folder) ends now rather than filling the disk
    // with a file nobody can reach.
    if (allocated_ > 0) {
        const HRESULT named = CheckStillNamed();
        if (FAILED(named)) return named;
    }
    // A step ahead where the disk has it, else just what is needed.
    bool belowFloor = false;
    for (const std::int64_t target : {need + kRoomStep, need}) {
        if (!KeepsFloor(target)) {
            belowFloor = true;
            continue;
        }
        const int err = ::posix_fallocate(fd_, static_cast<off_t>(allocated_),
                                          static_cast<off_t>(target - allocated_));
        if (err == 0) {
            allocated_ = target;
            roomTaken_ = true;
            return S_OK;
        }
        // Without fallocate support the room cannot be kept; the data is written anyway.
        if (err == EOPNOTSUPP || err == EINVAL) {
            allocated_ = need;
            return S_OK;
        }
        if (err != ENOSPC && err != EFBIG && err != EDQUOT) {
            win32::log::Error(Category::Writer, "cannot keep room in \"%s\": %s", path_.c_str(),
                              std::strerror(err));
            return FileStatus(err);
        }
        if (target == need)
            win32::log::Error(Category::Writer,
                              "no room left for \"%s\": %lld bytes more needed past byte %lld: %s",
                              path_.c_str(), static_cast<long long>(need - allocated_),
                              static_cast<long long>(allocated_), std::strerror(err));
    }
    if (belowFloor) {
        win32::log::Note(Category::Writer,
                         "\"%s\" ends at byte %lld: more would leave its disk less than the "
                         "%llu bytes it keeps free",
                         path_.c_str(), static_cast<long long>(end_),
                         static_cast<unsigned long long>(floor_));
        return STG_E_MEDIUMFULL;
    }
    return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
}

void OutputFile::KeepFreeSpace(std::uint64_t bytes) {
    floor_ = bytes;
    floorOk_ = 0;
}

bool OutputFile::KeepsFloor(std::int64_t target) {
    if (floor_ == 0 || target <= floorOk_) return true;
    struct statvfs vfs {};
    // A disk that cannot say is not refused here; the caller's own watch still looks.
    if (::fstatvfs(fd_, &vfs) != 0) return true;
    const auto available = static_cast<std::int64_t>(
        std::min<unsigned long long>(static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize,
                                     static_cast<unsigned long long>(INT64_MAX / 2)));
    // What the disk's figure already holds of this file: its room where fallocate took
    // it, else what has been written.
    const std::int64_t counted = roomTaken_ ? allocated_ : end_;
    const std::int64_t above = available - static_cast<std::int64_t>(floor_);
    const std::int64_t grow = target - counted;
    if (grow > above) return false;
    floorOk_ = counted + std::max(grow, above / 2);
    return true;
}

HRESULT OutputFile::Close() {
    if (fd_ < 0) return S_OK;
    if (io_) avio_flush(io_.get());
    HRESULT hr = writeError_ ? FileStatus(writeError_) : S_OK;
    if (!ours_) {  // refused at its open: left exactly as it was
        ::close(fd_);
        fd_ = -1;
        return hr;
    }
    // The room kept beyond the data goes back to the disk.
    if (::ftruncate(fd_, static_cast<off_t>(end_)) != 0 && SUCCEEDED(hr)) {
        const int error = errno;
        win32::log::Error(Category::Writer, "cannot end \"%s\" at byte %lld: %s", path_.c_str(),
                          static_cast<long long>(end_), std::strerror(error));
        hr = FileStatus(error);
    }
    // Written is not enough: the file must still be where the user will look for it. One
    // removed (with its folder or alone) or replaced during the run is lost to the user
    // whatever was written into it. Checked while the file is still open and locked.
    if (SUCCEEDED(hr)) hr = CheckStillNamed();
    if (::close(fd_) != 0 && SUCCEEDED(hr)) {
        const int error = errno;
        win32::log::Error(Category::Writer, "closing \"%s\" failed: %s", path_.c_str(),
                          std::strerror(error));
        hr = FileStatus(error);
    }
    fd_ = -1;
    io_.reset();
    return hr;
}

}  // namespace dshow::ff
