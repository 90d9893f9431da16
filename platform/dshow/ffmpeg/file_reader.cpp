// A Reader over one local file descriptor.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

extern "C" {
#include <libavutil/error.h>
}

#include "platform/dshow/ffmpeg/av_holders.h"
#include "platform/dshow/ffmpeg/reader.h"
#include "platform/win32/log.h"

namespace dshow::ff {

namespace {

// A read interrupted by a signal is made again, but not for ever: a process that keeps
// being signalled (a debugger, a timer gone wrong) gets the error instead of a hang.
constexpr int kMaxInterruptedReads = 16;

std::atomic<std::chrono::milliseconds>& AnswerBound() {
    static std::atomic<std::chrono::milliseconds> bound{kOpenAnswerBound};
    return bound;
}

// The static is built on first use, so a call made during another file's static initialisation
// still finds a constructed object; no lock guards later changes to it.
SourceReaderOpener& Opener() {
    static SourceReaderOpener opener;
    return opener;
}
}  // namespace

std::unique_ptr<Reader> OpenSourceReader(const std::string& utf8Path, HRESULT* hr) {
    const SourceReaderOpener& open = Opener();
    std::unique_ptr<Reader> blocking = open ? open(utf8Path, hr) : FileReader::Open(utf8Path, hr);
    if (!blocking) return nullptr;
    return std::make_unique<CancellableReader>(std::move(blocking));
}

// Handing back the old opener lets a caller restore it later; an empty one brings back plain file
// reading.
SourceReaderOpener SetSourceReaderOpener(SourceReaderOpener opener) {
    SourceReaderOpener previous = std::move(Opener());
    Opener() = std::move(opener);
    return previous;
}

std::chrono::milliseconds OpenAnswerBound() {
    return AnswerBound().load();
}

std::chrono::milliseconds SetOpenAnswerBound(std::chrono::milliseconds bound) {
    return AnswerBound().exchange(bound);
}

std::unique_ptr<FileReader> FileReader::Open(const std::string& utf8Path, HRESULT* hr) {
    // The log names the file as the user would look for it, whatever the current folder.
    std::error_code ignored;
    const std::string name = std::filesystem::absolute(utf8Path, ignored).string();
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before fstat could
    // refuse it. The flag is cleared once the file proves regular.
    const int fd = ::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // Saved first, because the logging calls may overwrite errno before it is mapped.
        const int error = errno;
        win32::log::Error(win32::log::Category::Source, "cannot open \"%s\": %s", name.c_str(),
                          std::strerror(error));
        if (hr) *hr = HresultFromAverror(AVERROR(error));
        return nullptr;
    }
    // Only regular files: a FIFO or a device could block the streaming thread forever.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        win32::log::Error(win32::log::Category::Source, "cannot read \"%s\": not a regular file",
                          name.c_str());
        ::close(fd);
        if (hr) *hr = E_FAIL;
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (hr) *hr = S_OK;
    return std::unique_ptr<FileReader>(new FileReader(fd, name));
}

FileReader::~FileReader() {
    ::close(fd_);
}

int FileReader::Read(std::uint8_t* buf, int size) {
    for (int interrupted = 0;; ++interrupted) {
        const ssize_t n = ::read(fd_, buf, static_cast<size_t>(size));
        if (n >= 0) return static_cast<int>(n);
        const int error = errno;
        if (error == EINTR && interrupted < kMaxInterruptedReads) continue;
        const off_t at = ::lseek(fd_, 0, SEEK_CUR);
        win32::log::Error(win32::log::Category::Source,
                          "cannot read \"%s\", bytes %lld to %lld: %s", path_.c_str(),
                          static_cast<long long>(at), static_cast<long long>(at) + size - 1,
                          std::strerror(error));
        return AVERROR(error);
    }
}

// Moves the position that Read continues from. Seeking past the end succeeds, and the next Read
// then gives 0.
std::int64_t FileReader::Seek(std::int64_t offset, int whence) {
    const off_t r = ::lseek(fd_, offset, whence);
    return r < 0 ? AVERROR(errno) : static_cast<std::int64_t>(r);
}

// Asks the descriptor each time and leaves the read position alone.
std::int64_t FileReader::Size() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return AVERROR(errno);
    return static_cast<std::int64_t>(st.st_size);
}

}  // namespace dshow::ff
