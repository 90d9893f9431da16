// The AVI writer's file: our own descriptor under libavformat, with room kept ahead.
#include "platform/dshow/ffmpeg/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/win32/durable.h"
#include "platform/win32/log.h"

namespace dshow::ff {
namespace {

using win32::log::Category;

constexpr int kIoBufferSize = 256 * 1024;
// The file grows in steps of this much room: one request per few megabytes written.
constexpr std::int64_t kRoomStep = 8ll << 20;
// Below this a step is not worth a request of its own: room is asked just as needed.
constexpr std::int64_t kLeastRoomStep = 64 * 1024;

// A file size limit (a shell's `ulimit -f`) raises SIGXFSZ at the first write past it,
// and its default action ends the process with the file unfinished. Ignored, the write
// fails with EFBIG, which ends the run as a full disk does, with the file indexed. A
// handler the process installed itself is left as it is.
void LetTheSizeLimitFailWrites() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
            !(current.sa_flags & SA_SIGINFO))
            ::signal(SIGXFSZ, SIG_IGN);
    });
}

// Opens the output for reading too where the user may: on a file system without
// fallocate (a network share, FUSE) the C library keeps the room by reading and writing
// a byte of each block, which a descriptor opened for writing only cannot do. A file the
// user may write but not read is still written, without that room.
// *created tells whether the file is new, made by this open.
int OpenForWriting(const std::string& path, bool* created) {
    const int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    for (int attempt = 0; attempt < 8; ++attempt) {
        for (const int access : {O_RDWR, O_WRONLY}) {
            int fd = ::open(path.c_str(), access | flags | O_CREAT | O_EXCL, 0666);
            if (fd >= 0) {
                *created = true;
                return fd;
            }
            if (errno == EEXIST) fd = ::open(path.c_str(), access | flags);
            if (fd >= 0) {
                *created = false;
                return fd;
            }
            if (errno != EACCES) break;
        }
        if (errno != ENOENT) return -1;  // else removed between the two opens: again
    }
    return -1;
}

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
    LetTheSizeLimitFailWrites();
    bool created = false;
    const int fd = OpenForWriting(utf8Path, &created);
    if (fd < 0) {
        const int error = errno;
        win32::log::Error(Category::Writer, "cannot create \"%s\": %s", path, std::strerror(error));
        return FileStatus(error);
    }
    std::unique_ptr<OutputFile> f(new OutputFile());
    f->fd_ = fd;
    f->path_ = name;
    f->roomStep_ = kRoomStep;
    f->created_ = created;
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
    // A file the user had is emptied only when the first packet is written (Start).
    f->ours_ = created;
    f->oldSize_ = created ? 0 : st.st_size;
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
    if (!f->started_) return f->Hold(buf, size);
    return f->WriteAt(buf, size);
}

int OutputFile::WriteAt(const std::uint8_t* buf, int size) {
    int done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd_, buf + done, static_cast<size_t>(size - done),
                                   static_cast<off_t>(position_));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int e = n < 0 ? errno : ENOSPC;
            if (!writeError_) {
                writeError_ = e;
                win32::log::Error(Category::Writer, "writing \"%s\" at byte %lld failed: %s",
                                  path_.c_str(), static_cast<long long>(position_),
                                  std::strerror(e));
            }
            return AVERROR(e);
        }
        done += static_cast<int>(n);
        position_ += n;
        end_ = std::max(end_, position_);
    }
    return done;
}

// Until the first packet, what libavformat writes (the header) waits here.
int OutputFile::Hold(const std::uint8_t* buf, int size) {
    const auto from = static_cast<std::size_t>(position_);
    if (held_.size() < from + static_cast<std::size_t>(size)) held_.resize(from + size);
    std::memcpy(held_.data() + from, buf, static_cast<std::size_t>(size));
    position_ += size;
    end_ = std::max(end_, position_);
    return size;
}

HRESULT OutputFile::Start() {
    if (started_) return S_OK;
    started_ = true;
    if (!created_) {
        if (::ftruncate(fd_, 0) != 0) {
            writeError_ = errno;
            win32::log::Error(Category::Writer, "cannot empty \"%s\": %s", path_.c_str(),
                              std::strerror(writeError_));
            return FileStatus(writeError_);
        }
        ours_ = true;
        const HRESULT room = KeepRoom(wanted_);
        if (FAILED(room)) return room;
    }
    const std::int64_t position = position_;
    position_ = 0;
    const int written = WriteAt(held_.data(), static_cast<int>(held_.size()));
    position_ = position;
    std::vector<std::uint8_t>().swap(held_);
    return written < 0 ? FileStatus(writeError_) : S_OK;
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
    if (!started_) wanted_ = std::max(wanted_, need);
    if (!started_ && !created_) return RoomBesideTheOldFile(need);
    return KeepRoom(need);
}

// Room for a file the user had, asked before anything of it changes: the disk must have
// what the run needs beyond the old file's own blocks, which its start gives back. Kept
// past its end without changing its size; where the file system cannot, the room is
// asked at the start.
HRESULT OutputFile::RoomBesideTheOldFile(std::int64_t need) {
    if (need <= oldSize_) return S_OK;
    // The old file's own blocks are the disk's figure already.
    if (!KeepsFloor(need - oldSize_, need)) return FloorReached();
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<std::uint64_t>(need) > limit.rlim_cur) {
        win32::log::Error(Category::Writer,
                          "no room left for \"%s\": %lld bytes needed, past the file size limit",
                          path_.c_str(), static_cast<long long>(need));
        return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    }
    if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(oldSize_),
                    static_cast<off_t>(need - oldSize_)) == 0 ||
        (errno != ENOSPC && errno != EFBIG && errno != EDQUOT))
        return S_OK;
    win32::log::Error(Category::Writer,
                      "no room left for \"%s\": %lld bytes more needed than the file had: %s",
                      path_.c_str(), static_cast<long long>(need - oldSize_), std::strerror(errno));
    return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
}

HRESULT OutputFile::KeepRoom(std::int64_t need) {
    if (need <= allocated_) return S_OK;
    // Each step of growth first makes sure the file is still there to be found: a run
    // whose output was removed (or its folder) ends now rather than filling the disk
    // with a file nobody can reach.
    if (allocated_ > 0) {
        const HRESULT named = CheckStillNamed();
        if (FAILED(named)) return named;
    }
    // A step ahead where the disk has it, else just what is needed. A step the disk
    // refused is halved for the next requests: where the C library keeps the room byte
    // by byte, a refused step costs a write per block up to the disk's end, each time.
    auto allocate = [this](std::int64_t target) {
        return ::posix_fallocate(fd_, static_cast<off_t>(allocated_),
                                 static_cast<off_t>(target - allocated_));
    };
    std::int64_t target = need + roomStep_;
    // What the disk's figure already holds of this file: its room where fallocate took
    // it, else what has been written.
    const std::int64_t counted = roomTaken_ ? allocated_ : end_;
    if (!KeepsFloor(target - counted, target)) {
        target = need;
        if (!KeepsFloor(target - counted, target)) return FloorReached();
    }
    int err = allocate(target);
    if (err != 0 && target > need) {
        roomStep_ = roomStep_ / 2 < kLeastRoomStep ? 0 : roomStep_ / 2;
        if (err == ENOSPC || err == EFBIG || err == EDQUOT) err = allocate(target = need);
    }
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
    win32::log::Error(Category::Writer,
                      "no room left for \"%s\": %lld bytes more needed past byte %lld: %s",
                      path_.c_str(), static_cast<long long>(need - allocated_),
                      static_cast<long long>(allocated_), std::strerror(err));
    return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
}

void OutputFile::KeepFreeSpace(std::uint64_t bytes) {
    floor_ = bytes;
    floorOk_ = 0;
}

bool OutputFile::KeepsFloor(std::int64_t grow, std::int64_t reach) {
    if (floor_ == 0 || grow <= 0 || reach <= floorOk_) return true;
    struct statvfs vfs {};
    // A disk that cannot say is not refused here; the caller's own watch still looks.
    if (::fstatvfs(fd_, &vfs) != 0) return true;
    const auto available = static_cast<std::int64_t>(
        std::min<unsigned long long>(static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize,
                                     static_cast<unsigned long long>(INT64_MAX / 2)));
    const std::int64_t above = available - static_cast<std::int64_t>(floor_);
    if (grow > above) return false;
    floorOk_ = reach - grow + std::max(grow, above / 2);
    return true;
}

HRESULT OutputFile::FloorReached() const {
    win32::log::Note(Category::Writer,
                     "\"%s\" ends at byte %lld: more would leave its disk less than the %llu "
                     "bytes it keeps free",
                     path_.c_str(), static_cast<long long>(end_),
                     static_cast<unsigned long long>(floor_));
    return STG_E_MEDIUMFULL;
}

HRESULT OutputFile::Close() {
    if (fd_ < 0) return S_OK;
    if (io_) avio_flush(io_.get());
    if (!started_) return CloseUnwritten();
    HRESULT hr = writeError_ ? FileStatus(writeError_) : S_OK;
    // The room kept beyond the data goes back to the disk.
    if (::ftruncate(fd_, static_cast<off_t>(end_)) != 0 && SUCCEEDED(hr)) {
        const int error = errno;
        win32::log::Error(Category::Writer, "cannot end \"%s\" at byte %lld: %s", path_.c_str(),
                          static_cast<long long>(end_), std::strerror(error));
        hr = FileStatus(error);
    }
    if (SUCCEEDED(hr)) hr = FlushToDisk();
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
    if (SUCCEEDED(hr)) hr = FlushFolder();
    return hr;
}

// No packet came: a file the user had is left exactly as it was (only its lock is let
// go), and the one this run made, which holds no picture a player could open, goes.
HRESULT OutputFile::CloseUnwritten() {
    struct stat st {};
    const bool remove = created_ && ::stat(path_.c_str(), &st) == 0 &&
                        FileIdentity{st.st_dev, st.st_ino} == identity_;
    if (remove && ::unlink(path_.c_str()) != 0)
        win32::log::Error(Category::Writer, "cannot remove \"%s\", which holds nothing: %s",
                          path_.c_str(), std::strerror(errno));
    ::close(fd_);
    fd_ = -1;
    io_.reset();
    std::vector<std::uint8_t>().swap(held_);
    return remove ? FlushFolder() : S_OK;
}

// The end of a run is told (and the machine may be powered off) only once the file is
// on the disk: its data, and its entry in the folder that names it.
HRESULT OutputFile::FlushToDisk() {
    if (const int error = win32::durable::SyncFile(fd_, path_)) {
        win32::log::Error(Category::Writer, "flushing \"%s\" to the disk failed: %s", path_.c_str(),
                          std::strerror(error));
        return FileStatus(error);
    }
    return S_OK;
}

HRESULT OutputFile::FlushFolder() {
    if (const int error = win32::durable::SyncFolderOf(path_)) {
        win32::log::Error(Category::Writer, "flushing the folder of \"%s\" to the disk failed: %s",
                          path_.c_str(), std::strerror(error));
        return FileStatus(error);
    }
    return S_OK;
}

}  // namespace dshow::ff
