// A source on a file system that stops answering: every source the framework opens while
// a Source is installed reads through its gate. While the gate is held, a read at or past
// the held byte waits there, as read(2) waits in the kernel for a share that has stopped
// answering, until the test opens the gate; nothing the reader does can end that wait. A
// read that reaches the held byte from before it gets the bytes before it, so that what
// comes before the stall is exactly what lies before that byte.
//
// The gate also counts the reads that enter a reader after that reader's Cancel has
// reached it (and before its Rearm): a reader that stops when it is cancelled makes none,
// however fast or slow the machine, so tests expect an exact count.
//
// FailingSource is the same file system with a bad stretch instead: reads that reach a
// given byte or past it fail with EIO, as the fault file system fails them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

extern "C" {
#include <libavutil/error.h>
}

#include "platform/dshow/ffmpeg/reader.h"

namespace stalling {

struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    std::int64_t heldFrom = 0;  // while held, reads that reach this byte or past it wait
    int waiting = 0;            // reads waiting at the gate now
    long reads = 0;             // reads made, through the gate or not
    long readsAfterCancel = 0;  // reads that entered a reader after its cancel
    int cancels = 0;            // readers whose Cancel came
};

class GatedReader final : public dshow::ff::Reader {
  public:
    GatedReader(std::unique_ptr<dshow::ff::Reader> inner, std::shared_ptr<Gate> gate)
        : inner_(std::move(inner)), gate_(std::move(gate)) {}
    int Read(std::uint8_t* buf, int size) override {
        Gate& g = *gate_;
        {
            std::unique_lock lock(g.mutex);
            ++g.reads;
            if (cancelled_) ++g.readsAfterCancel;
            if (g.held && pos_ < g.heldFrom && pos_ + size > g.heldFrom) {
                // What lies before the held stretch still comes, as a short read.
                size = static_cast<int>(g.heldFrom - pos_);
            } else if (g.held && pos_ + size > g.heldFrom) {
                ++g.waiting;
                g.changed.notify_all();
                g.changed.wait(lock, [&] { return !g.held; });
                --g.waiting;
                g.changed.notify_all();
            }
        }
        const int n = inner_->Read(buf, size);
        if (n > 0) pos_ += n;
        return n;
    }
    std::int64_t Seek(std::int64_t offset, int whence) override {
        const std::int64_t r = inner_->Seek(offset, whence);
        if (r >= 0) pos_ = r;
        return r;
    }
    std::int64_t Size() override { return inner_->Size(); }
    std::string Name() const override { return inner_->Name(); }
    void Cancel() override {
        std::lock_guard lock(gate_->mutex);
        if (!cancelled_) ++gate_->cancels;
        cancelled_ = true;
        gate_->changed.notify_all();
    }
    bool Rearm() override {
        std::lock_guard lock(gate_->mutex);
        cancelled_ = false;
        return true;
    }

  private:
    std::unique_ptr<dshow::ff::Reader> inner_;
    std::shared_ptr<Gate> gate_;
    std::int64_t pos_ = 0;    // the thread's that reads
    bool cancelled_ = false;  // under the gate's mutex
};

// Installs the gate in front of every source opened during its lifetime; opens it when
// it goes, so that no read is left waiting.
class Source {
  public:
    Source() {
        previous_ = dshow::ff::SetSourceReaderOpener(
            [gate = gate_](const std::string& path,
                           HRESULT* hr) -> std::unique_ptr<dshow::ff::Reader> {
                auto file = dshow::ff::FileReader::Open(path, hr);
                if (!file) return nullptr;
                return std::make_unique<GatedReader>(std::move(file), gate);
            });
    }
    ~Source() {
        Open();
        dshow::ff::SetSourceReaderOpener(std::move(previous_));
    }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    // Holds the gate: reads from byte `from` on wait at it.
    void Hold(std::int64_t from = 0) {
        std::lock_guard lock(gate_->mutex);
        gate_->held = true;
        gate_->heldFrom = from;
    }
    // Opens the gate: the waiting reads go on, and no read waits any more.
    void Open() {
        std::lock_guard lock(gate_->mutex);
        gate_->held = false;
        gate_->changed.notify_all();
    }
    // Whether a read waits at the held gate within `deadline`.
    bool WaitForAStuckRead(std::chrono::milliseconds deadline = std::chrono::minutes(1)) {
        std::unique_lock lock(gate_->mutex);
        return gate_->changed.wait_for(lock, deadline, [&] { return gate_->waiting > 0; });
    }
    int StuckReads() {
        std::lock_guard lock(gate_->mutex);
        return gate_->waiting;
    }
    long Reads() {
        std::lock_guard lock(gate_->mutex);
        return gate_->reads;
    }
    long ReadsAfterCancel() {
        std::lock_guard lock(gate_->mutex);
        return gate_->readsAfterCancel;
    }
    int Cancels() {
        std::lock_guard lock(gate_->mutex);
        return gate_->cancels;
    }

    // Runs `stop` on this thread while a read is stuck, and tells whether it returned
    // with that read still stuck: a stop that waited for the read would have found it
    // let through. If `stop` has not returned within `deadline`, the gate is opened so
    // that it can (and the answer is false).
    template <typename Stop>
    bool ReturnsWhileStuck(Stop&& stop,
                           std::chrono::milliseconds deadline = std::chrono::minutes(1)) {
        std::mutex doneMutex;
        std::condition_variable doneChanged;
        bool done = false, gaveUp = false;
        std::thread watchdog([&] {
            std::unique_lock lock(doneMutex);
            if (!doneChanged.wait_for(lock, deadline, [&] { return done; })) {
                gaveUp = true;
                Open();
            }
        });
        stop();
        const bool stuck = StuckReads() > 0;
        {
            std::lock_guard lock(doneMutex);
            done = true;
        }
        doneChanged.notify_all();
        watchdog.join();
        return stuck && !gaveUp;
    }

  private:
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
    dshow::ff::SourceReaderOpener previous_;
};

class FailingReader final : public dshow::ff::Reader {
  public:
    FailingReader(std::unique_ptr<dshow::ff::Reader> inner, std::int64_t bad)
        : inner_(std::move(inner)), bad_(bad) {}
    int Read(std::uint8_t* buf, int size) override {
        if (pos_ + size > bad_) return AVERROR(EIO);
        const int n = inner_->Read(buf, size);
        if (n > 0) pos_ += n;
        return n;
    }
    std::int64_t Seek(std::int64_t offset, int whence) override {
        const std::int64_t r = inner_->Seek(offset, whence);
        if (r >= 0) pos_ = r;
        return r;
    }
    std::int64_t Size() override { return inner_->Size(); }
    std::string Name() const override { return inner_->Name(); }

  private:
    std::unique_ptr<dshow::ff::Reader> inner_;
    std::int64_t bad_;
    std::int64_t pos_ = 0;
};

// Fails the reads of every source opened during its lifetime from byte `bad` on.
class FailingSource {
  public:
    explicit FailingSource(std::int64_t bad) {
        previous_ = dshow::ff::SetSourceReaderOpener(
            [bad](const std::string& path, HRESULT* hr) -> std::unique_ptr<dshow::ff::Reader> {
                auto file = dshow::ff::FileReader::Open(path, hr);
                if (!file) return nullptr;
                return std::make_unique<FailingReader>(std::move(file), bad);
            });
    }
    ~FailingSource() { dshow::ff::SetSourceReaderOpener(std::move(previous_)); }
    FailingSource(const FailingSource&) = delete;
    FailingSource& operator=(const FailingSource&) = delete;

  private:
    dshow::ff::SourceReaderOpener previous_;
};

}  // namespace stalling
