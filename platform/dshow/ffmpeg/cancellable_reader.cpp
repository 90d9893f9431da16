// A Reader whose blocking reads run on an I/O thread of its own, so that the owner's
// waits for them can be given up.
//
// The I/O thread reads the inner reader in chunks into a buffer the owner copies from:
// while the owner streams, a little ahead of its position, so that it waits only when
// the buffer has nothing at its position; otherwise (an open, a probe) only what it
// waits for, as much as it asks, so that no read is made that the owner would not have
// made itself. Seeks are the owner's arithmetic: one outside the buffer drops it (a
// chunk still being read for the old place is thrown away when it comes). Whatever the
// I/O thread uses lives in Shared, which the thread holds too: a call left behind finds
// it all still there when it returns, and the last holder frees it.
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <vector>

extern "C" {
#include <libavutil/error.h>
}

#include "platform/dshow/ffmpeg/guarded_thread.h"
#include "platform/dshow/ffmpeg/reader.h"
#include "platform/win32/log.h"

namespace dshow::ff {

namespace {

using win32::log::Category;

// One call of the inner reader asks for this much; after a failure, for the least a
// file system reads, so that the bytes before a bad spot still come (and the log names
// the spot once, not every chunk on the way to it).
constexpr int kChunkBytes = 256 << 10;
constexpr int kSmallestChunk = 4 << 10;
// How far the I/O thread reads ahead of the owner: a few hand-offs per megabyte.
constexpr std::int64_t kAheadBytes = 4 << 20;
// What is kept behind the owner's position, for the short seeks back demuxers make.
constexpr std::int64_t kBehindBytes = 1 << 20;
// How long Park waits for a read in flight to come back before leaving it behind (once
// for each read): a local disk answers long before; a share that has stopped answering
// never does, and the stop that parks must not wait for it.
constexpr auto kParkWait = std::chrono::milliseconds(100);
// Chunk buffers kept for reuse.
constexpr std::size_t kSpareChunks = (kAheadBytes + kBehindBytes) / kChunkBytes + 2;
// `end` while the data goes on past the buffer.
constexpr int kNoEnd = 1;

struct Chunk {
    std::unique_ptr<std::uint8_t[]> data;
    int size = 0;
};

}  // namespace

struct CancellableReader::Shared {
    // Read, sought and sized only by the I/O thread once the reader is made; its Cancel
    // may come from any thread.
    std::unique_ptr<Reader> inner;
    std::string name;
    // The I/O thread's: the inner reader's position (-1 unknown), and whether a read of it
    // has failed, after which it is read in small steps.
    std::int64_t innerPos = 0;
    bool fragile = false;

    std::mutex mutex;
    std::condition_variable work;      // the I/O thread waits here for something to do
    std::condition_variable answered;  // the owner waits here for the I/O thread

    // All below under `mutex`.
    bool cancelled = false;
    bool quit = false;            // the I/O thread ends, after the call it is in
    bool running = false;         // an I/O thread runs; it clears this as it ends
    bool inCall = false;          // the I/O thread is inside a call of `inner`
    std::int64_t callOffset = 0;  // where that call reads; -1 for the size
    bool callLeftBehind = false;  // that call has been given up on (and logged)
    std::chrono::milliseconds bound{0};

    bool readAhead = false;        // the owner streams (ReadAhead)
    bool ownerWaits = false;       // the owner waits for data at `pos` ...
    int wanted = kChunkBytes;      // ... this much of it
    std::int64_t pos = 0;          // the owner's position
    std::int64_t bufferStart = 0;  // the offset of chunks.front()'s first byte
    std::int64_t fetchPos = 0;     // the end of the buffer: where the next chunk is read
    std::deque<Chunk> chunks;      // [bufferStart, fetchPos), contiguous
    std::vector<Chunk> spare;
    int end = kNoEnd;              // at fetchPos: 0 the end of the data, < 0 its error
    std::uint64_t generation = 0;  // moved on by every drop of the buffer

    std::uint64_t sizeAsked = 0, sizeServed = 0;
    std::int64_t size = 0;

    bool WantsData() const {
        if (end != kNoEnd || pos < bufferStart || pos > fetchPos) return false;
        return (ownerWaits && pos == fetchPos) || (readAhead && fetchPos - pos < kAheadBytes);
    }
    // Drops the buffer and starts it again at `at`.
    void ResetAt(std::int64_t at) {
        while (!chunks.empty()) {
            if (spare.size() < kSpareChunks) spare.push_back(std::move(chunks.front()));
            chunks.pop_front();
        }
        bufferStart = fetchPos = pos = at;
        end = kNoEnd;
        ++generation;
    }
    // Lets go of what lies well behind the owner.
    void Trim() {
        while (!chunks.empty() && bufferStart + chunks.front().size <= pos - kBehindBytes) {
            bufferStart += chunks.front().size;
            if (spare.size() < kSpareChunks) spare.push_back(std::move(chunks.front()));
            chunks.pop_front();
        }
    }
    // Copies what the buffer holds at `pos` (which lies inside it).
    int CopyOut(std::uint8_t* buf, int size) {
        std::int64_t at = bufferStart;
        int copied = 0;
        for (const Chunk& c : chunks) {
            const std::int64_t chunkEnd = at + c.size;
            if (pos + copied < chunkEnd) {
                const auto from = static_cast<std::size_t>(pos + copied - at);
                const int n = std::min(size - copied, static_cast<int>(c.size - from));
                std::copy_n(c.data.get() + from, n, buf + copied);
                copied += n;
                if (copied == size) break;
            }
            at = chunkEnd;
        }
        return copied;
    }
    Chunk TakeSpare() {
        if (spare.empty())
            return Chunk{std::unique_ptr<std::uint8_t[]>(new std::uint8_t[kChunkBytes])};
        Chunk c = std::move(spare.back());
        spare.pop_back();
        return c;
    }
    // Says, once per call, that the owner has stopped waiting for the call under way.
    void LeaveCallBehind(const char* why) {
        if (!inCall || callLeftBehind) return;
        callLeftBehind = true;
        if (callOffset < 0)
            win32::log::Warning(Category::Source,
                                "\"%s\": its size is still asked for (%s): that call is left "
                                "behind and ends when the file system answers",
                                name.c_str(), why);
        else
            win32::log::Warning(Category::Source,
                                "\"%s\": the read at byte %lld has not come back (%s): it is "
                                "left behind and ends when the file system answers",
                                name.c_str(), static_cast<long long>(callOffset), why);
    }
};

namespace {

using Shared = CancellableReader::Shared;

// Reads a chunk of up to `size` bytes at `at` through the inner reader; the count or a
// negative AVERROR.
int ReadAt(Shared& s, std::int64_t at, std::uint8_t* buf, int size) {
    if (s.innerPos != at) {
        const std::int64_t r = s.inner->Seek(at, SEEK_SET);
        if (r < 0) {
            s.innerPos = -1;
            return static_cast<int>(r);
        }
        s.innerPos = at;
    }
    int n = s.inner->Read(buf, s.fragile ? kSmallestChunk : size);
    if (n < 0 && n != AVERROR_EXIT && !s.fragile) {
        // A bad spot somewhere in the chunk: what lies before it is read in small steps.
        s.fragile = true;
        if (s.inner->Seek(at, SEEK_SET) == at) n = s.inner->Read(buf, kSmallestChunk);
    }
    s.innerPos = n > 0 ? at + n : -1;
    return n;
}

void ReadLoop(Shared& s) {
    std::unique_lock lock(s.mutex);
    while (!s.quit) {
        if (s.sizeAsked != s.sizeServed) {
            const std::uint64_t asked = s.sizeAsked;
            s.inCall = true;
            s.callOffset = -1;
            s.callLeftBehind = false;
            lock.unlock();
            const std::int64_t size = s.inner->Size();
            lock.lock();
            s.inCall = false;
            s.size = size;
            s.sizeServed = asked;
            s.answered.notify_all();
            continue;
        }
        if (s.WantsData()) {
            const std::int64_t at = s.fetchPos;
            const std::uint64_t generation = s.generation;
            const int size = s.readAhead ? kChunkBytes : s.wanted;
            Chunk chunk = s.TakeSpare();
            s.inCall = true;
            s.callOffset = at;
            s.callLeftBehind = false;
            lock.unlock();
            const int n = ReadAt(s, at, chunk.data.get(), size);
            lock.lock();
            s.inCall = false;
            if (generation == s.generation && s.fetchPos == at) {
                if (n > 0) {
                    chunk.size = n;
                    s.chunks.push_back(std::move(chunk));
                    s.fetchPos += n;
                } else {
                    s.end = n;
                }
            } else if (s.spare.size() < kSpareChunks) {
                s.spare.push_back(std::move(chunk));
            }
            s.answered.notify_all();
            continue;
        }
        s.work.wait(lock);
    }
    s.running = false;
    s.answered.notify_all();
}

void IoLoop(const std::shared_ptr<Shared> held) {
    Shared& s = *held;
    try {
        ReadLoop(s);
    } catch (...) {
        // Memory that cannot be had for a chunk: the reads end in that failure, and the
        // thread ends, never the process.
        ExceptionStatus(Category::Source, "the source's reading thread", std::current_exception());
        std::lock_guard lock(s.mutex);
        s.inCall = false;
        s.end = AVERROR(ENOMEM);
        s.running = false;
        s.answered.notify_all();
    }
}

// The time a wait that begins now gives up at; none without a bound.
std::chrono::steady_clock::time_point Deadline(const Shared& s) {
    return s.bound.count() > 0 ? std::chrono::steady_clock::now() + s.bound
                               : std::chrono::steady_clock::time_point::max();
}

// Waits for the I/O thread to tell something; false once `deadline` has passed.
bool WaitForAnswer(Shared& s, std::unique_lock<std::mutex>& lock,
                   std::chrono::steady_clock::time_point deadline) {
    if (deadline == std::chrono::steady_clock::time_point::max()) {
        s.answered.wait(lock);
        return true;
    }
    return s.answered.wait_until(lock, deadline) == std::cv_status::no_timeout ||
           std::chrono::steady_clock::now() < deadline;
}

// Gives up on data that has not answered within the bound: the call under way is left
// behind and the reader reads no more.
int TimedOut(Shared& s) {
    win32::log::Error(Category::Source, "\"%s\": no answer within %.1f s at byte %lld",
                      s.name.c_str(), static_cast<double>(s.bound.count()) / 1000.0,
                      static_cast<long long>(s.inCall ? s.callOffset : s.pos));
    s.LeaveCallBehind("no answer in time");
    s.cancelled = true;
    s.quit = true;
    s.inner->Cancel();
    s.work.notify_all();
    return AVERROR(ETIMEDOUT);
}

}  // namespace

CancellableReader::CancellableReader(std::unique_ptr<Reader> blocking)
    : shared_(std::make_shared<Shared>()), name_(blocking->Name()) {
    shared_->name = name_;
    shared_->inner = std::move(blocking);
}

CancellableReader::~CancellableReader() {
    Shared& s = *shared_;
    bool stuck = false;
    {
        std::lock_guard lock(s.mutex);
        s.cancelled = true;
        s.quit = true;
        s.work.notify_all();
        stuck = s.running && s.inCall;
        if (stuck) s.LeaveCallBehind("the reader is closed");
    }
    if (!thread_.joinable()) return;
    // A thread in a call that does not come back keeps what it uses through `held`.
    if (stuck)
        thread_.detach();
    else
        thread_.join();
}

int CancellableReader::StartThread(std::unique_lock<std::mutex>& lock) {
    Shared& s = *shared_;
    if (s.running && !s.quit) return 0;
    if (s.running) {
        // One that Park left to finish its call: the inner reader is its until it ends.
        const auto deadline = Deadline(s);
        while (s.running) {
            if (s.cancelled) return AVERROR_EXIT;
            if (!WaitForAnswer(s, lock, deadline)) return TimedOut(s);
        }
    }
    if (thread_.joinable()) thread_.join();  // it has ended
    s.quit = false;
    s.running = true;
    try {
        thread_ = std::thread(IoLoop, shared_);
    } catch (const std::system_error& e) {
        s.running = false;
        win32::log::Error(Category::Source, "\"%s\": cannot start a thread to read it: %s",
                          s.name.c_str(), e.what());
        return AVERROR(EAGAIN);
    }
    return 0;
}

int CancellableReader::Read(std::uint8_t* buf, int size) {
    if (size <= 0) return 0;
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    const auto deadline = Deadline(s);
    for (;;) {
        if (s.cancelled) return AVERROR_EXIT;
        if (s.pos < s.bufferStart || s.pos > s.fetchPos) s.ResetAt(s.pos);
        if (s.pos < s.fetchPos) {
            const int n = s.CopyOut(buf, size);
            s.pos += n;
            s.Trim();
            s.work.notify_one();  // room for more ahead
            return n;
        }
        if (s.end != kNoEnd) return s.end;
        if (const int err = StartThread(lock); err < 0) return err;
        s.ownerWaits = true;
        s.wanted = std::clamp(size, kSmallestChunk, kChunkBytes);
        s.work.notify_one();
        const bool answered = WaitForAnswer(s, lock, deadline);
        s.ownerWaits = false;
        if (!answered) return TimedOut(s);
    }
}

std::int64_t CancellableReader::Seek(std::int64_t offset, int whence) {
    std::int64_t base = 0;
    if (whence == SEEK_END) {
        base = Size();
        if (base < 0) return base;
    }
    Shared& s = *shared_;
    std::lock_guard lock(s.mutex);
    if (s.cancelled) return AVERROR_EXIT;
    if (whence == SEEK_CUR)
        base = s.pos;
    else if (whence != SEEK_SET && whence != SEEK_END)
        return AVERROR(EINVAL);
    const std::int64_t target = base + offset;
    if (target < 0) return AVERROR(EINVAL);
    if (target < s.bufferStart || target > s.fetchPos) s.ResetAt(target);
    s.pos = target;
    s.work.notify_one();
    return target;
}

std::int64_t CancellableReader::Size() {
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    if (s.cancelled) return AVERROR_EXIT;
    const std::uint64_t asked = ++s.sizeAsked;
    const auto deadline = Deadline(s);
    if (const int err = StartThread(lock); err < 0) return err;
    s.work.notify_one();
    while (s.sizeServed < asked) {
        if (s.cancelled) return AVERROR_EXIT;
        if (!WaitForAnswer(s, lock, deadline)) return TimedOut(s);
    }
    return s.size;
}

void CancellableReader::Cancel() {
    Shared& s = *shared_;
    std::lock_guard lock(s.mutex);
    if (s.cancelled) return;
    s.cancelled = true;
    s.quit = true;
    s.inner->Cancel();
    s.work.notify_all();
    s.answered.notify_all();
}

bool CancellableReader::Rearm() {
    Shared& s = *shared_;
    {
        std::lock_guard lock(s.mutex);
        if (s.running && s.inCall) {
            s.LeaveCallBehind("it is needed again");
            win32::log::Error(Category::Source,
                              "\"%s\": cannot be read again while a read left behind still "
                              "holds it",
                              s.name.c_str());
            return false;
        }
        if (!s.inner->Rearm()) return false;
        s.cancelled = false;
        s.quit = true;  // a thread still there is between calls: it ends now
        s.ResetAt(s.pos);
        s.work.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    return true;
}

void CancellableReader::ReadAhead() {
    std::lock_guard lock(shared_->mutex);
    shared_->readAhead = true;
    shared_->work.notify_one();
}

void CancellableReader::Park() {
    Shared& s = *shared_;
    {
        std::unique_lock lock(s.mutex);
        s.readAhead = false;
        s.quit = true;
        s.work.notify_all();
        if (!s.callLeftBehind) s.answered.wait_for(lock, kParkWait, [&] { return !s.inCall; });
        // An idle reader holds no data: whoever reads next reads the file.
        s.ResetAt(s.pos);
        s.spare.clear();
        if (s.running && s.inCall) {
            // It ends by itself when the call comes back; the next read waits for that.
            s.LeaveCallBehind("the reading has stopped");
            return;
        }
    }
    if (thread_.joinable()) thread_.join();
}

void CancellableReader::SetAnswerBound(std::chrono::milliseconds bound) {
    std::lock_guard lock(shared_->mutex);
    shared_->bound = bound;
}

}  // namespace dshow::ff
