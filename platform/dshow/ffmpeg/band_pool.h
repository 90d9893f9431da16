// A small fixed pool of worker threads that runs one job over a number of bands (rows of
// a picture) and waits until every band is done. The encoders use it to spread colour
// conversion over the machine's cores.
//
// Threads: Run is called by one thread at a time (the owner's streaming thread); the
// workers never outlive the pool.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace dshow::ff {

class BandPool {
  public:
    // workers: threads besides the caller's own; 0 runs every band on the caller.
    explicit BandPool(int workers);
    ~BandPool();
    BandPool(const BandPool&) = delete;
    BandPool& operator=(const BandPool&) = delete;

    // Calls job(band) for band = 0 .. bands-1, spread over the workers and the calling
    // thread, and returns when all have returned.
    void Run(int bands, const std::function<void(int)>& job);

    int Workers() const { return static_cast<int>(threads_.size()); }

  private:
    void WorkerLoop();
    bool TakeBand(int* band);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(int)>* job_ = nullptr;
    int bands_ = 0;
    int next_ = 0;
    int finished_ = 0;
    unsigned generation_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace dshow::ff
