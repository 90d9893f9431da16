// Flushing files and folders to the disk, with the observer tests use.
#include "platform/win32/durable.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace win32::durable {
namespace {

struct Observer {
    std::mutex lock;
    SyncObserver observer;  // guarded by lock
};

Observer& TheObserver() {
    static Observer o;
    return o;
}

void Observe(SyncCall::Kind kind, const std::string& path) {
    SyncObserver observer;
    {
        Observer& o = TheObserver();
        std::lock_guard g(o.lock);
        observer = o.observer;
    }
    if (observer) observer(SyncCall{kind, path});
}

int Flush(int fd) {
    int r;
    do r = ::fsync(fd);
    while (r != 0 && errno == EINTR);
    return r == 0 ? 0 : errno;
}

}  // namespace

int SyncFile(int fd, const std::string& path) {
    Observe(SyncCall::File, path);
    return Flush(fd);
}

int SyncFolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    Observe(SyncCall::Folder, folder);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = Flush(fd);
    ::close(fd);
    // Some file systems keep no folder of their own to flush (their entries go with the
    // files): nothing is left unwritten there.
    if (error == EINVAL || error == EROFS || error == ENOTSUP) error = 0;
    return error;
}

SyncObserver SetSyncObserver(SyncObserver observer) {
    Observer& o = TheObserver();
    std::lock_guard g(o.lock);
    std::swap(o.observer, observer);
    return observer;
}

}  // namespace win32::durable
