// A source on a file system that stalls: every source the framework opens while it is
// installed reads through a gate. While the gate is held a read waits there until it is
// let through, and then gets a few bytes only, as a slow network file system answers;
// a reader that kept going would need thousands of such reads for one packet.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/dshow/ffmpeg/reader.h"

namespace stalling {

struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    int waiting = 0;  // reads now waiting at the gate
    int passes = 0;   // reads that may still go through while held
    long reads = 0;   // reads made, through the gate or not
};

class GatedReader final : public dshow::ff::Reader {
  public:
    GatedReader(std::unique_ptr<dshow::ff::Reader> inner, std::shared_ptr<Gate> gate)
        : inner_(std::move(inner)), gate_(std::move(gate)) {}
    int Read(std::uint8_t* buf, int size) override {
        Gate& g = *gate_;
        std::unique_lock lock(g.mutex);
        ++g.reads;
        if (g.held) {
            ++g.waiting;
            g.changed.notify_all();
            g.changed.wait(lock, [&] { return !g.held || g.passes > 0; });
            --g.waiting;
            if (g.held) {
                --g.passes;
                size = std::min(size, 16);
            }
            g.changed.notify_all();
        }
        lock.unlock();
        return inner_->Read(buf, size);
    }
    std::int64_t Seek(std::int64_t offset, int whence) override {
        return inner_->Seek(offset, whence);
    }
    std::int64_t Size() override { return inner_->Size(); }

  private:
    std::unique_ptr<dshow::ff::Reader> inner_;
    std::shared_ptr<Gate> gate_;
};

// Installs the gate in front of every source opened during its lifetime.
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

    long Reads() {
        std::lock_guard lock(gate_->mutex);
        return gate_->reads;
    }
    // Holds the gate: the next read waits at it.
    void Hold() {
        std::lock_guard lock(gate_->mutex);
        gate_->held = true;
    }
    // Waits until a read is stuck at the held gate.
    void WaitForAStuckRead() {
        std::unique_lock lock(gate_->mutex);
        gate_->changed.wait(lock, [&] { return gate_->waiting > 0; });
    }
    void Open() {
        std::lock_guard lock(gate_->mutex);
        gate_->held = false;
        gate_->changed.notify_all();
    }

    // While `stop` runs on this thread, lets the stuck reads through one at a time, up
    // to `limit` of them (then opens the gate, so that a reader that ignores the stop
    // still ends). Returns how many reads were let through before `stop` returned.
    template <typename Stop>
    int ReadsLetThroughWhile(Stop&& stop, int limit = 2000) {
        std::mutex doneMutex;
        bool done = false;
        int granted = 0;
        std::thread helper([&] {
            std::unique_lock lock(gate_->mutex);
            for (;;) {
                gate_->changed.wait(lock, [&] {
                    std::lock_guard d(doneMutex);
                    return done || (gate_->waiting > 0 && gate_->passes == 0);
                });
                {
                    std::lock_guard d(doneMutex);
                    if (done) return;
                }
                if (granted == limit) {
                    gate_->held = false;
                    gate_->changed.notify_all();
                    return;
                }
                ++granted;
                ++gate_->passes;
                gate_->changed.notify_all();
            }
        });
        stop();
        {
            std::lock_guard lock(gate_->mutex);
            {
                std::lock_guard d(doneMutex);
                done = true;
            }
            gate_->changed.notify_all();
        }
        helper.join();
        return granted;
    }

  private:
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
    dshow::ff::SourceReaderOpener previous_;
};

}  // namespace stalling
