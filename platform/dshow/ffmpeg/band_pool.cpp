// Worker pool for banded picture work.
#include "platform/dshow/ffmpeg/band_pool.h"

#include <algorithm>

#include "platform/dshow/ffmpeg/guarded_thread.h"

namespace dshow::ff {

BandPool::BandPool(int workers, const char* what) : capacity_(std::max(0, workers)), what_(what) {}

BandPool::~BandPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

HRESULT BandPool::StartWorkers(int wanted) {
    wanted = std::min(wanted, capacity_);
    try {
        threads_.reserve(static_cast<std::size_t>(capacity_));
    } catch (...) {
        return ExceptionStatus(win32::log::Category::Convert, what_, std::current_exception());
    }
    while (Started() < wanted) {
        std::thread t;
        const HRESULT hr =
            StartThread(win32::log::Category::Convert, what_, &t, [this] { WorkerLoop(); });
        if (FAILED(hr)) return hr;
        threads_.push_back(std::move(t));  // room reserved: does not throw
    }
    return S_OK;
}

bool BandPool::TakeBand(int* band) {
    if (job_ == nullptr || next_ >= bands_) return false;
    *band = next_++;
    return true;
}

// A band's exception stays on the thread that ran it; the first one is the job's result.
void BandPool::RunBand(const std::function<void(int)>& job, int band) {
    try {
        job(band);
    } catch (...) {
        std::lock_guard lock(mutex_);
        if (!thrown_) thrown_ = std::current_exception();
    }
}

HRESULT BandPool::Run(int bands, const std::function<void(int)>& job) {
    if (bands <= 0) return S_OK;
    const int helpers = std::min(bands - 1, capacity_);
    if (helpers > 0) {
        const HRESULT hr = StartWorkers(helpers);
        if (FAILED(hr)) return hr;
    }
    std::exception_ptr thrown;
    if (helpers <= 0) {
        for (int b = 0; b < bands; ++b) RunBand(job, b);
        std::lock_guard lock(mutex_);
        std::swap(thrown, thrown_);
    } else {
        std::unique_lock lock(mutex_);
        job_ = &job;
        bands_ = bands;
        next_ = 0;
        finished_ = 0;
        ++generation_;
        // As many workers as there are bands beside the caller's own: waking every worker
        // for a job of few bands only has them contend for the lock and sleep again.
        for (int i = 0; i < helpers; ++i) wake_.notify_one();
        // The caller works too instead of idling while the workers run.
        int band = 0;
        while (TakeBand(&band)) {
            lock.unlock();
            RunBand(job, band);
            lock.lock();
            ++finished_;
        }
        done_.wait(lock, [this] { return finished_ == bands_; });
        job_ = nullptr;
        std::swap(thrown, thrown_);
    }
    return thrown ? ExceptionStatus(win32::log::Category::Convert, what_, thrown) : S_OK;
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
            RunBand(*job, band);
            lock.lock();
            if (++finished_ == bands_) done_.notify_all();
        }
    }
}

}  // namespace dshow::ff
