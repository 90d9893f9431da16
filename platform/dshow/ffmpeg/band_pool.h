// A small pool of worker threads that runs one job over a number of bands (rows of a
// picture) and waits until every band is done. The colour converter and the encoders use
// it to spread their conversions over the cores their share of the run's budget gives.
//
// The workers start when a job first has bands for them: a pool whose owner never
// converts (pictures passed on as they are) holds no thread. They never outlive the pool.
//
// Threads: Run is called by one thread at a time (the owner's streaming thread). The
// fields below mutex_ are guarded by it; threads_ is the caller's alone.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win32/types.h"

namespace dshow::ff {

class BandPool {
  public:
    // workers: threads besides the caller's own, at most; 0 runs every band on the caller.
    // `what` names the pool in the log (a static text).
    explicit BandPool(int workers, const char* what = "a band pool");
    ~BandPool();
    BandPool(const BandPool&) = delete;
    BandPool& operator=(const BandPool&) = delete;

    // Calls job(band) for band = 0 .. bands-1, spread over the workers and the calling
    // thread, and returns when all have returned. S_OK; E_OUTOFMEMORY when a worker the
    // job needs cannot start (nothing is run then); a job that throws gives the status
    // of its exception, logged, once every other band has run.
    HRESULT Run(int bands, const std::function<void(int)>& job);

    // The threads it may take, and those running now.
    int Workers() const { return capacity_; }
    int Started() const { return static_cast<int>(threads_.size()); }

  private:
    HRESULT StartWorkers(int wanted);
    void WorkerLoop();
    bool TakeBand(int* band);
    void RunBand(const std::function<void(int)>& job, int band);

    const int capacity_;
    const char* what_;
    std::vector<std::thread> threads_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(int)>* job_ = nullptr;
    int bands_ = 0;
    int next_ = 0;
    int finished_ = 0;
    unsigned generation_ = 0;
    bool stopping_ = false;
    std::exception_ptr thrown_;  // the first exception of a band of this job
};

}  // namespace dshow::ff
