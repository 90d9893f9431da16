// Worker pool for banded picture work.
#include "platform/dshow/ffmpeg/band_pool.h"

#include <algorithm>

namespace dshow::ff {

BandPool::BandPool(int workers) {
    for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { WorkerLoop(); });
}

BandPool::~BandPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

bool BandPool::TakeBand(int* band) {
    if (job_ == nullptr || next_ >= bands_) return false;
    *band = next_++;
    return true;
}

void BandPool::Run(int bands, const std::function<void(int)>& job) {
    if (bands <= 0) return;
    if (threads_.empty() || bands == 1) {
        for (int b = 0; b < bands; ++b) job(b);
        return;
    }
    std::unique_lock lock(mutex_);
    job_ = &job;
    bands_ = bands;
    next_ = 0;
    finished_ = 0;
    ++generation_;
    // As many workers as there are bands beside the caller's own: waking every worker for
    // a job of few bands only has them contend for the lock and sleep again.
    const int helpers = std::min(bands - 1, static_cast<int>(threads_.size()));
    for (int i = 0; i < helpers; ++i) wake_.notify_one();
    // The caller works too instead of idling while the workers run.
    int band = 0;
    while (TakeBand(&band)) {
        lock.unlock();
        job(band);
        lock.lock();
        ++finished_;
    }
    done_.wait(lock, [this] { return finished_ == bands_; });
    job_ = nullptr;
}

void BandPool::WorkerLoop() {
    std::unique_lock lock(mutex_);
    // Counted from the pool's start, not from when this thread first runs: a worker
    // that starts after a job was posted must still join that job.
    unsigned seen = 0;
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || (generation_ != seen && job_ != nullptr); });
        if (stopping_) return;
        seen = generation_;
        int band = 0;
        while (TakeBand(&band)) {
            const std::function<void(int)>* job = job_;
            lock.unlock();
            (*job)(band);
            lock.lock();
            if (++finished_ == bands_) done_.notify_all();
        }
    }
}

}  // namespace dshow::ff
