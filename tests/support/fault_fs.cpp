// The fault file system: libfuse's low-level interface, served by one thread of the
// test process with a loop of its own (so the destructor can end it whatever the kernel
// still has in flight). Inodes are numbered here and mapped to paths in the backing
// folder; a held read is a request kept unanswered, so the loop goes on serving every
// other request meanwhile, as a share that hangs on one block does.
#define FUSE_USE_VERSION 314
#include "fault_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <fuse3/fuse_lowlevel.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace faultfs {

namespace {

// A file opened through the mount: the backing descriptor and the name faults go by.
struct OpenFile {
    int fd;
    // The path relative to the mount as it was at opening. A later rename leaves it alone, so
    // reads through this handle still count, and meet faults, under the old name.
    std::string name;
};

// An offset of -1 switches that fault off. Both can be set for one file; a read that reaches both
// offsets fails, since OpRead looks at failFrom first.
struct Fault {
    std::int64_t failFrom = -1;
    int error = EIO;
    std::int64_t stallFrom = -1;
};

struct HeldRead {
    fuse_req_t req;
    int fd;  // a duplicate: the file's own may be closed by the time it is answered
    std::size_t size;
    off_t off;
};

// Turns the handle back into the pointer ReplyOpened stored in it, which is valid until OpRelease
// deletes it.
OpenFile* Opened(fuse_file_info* fi) {
    return reinterpret_cast<OpenFile*>(static_cast<std::uintptr_t>(fi->fh));
}

// Runs on the loop's thread for an ordinary read and on the test's thread for a released one.
// pread leaves the descriptor's position alone, so concurrent reads do not disturb each other; at
// the end of the file it gives 0 bytes and the reader gets an empty answer.
void AnswerRead(fuse_req_t req, int fd, std::size_t size, off_t off) {
    std::vector<char> buf(size);
    const ssize_t n = ::pread(fd, buf.data(), size, off);
    if (n < 0)
        fuse_reply_err(req, errno);
    else
        fuse_reply_buf(req, buf.data(), static_cast<std::size_t>(n));
}

}  // namespace

// Shared by the loop's thread, the late statfs thread and the threads of the test. libfuse and
// both threads hold it by plain pointer, so the destructor joins the threads and destroys the
// session before it can go away.
struct FaultFs::State {
    std::string backing;
    std::string mountPoint;
    fuse_session* session = nullptr;
    int wakeFd = -1;
    std::thread loop;
    // Set last in the constructor, so it stays false when the session or the mount could not be
    // made.
    bool mounted = false;

    // Touched only by the loop's thread.
    std::unordered_map<fuse_ino_t, std::string> paths{{FUSE_ROOT_ID, ""}};
    // The inverse of `paths`: an entry added, moved or dropped in one must be changed in the other
    // in the same step.
    std::unordered_map<std::string, fuse_ino_t> inos{{"", FUSE_ROOT_ID}};
    // Only counts up, so a number that was dropped is not handed out again while the mount lasts.
    fuse_ino_t nextIno = FUSE_ROOT_ID + 1;

    // --- guarded by `lock`: what the test sets and reads, the held and late requests.
    // Recursive: a held read's interrupt may be answered from within its registration.
    mutable std::recursive_mutex lock;
    // One condition for held reads, late statfs requests and closing, so whoever waits on it must
    // check again what it was woken for. The _any kind is needed because the lock is not a plain
    // std::mutex.
    std::condition_variable_any changed;
    std::map<std::string, Fault> faults;
    std::map<std::string, std::int64_t> reads;
    // Whoever takes an entry out, under the lock, is the one to answer its request and close its
    // descriptor. That keeps an interrupt, a release and the destructor from answering the same
    // read twice.
    std::vector<HeldRead> held;
    std::chrono::milliseconds statfsDelay{0};
    // 0 means no limit of our own: writes and statfs then go by the file system under the backing
    // folder.
    std::uint64_t capacity = 0;
    // Sorted by the time each answer is due, so the first entry is the next to go; two requests
    // may share a time.
    std::multimap<std::chrono::steady_clock::time_point, fuse_req_t> lateStatfs;
    bool closing = false;
    std::thread late;  // answers the late statfs requests; started with the first

    std::string Full(const std::string& rel) const {
        return rel.empty() ? backing : backing + "/" + rel;
    }
    bool PathOfIno(fuse_ino_t ino, std::string* rel) const {
        auto it = paths.find(ino);
        if (it == paths.end()) return false;
        *rel = it->second;
        return true;
    }
    // Gives a path the number it already has, or the next free one on first sight, so repeated
    // lookups of a file agree.
    fuse_ino_t InoFor(const std::string& rel) {
        auto it = inos.find(rel);
        if (it != inos.end()) return it->second;
        const fuse_ino_t ino = nextIno++;
        inos[rel] = ino;
        paths[ino] = rel;
        return ino;
    }
    // Afterwards a request that comes with the old number finds no path and gets ENOENT. A path
    // that was not numbered is left as it is.
    void Forget(const std::string& rel) {
        auto it = inos.find(rel);
        if (it == inos.end()) return;
        paths.erase(it->second);
        inos.erase(it);
    }
    // The root's path is empty, so its children get no leading slash: "film.mpg", not "/film.mpg".
    // The names given to the fault setters must have the same form to match.
    static std::string Join(const std::string& dir, const char* name) {
        return dir.empty() ? std::string(name) : dir + "/" + name;
    }
    // What the files of the backing folder take, for a capacity of our own.
    std::uint64_t Used() const {
        // Adds up file lengths, not disk blocks, and walks the whole folder on each call. A file
        // whose size cannot be read is passed over; an error in the walk itself ends it with the
        // sum so far.
        std::uint64_t used = 0;
        std::error_code ec;
        for (std::filesystem::recursive_directory_iterator it(backing, ec), end; !ec && it != end;
             it.increment(ec)) {
            std::error_code sizeError;
            if (it->is_regular_file(sizeError)) {
                const auto size = it->file_size(sizeError);
                if (!sizeError) used += size;
            }
        }
        return used;
    }
    // How many of `size` bytes written at `off` fit a file now `current` long.
    std::size_t Fits(std::uint64_t current, off_t off, std::size_t size) const {
        std::uint64_t cap;
        {
            // Copied out so that the lock is free again before the walk through the backing
            // folder, which would hold up the test's own calls.
            std::lock_guard g(lock);
            cap = capacity;
        }
        if (cap == 0) return size;
        const std::uint64_t end = static_cast<std::uint64_t>(off) + size;
        // Overwriting bytes the file already has takes no new room, even on a full file system.
        if (end <= current) return size;
        const std::uint64_t used = Used();
        const std::uint64_t free = used < cap ? cap - used : 0;
        const std::uint64_t growth = end - current;
        if (growth <= free) return size;
        // With a capacity of 1048576 and 851968 used, 196608 are free. Writing 262144 at the end
        // of a file grows it by 262144, so 65536 are cut and 196608 fit. A write far past the end
        // counts the gap as growth too: at offset 1000 of an empty file, 100 bytes with 500 free
        // give a cut of 600, more than the write itself, hence the check for 0 before the
        // subtraction.
        const std::uint64_t cut = growth - free;
        return cut >= size ? 0 : static_cast<std::size_t>(size - cut);
    }

    void ReplyEntry(fuse_req_t req, const std::string& rel) {
        struct stat st {};
        if (::lstat(Full(rel).c_str(), &st) != 0) {
            fuse_reply_err(req, errno);
            return;
        }
        // Zeroed, so the timeouts for name and attributes are 0 and the kernel asks again instead
        // of trusting an earlier answer. The number is given only after lstat succeeded, so a
        // lookup of a missing name leaves no entry in the maps.
        fuse_entry_param e{};
        e.ino = InoFor(rel);
        e.attr = st;
        // Programs must see our number, not the backing file's, as OpGetattr reports ours as well.
        e.attr.st_ino = e.ino;
        fuse_reply_entry(req, &e);
    }

    void AnswerStatfs(fuse_req_t req) {
        struct statvfs sv {};
        if (::statvfs(backing.c_str(), &sv) != 0) {
            fuse_reply_err(req, errno);
            return;
        }
        std::uint64_t cap;
        {
            std::lock_guard g(lock);
            cap = capacity;
        }
        if (cap > 0) {
            const std::uint64_t used = Used();
            // Sizes go out in blocks of 4096, rounded down: a capacity of 1048576 is 256 blocks,
            // and with 65536 bytes used 240 of them are free. Files larger than the capacity show
            // as 0 free.
            sv.f_bsize = sv.f_frsize = 4096;
            sv.f_blocks = cap / 4096;
            sv.f_bfree = sv.f_bavail = used < cap ? (cap - used) / 4096 : 0;
        }
        fuse_reply_statfs(req, &sv);
    }

    void LateLoop() {
        std::unique_lock g(lock);
        while (!closing) {
            if (lateStatfs.empty()) {
                changed.wait(g);
                continue;
            }
            auto first = lateStatfs.begin();
            // A notification may mean a new request due sooner than this one, or closing, so the
            // loop starts over and looks at the first entry afresh.
            if (changed.wait_until(g, first->first) == std::cv_status::no_timeout) continue;
            fuse_req_t req = first->second;
            lateStatfs.erase(first);
            // Answering walks the backing folder when a capacity is set; the loop's thread and the
            // test must be able to take the lock meanwhile.
            g.unlock();
            AnswerStatfs(req);
            g.lock();
        }
    }
};

namespace {

FaultFs::State* StateOf(fuse_req_t req) {
    return static_cast<FaultFs::State*>(fuse_req_userdata(req));
}

void OpLookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    FaultFs::State* s = StateOf(req);
    std::string dir;
    if (!s->PathOfIno(parent, &dir)) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    s->ReplyEntry(req, FaultFs::State::Join(dir, name));
}

// The kernel expects no answer to a forget; this only frees the request. Numbers are kept
// regardless and go away only when a name is removed or replaced.
void OpForget(fuse_req_t req, fuse_ino_t, std::uint64_t) {
    fuse_reply_none(req);
}

void OpGetattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    FaultFs::State* s = StateOf(req);
    struct stat st {};
    int r;
    // An open file is asked through its descriptor, so it still answers after its name was removed
    // and its number dropped.
    if (fi) {
        r = ::fstat(Opened(fi)->fd, &st);
    } else {
        std::string rel;
        if (!s->PathOfIno(ino, &rel)) {
            fuse_reply_err(req, ENOENT);
            return;
        }
        r = ::lstat(s->Full(rel).c_str(), &st);
    }
    if (r != 0) {
        fuse_reply_err(req, errno);
        return;
    }
    st.st_ino = ino;
    fuse_reply_attr(req, &st, 0);
}

// Applies the requested changes one after another: mode, owner, size, times. The first that fails
// skips the rest and its errno is answered; changes made before it stay.
void OpSetattr(fuse_req_t req, fuse_ino_t ino, struct stat* attr, int toSet, fuse_file_info* fi) {
    FaultFs::State* s = StateOf(req);
    std::string rel;
    if (!s->PathOfIno(ino, &rel)) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    const std::string full = s->Full(rel);
    const int fd = fi ? Opened(fi)->fd : -1;
    int r = 0;
    if (toSet & FUSE_SET_ATTR_MODE)
        r = fd >= 0 ? ::fchmod(fd, attr->st_mode) : ::chmod(full.c_str(), attr->st_mode);
    if (r == 0 && (toSet & (FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID))) {
        // An id of -1 tells lchown to leave that one as it is, so owner and group can be changed
        // separately.
        const uid_t uid = (toSet & FUSE_SET_ATTR_UID) ? attr->st_uid : static_cast<uid_t>(-1);
        const gid_t gid = (toSet & FUSE_SET_ATTR_GID) ? attr->st_gid : static_cast<gid_t>(-1);
        r = ::lchown(full.c_str(), uid, gid);
    }
    if (r == 0 && (toSet & FUSE_SET_ATTR_SIZE)) {
        struct stat now {};
        if (::lstat(full.c_str(), &now) == 0 && attr->st_size > now.st_size) {
            const auto growth = static_cast<std::size_t>(attr->st_size - now.st_size);
            // Growing by truncation counts against the capacity like a write, but all or nothing:
            // from 100 to 1000 bytes with 500 free, only 500 of the 900 fit, so the file keeps its
            // length and the caller gets ENOSPC.
            if (s->Fits(now.st_size, now.st_size, growth) < growth) {
                fuse_reply_err(req, ENOSPC);
                return;
            }
        }
        r = fd >= 0 ? ::ftruncate(fd, attr->st_size) : ::truncate(full.c_str(), attr->st_size);
    }
    if (r == 0 && (toSet & (FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME | FUSE_SET_ATTR_ATIME_NOW |
                            FUSE_SET_ATTR_MTIME_NOW))) {
        timespec times[2];
        // A time that was not asked for must be left alone; without this the call would be given
        // uninitialised values.
        times[0].tv_nsec = times[1].tv_nsec = UTIME_OMIT;
        if (toSet & FUSE_SET_ATTR_ATIME_NOW)
            times[0].tv_nsec = UTIME_NOW;
        else if (toSet & FUSE_SET_ATTR_ATIME)
            times[0] = attr->st_atim;
        if (toSet & FUSE_SET_ATTR_MTIME_NOW)
            times[1].tv_nsec = UTIME_NOW;
        else if (toSet & FUSE_SET_ATTR_MTIME)
            times[1] = attr->st_mtim;
        r = fd >= 0 ? ::futimens(fd, times)
                    : ::utimensat(AT_FDCWD, full.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    if (r != 0) {
        fuse_reply_err(req, errno);
        return;
    }
    // The kernel wants the new attributes as the answer, so they are read back from the file
    // rather than copied from the request.
    OpGetattr(req, ino, fi);
}

void OpMkdir(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode) {
    FaultFs::State* s = StateOf(req);
    std::string dir;
    if (!s->PathOfIno(parent, &dir)) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    const std::string rel = FaultFs::State::Join(dir, name);
    if (::mkdir(s->Full(rel).c_str(), mode) != 0) {
        fuse_reply_err(req, errno);
        return;
    }
    s->ReplyEntry(req, rel);
}

void RemoveEntry(fuse_req_t req, fuse_ino_t parent, const char* name, bool directory) {
    FaultFs::State* s = StateOf(req);
    std::string dir;
    if (!s->PathOfIno(parent, &dir)) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    const std::string rel = FaultFs::State::Join(dir, name);
    const std::string full = s->Full(rel);
    if ((directory ? ::rmdir(full.c_str()) : ::unlink(full.c_str())) != 0) {
        fuse_reply_err(req, errno);
        return;
    }
    // A file made again under this name is another file, with a number of its own.
    s->Forget(rel);
    // An error of 0 is how libfuse is told of success when there is nothing else to return.
    fuse_reply_err(req, 0);
}

void OpUnlink(fuse_req_t req, fuse_ino_t parent, const char* name) {
    RemoveEntry(req, parent, name, false);
}
void OpRmdir(fuse_req_t req, fuse_ino_t parent, const char* name) {
    RemoveEntry(req, parent, name, true);
}

void OpRename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t newParent,
              const char* newName, unsigned int flags) {
    FaultFs::State* s = StateOf(req);
    std::string from, to;
    // Flags ask for a rename that must not replace, or that swaps two names. The plain rename
    // below can do neither, so these are refused before anything is touched.
    if (flags != 0) {
        fuse_reply_err(req, EINVAL);
        return;
    }
    if (!s->PathOfIno(parent, &from) || !s->PathOfIno(newParent, &to)) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    from = FaultFs::State::Join(from, name);
    to = FaultFs::State::Join(to, newName);
    if (::rename(s->Full(from).c_str(), s->Full(to).c_str()) != 0) {
        fuse_reply_err(req, errno);
        return;
    }
    // A file replaced by the rename loses its number first; otherwise its old number would go on
    // pointing at the path that now belongs to the moved file.
    s->Forget(to);
    // The moved entry and everything under it keep their numbers under the new name.
    std::vector<std::pair<std::string, fuse_ino_t>> moved;
    // Collected first because the map cannot be changed while it is walked. The slash in the
    // prefix matters: moving "a" to "b" takes "a/film.mpg" along as "b/film.mpg" but leaves "ab"
    // where it is. Faults and read counts are kept by name and do not move.
    for (const auto& [rel, ino] : s->inos)
        if (rel == from || rel.rfind(from + "/", 0) == 0) moved.emplace_back(rel, ino);
    for (const auto& [rel, ino] : moved) {
        const std::string now = to + rel.substr(from.size());
        s->inos.erase(rel);
        s->inos[now] = ino;
        s->paths[ino] = now;
    }
    fuse_reply_err(req, 0);
}

void ReplyOpened(fuse_req_t req, int fd, const std::string& rel, fuse_file_info* fi, bool created) {
    // Owned by the open handle from here on; OpRelease closes the descriptor and deletes the
    // object.
    fi->fh = reinterpret_cast<std::uintptr_t>(new OpenFile{fd, rel});
    // Every read reaches us, sized as the program asked: a fault at an offset is met
    // by the read that reaches it, not hidden by the page cache or its read-ahead.
    fi->direct_io = 1;
    fi->keep_cache = 0;
    // A close asks nothing of us. The server is a thread of the test's process: killed
    // with a file of its own open here, the process would otherwise wait in that close
    // for an answer from a thread that is gone, and never end.
    fi->noflush = 1;
    // A create is lookup and open in one, so its answer must also carry the entry with the new
    // file's number and attributes.
    if (!created) {
        fuse_reply_open(req, fi);
        return;
    }
    FaultFs::State* s = StateOf(req);
    struct stat st {};
    ::fstat(fd, &st);
    fuse_entry_param e{};
    e.ino = s->InoFor(rel);
    e.attr = st;
    e.attr.st_ino = e.ino;
    fuse_reply_create(req, &e, fi);
}

void OpOpen(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    FaultFs::State* s = StateOf(req);
    std::string rel;
    if (!s->PathOfIno(ino, &rel)) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    // O_CLOEXEC keeps the backing descriptor out of the programs the test process starts.
    const int fd = ::open(s->Full(rel).c_str(), (fi->flags & ~O_NOFOLLOW) | O_CLOEXEC);
    if (fd < 0) {
        fuse_reply_err(req, errno);
        return;
    }
    ReplyOpened(req, fd, rel, fi, false);
}

void OpCreate(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode,
              fuse_file_info* fi) {
    FaultFs::State* s = StateOf(req);
    std::string dir;
    if (!s->PathOfIno(parent, &dir)) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    const std::string rel = FaultFs::State::Join(dir, name);
    const int fd = ::open(s->Full(rel).c_str(), fi->flags | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) {
        fuse_reply_err(req, errno);
        return;
    }
    ReplyOpened(req, fd, rel, fi, true);
}

// Called by libfuse when the reader of a held request is interrupted. The request is looked up
// under the lock, because a release or the destructor may have taken it over in the meantime, and
// then the answer is theirs.
void OnReadInterrupted(fuse_req_t req, void* data) {
    auto* s = static_cast<FaultFs::State*>(data);
    std::lock_guard g(s->lock);
    auto it = std::find_if(s->held.begin(), s->held.end(),
                           [&](const HeldRead& h) { return h.req == req; });
    if (it == s->held.end()) return;  // answered already
    ::close(it->fd);
    s->held.erase(it);
    s->changed.notify_all();
    fuse_reply_err(req, EINTR);
}

void OpRead(fuse_req_t req, fuse_ino_t, std::size_t size, off_t off, fuse_file_info* fi) {
    FaultFs::State* s = StateOf(req);
    OpenFile* f = Opened(fi);
    {
        std::lock_guard g(s->lock);
        // Counted before the faults are looked at, so failed and held reads are included.
        ++s->reads[f->name];
        auto it = s->faults.find(f->name);
        if (it != s->faults.end() && size > 0) {
            // The first byte after the read. For a fault at 20000, a read of 4096 at 16384 ends at
            // 20480 and is caught as a whole, although it starts before the fault; one at 12288
            // ends at 16384 and passes.
            const std::int64_t end =
                static_cast<std::int64_t>(off) + static_cast<std::int64_t>(size);
            if (it->second.failFrom >= 0 && end > it->second.failFrom) {
                fuse_reply_err(req, it->second.error);
                return;
            }
            if (it->second.stallFrom >= 0 && end > it->second.stallFrom) {
                // Listed before the interrupt handler is registered, since the handler may run at
                // once and looks for the request here. The lock is held across both steps, so no
                // other thread can answer the request in between.
                s->held.push_back({req, ::dup(f->fd), size, off});
                s->changed.notify_all();
                // A signal to the reader (its process ending) is answered, as a share
                // that can be interrupted answers it: the read fails, nothing waits on.
                fuse_req_interrupt_func(req, OnReadInterrupted, s);
                return;
            }
        }
    }
    // Outside the lock, so a slow backing disk does not block the test's calls.
    AnswerRead(req, f->fd, size, off);
}

void OpWrite(fuse_req_t req, fuse_ino_t, const char* buf, std::size_t size, off_t off,
             fuse_file_info* fi) {
    FaultFs::State* s = StateOf(req);
    OpenFile* f = Opened(fi);
    struct stat st {};
    ::fstat(f->fd, &st);
    const std::size_t fits = s->Fits(static_cast<std::uint64_t>(st.st_size), off, size);
    // A partial fit is written and reported as a short write; ENOSPC comes only when not one byte
    // fits. A write of no bytes is not an error.
    if (size > 0 && fits == 0) {
        fuse_reply_err(req, ENOSPC);
        return;
    }
    const ssize_t n = ::pwrite(f->fd, buf, fits, off);
    if (n < 0)
        fuse_reply_err(req, errno);
    else
        fuse_reply_write(req, static_cast<std::size_t>(n));
}

void OpFlush(fuse_req_t req, fuse_ino_t, fuse_file_info*) {
    fuse_reply_err(req, 0);
}

// Comes once for each open, after the last descriptor for it is closed. Held reads are not
// affected, as they have duplicates of their own.
void OpRelease(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
    OpenFile* f = Opened(fi);
    ::close(f->fd);
    delete f;
    fuse_reply_err(req, 0);
}

void OpFsync(fuse_req_t req, fuse_ino_t, int dataOnly, fuse_file_info* fi) {
    const int fd = Opened(fi)->fd;
    fuse_reply_err(req, (dataOnly ? ::fdatasync(fd) : ::fsync(fd)) == 0 ? 0 : errno);
}

// Keeps nothing between calls: each one lists the folder again and goes on at index `off`. Entry i
// is handed out with offset i + 1, so a caller that got entries 0 to 2 comes back with 3.
void OpReaddir(fuse_req_t req, fuse_ino_t ino, std::size_t size, off_t off, fuse_file_info*) {
    FaultFs::State* s = StateOf(req);
    std::string rel;
    if (!s->PathOfIno(ino, &rel)) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    DIR* dir = ::opendir(s->Full(rel).c_str());
    if (!dir) {
        fuse_reply_err(req, errno);
        return;
    }
    std::vector<std::pair<std::string, unsigned char>> entries;
    while (dirent* d = ::readdir(dir)) entries.emplace_back(d->d_name, d->d_type);
    ::closedir(dir);
    std::vector<char> out(size);
    std::size_t used = 0;
    for (std::size_t i = static_cast<std::size_t>(off); i < entries.size(); ++i) {
        struct stat st {};
        st.st_ino = 0;
        st.st_mode = static_cast<mode_t>(DTTOIF(entries[i].second));
        const std::size_t need =
            fuse_add_direntry(req, out.data() + used, size - used, entries[i].first.c_str(), &st,
                              static_cast<off_t>(i + 1));
        // libfuse returns the room an entry needs even when it did not fit and was not written, so
        // it is left for the next call. An empty answer tells the kernel the listing is at its
        // end.
        if (need > size - used) break;
        used += need;
    }
    fuse_reply_buf(req, out.data(), used);
}

void OpStatfs(fuse_req_t req, fuse_ino_t) {
    FaultFs::State* s = StateOf(req);
    {
        std::lock_guard g(s->lock);
        // Once closing is set nothing may be queued any more, as the late thread is on its way
        // out; such a request is answered at once.
        if (s->statfsDelay.count() > 0 && !s->closing) {
            // The new thread first waits for the lock held here, so it finds the request already
            // queued.
            if (!s->late.joinable()) s->late = std::thread([s] { s->LateLoop(); });
            s->lateStatfs.emplace(std::chrono::steady_clock::now() + s->statfsDelay, req);
            s->changed.notify_all();
            return;
        }
    }
    s->AnswerStatfs(req);
}

fuse_lowlevel_ops Operations() {
    fuse_lowlevel_ops ops{};
    ops.lookup = OpLookup;
    ops.forget = OpForget;
    ops.getattr = OpGetattr;
    ops.setattr = OpSetattr;
    ops.mkdir = OpMkdir;
    ops.unlink = OpUnlink;
    ops.rmdir = OpRmdir;
    ops.rename = OpRename;
    ops.open = OpOpen;
    ops.read = OpRead;
    ops.write = OpWrite;
    ops.flush = OpFlush;
    ops.release = OpRelease;
    ops.fsync = OpFsync;
    ops.readdir = OpReaddir;
    ops.statfs = OpStatfs;
    ops.create = OpCreate;
    return ops;
}

// Waits for the kernel and for the destructor's wake at the same time. libfuse allocates the
// buffer's memory on the first receive and reuses it for later ones, so it is freed once, after
// the loop.
void ServeLoop(FaultFs::State* s) {
    fuse_buf buf{};
    const int fuseFd = fuse_session_fd(s->session);
    for (;;) {
        pollfd fds[2] = {{fuseFd, POLLIN, 0}, {s->wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Looked at before the kernel's descriptor, so a wake ends the loop even while requests
        // keep coming.
        if (fds[1].revents) break;
        if (fds[0].revents & (POLLERR | POLLHUP)) break;
        const int r = fuse_session_receive_buf(s->session, &buf);
        if (r == -EINTR || r == -EAGAIN) continue;
        // 0 means the session has ended, for instance because the file system was unmounted from
        // outside; a negative value is an error that trying again does not cure.
        if (r <= 0) break;
        fuse_session_process_buf(s->session, &buf);
    }
    std::free(buf.mem);
}

}  // namespace

// Paths are made absolute, so a later change of the working directory does not affect them. The
// loop's thread starts only after the mount has succeeded; on failure the object remains,
// unmounted, and its destructor does nothing.
FaultFs::FaultFs(std::string backing, std::string mountPoint) : state_(std::make_shared<State>()) {
    State& s = *state_;
    s.backing = std::filesystem::absolute(backing).string();
    s.mountPoint = std::filesystem::absolute(mountPoint).string();
    std::error_code ignored;
    std::filesystem::create_directories(s.mountPoint, ignored);
    const char* argv[] = {"tesvano-faultfs", "-o", "fsname=tesvano-faultfs,subtype=faultfs"};
    fuse_args args = FUSE_ARGS_INIT(3, const_cast<char**>(argv));
    const fuse_lowlevel_ops ops = Operations();
    s.session = fuse_session_new(&args, &ops, sizeof ops, &s);
    if (!s.session) return;
    if (fuse_session_mount(s.session, s.mountPoint.c_str()) != 0) {
        // With the pointer back at null the destructor returns early, without waking or joining a
        // thread that was not started.
        fuse_session_destroy(s.session);
        s.session = nullptr;
        return;
    }
    s.wakeFd = ::eventfd(0, EFD_CLOEXEC);
    s.loop = std::thread(ServeLoop, &s);
    s.mounted = true;
}

// The order matters: pending requests are answered while the session still exists, then the loop
// is ended, and only then is the session unmounted and destroyed, since the loop's thread uses it
// to the last.
FaultFs::~FaultFs() {
    State& s = *state_;
    if (!s.session) return;
    std::vector<HeldRead> held;
    std::multimap<std::chrono::steady_clock::time_point, fuse_req_t> late;
    {
        std::lock_guard g(s.lock);
        s.closing = true;
        // Taken out under the lock, so an interrupt arriving now no longer finds these reads and
        // leaves the answer to this thread.
        held.swap(s.held);
        late.swap(s.lateStatfs);
        s.changed.notify_all();
    }
    // Joined without the lock, which the late thread needs in order to see that it should end.
    if (s.late.joinable()) s.late.join();
    for (const HeldRead& h : held) {
        fuse_reply_err(h.req, EIO);
        ::close(h.fd);
    }
    // These get their real answer, only sooner than their delay asked for.
    for (const auto& [when, req] : late) s.AnswerStatfs(req);
    // An eventfd takes writes of 8 bytes; any value above 0 makes it readable and so ends the poll
    // in ServeLoop.
    const std::uint64_t one = 1;
    if (::write(s.wakeFd, &one, sizeof one) != sizeof one) std::perror("faultfs: wake");
    s.loop.join();
    ::close(s.wakeFd);
    // Detaches the mount and closes the connection: whatever is still in flight, from
    // whichever process, fails instead of waiting for a server that is gone.
    fuse_session_unmount(s.session);
    fuse_session_destroy(s.session);
}

bool FaultFs::Available(std::string* why) {
    // Worked out on the first call and kept for the process, so the probe mount is made at most
    // once. An empty reason means that mounting works.
    static const std::string reason = [] {
        const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fd < 0) return std::string("/dev/fuse cannot be opened: ") + std::strerror(errno);
        ::close(fd);
        const char* base = std::getenv("TMPDIR");
        std::string folder = std::string(base && *base ? base : "/tmp") + "/faultfs-probe-XXXXXX";
        if (!::mkdtemp(folder.data())) return std::string("no folder for a probe mount");
        std::filesystem::create_directory(folder + "/backing");
        std::string result;
        {
            // In a block of its own, so the probe is unmounted before remove_all goes through the
            // folder that holds its mount point.
            FaultFs probe(folder + "/backing", folder + "/mount");
            struct stat inside {
            }, outside{};
            // Another device number inside than outside shows that a file system really is mounted
            // there, and the stat itself that it answers.
            if (!probe.Mounted() || ::stat((folder + "/mount").c_str(), &inside) != 0 ||
                ::stat(folder.c_str(), &outside) != 0 || inside.st_dev == outside.st_dev)
                result = "this process may not mount a FUSE file system";
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        return result;
    }();
    if (why) *why = reason;
    return reason.empty();
}

bool FaultFs::Mounted() const {
    return state_->mounted;
}

const std::string& FaultFs::MountPoint() const {
    return state_->mountPoint;
}

std::string FaultFs::PathOf(const std::string& name) const {
    return state_->mountPoint + "/" + name;
}

// The file need not exist yet. A stall set for the same name stays; a negative offset turns the
// failure off. Reads already held are not touched.
void FaultFs::FailReadsFrom(const std::string& name, std::int64_t offset, int error) {
    std::lock_guard g(state_->lock);
    Fault& f = state_->faults[name];
    f.failFrom = offset;
    f.error = error;
}

void FaultFs::StallReadsFrom(const std::string& name, std::int64_t offset) {
    std::lock_guard g(state_->lock);
    state_->faults[name].stallFrom = offset;
}

void FaultFs::ClearFaults() {
    std::lock_guard g(state_->lock);
    // Reads already held stay held, and the read counts are kept; only new reads are free of
    // faults.
    state_->faults.clear();
}

// Stalling is switched off and the list taken in one hold of the lock, so no read can be held
// again in between. Failures set by FailReadsFrom stay for new reads, but the held ones are
// answered from the file without looking at them.
void FaultFs::ReleaseStalledReads() {
    std::vector<HeldRead> held;
    {
        std::lock_guard g(state_->lock);
        for (auto& [name, fault] : state_->faults) fault.stallFrom = -1;
        held.swap(state_->held);
        state_->changed.notify_all();
    }
    for (const HeldRead& h : held) {
        AnswerRead(h.req, h.fd, h.size, h.off);
        ::close(h.fd);
    }
}

int FaultFs::StalledReads() const {
    std::lock_guard g(state_->lock);
    return static_cast<int>(state_->held.size());
}

bool FaultFs::WaitForStalledRead(std::chrono::milliseconds deadline) {
    std::unique_lock g(state_->lock);
    // Returns at once if a read is held already. The lock is let go while waiting, so OpRead can
    // add one.
    return state_->changed.wait_for(g, deadline, [&] { return !state_->held.empty(); });
}

std::int64_t FaultFs::ReadsOf(const std::string& name) const {
    std::lock_guard g(state_->lock);
    auto it = state_->reads.find(name);
    // A name that was not read yet gives 0 and is not added to the map.
    return it == state_->reads.end() ? 0 : it->second;
}

void FaultFs::SetStatfsDelay(std::chrono::milliseconds delay) {
    std::lock_guard g(state_->lock);
    // Applies to requests from now on; those already queued keep the time they were given.
    state_->statfsDelay = delay;
}

void FaultFs::SetCapacity(std::uint64_t bytes) {
    std::lock_guard g(state_->lock);
    // May be set below what the files take already: statfs then shows nothing free and writes that
    // would lengthen a file get ENOSPC, while overwriting goes on.
    state_->capacity = bytes;
}

}  // namespace faultfs
