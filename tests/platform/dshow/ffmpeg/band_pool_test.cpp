// The band pool runs every band exactly once per Run, across repeated runs, starts its
// threads when first needed, and keeps what a band throws off the process.
#include "platform/dshow/ffmpeg/band_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

using dshow::ff::BandPool;

TEST(BandPool, RunsEveryBandOnceAndWaitsForAll) {
    for (int workers : {0, 1, 3, 7}) {
        BandPool pool(workers);
        for (int round = 0; round < 50; ++round) {
            const int bands = 1 + (round * 5) % 23;
            std::vector<std::atomic<int>> hits(bands);
            std::atomic<int> running{0};
            pool.Run(bands, [&](int b) {
                ++running;
                hits[b].fetch_add(1);
                std::this_thread::yield();
                --running;
            });
            EXPECT_EQ(running.load(), 0);
            for (int b = 0; b < bands; ++b) ASSERT_EQ(hits[b].load(), 1) << workers << "/" << b;
        }
    }
}

TEST(BandPool, SpreadsBandsOverSeveralThreads) {
    BandPool pool(3);
    std::mutex m;
    std::set<std::thread::id> ids;
    std::atomic<int> inside{0};
    pool.Run(4, [&](int) {
        // Each band waits briefly for the others to arrive, so at least two overlap.
        ++inside;
        for (long i = 0; i < 100000000 && inside.load() < 2; ++i) std::this_thread::yield();
        std::lock_guard lock(m);
        ids.insert(std::this_thread::get_id());
    });
    EXPECT_GT(ids.size(), 1u);
}

// A band that throws (memory that cannot be had) fails its job, on whichever thread it ran,
// once every other band has run; the pool goes on taking jobs.
TEST(BandPool, ABandThatThrowsFailsTheJobAndNotTheProcess) {
    for (int workers : {0, 3}) {
        BandPool pool(workers);
        std::vector<std::atomic<int>> hits(8);
        const HRESULT hr = pool.Run(8, [&](int b) {
            hits[b].fetch_add(1);
            if (b == 5) throw std::bad_alloc();
        });
        EXPECT_EQ(hr, E_OUTOFMEMORY) << workers;
        for (int b = 0; b < 8; ++b) EXPECT_EQ(hits[b].load(), 1) << workers << "/" << b;
        EXPECT_EQ(pool.Run(4, [](int) {}), S_OK);
    }
}

// The workers start with the first job that has bands for them, and no sooner: a pool
// whose owner never converts in bands holds no thread.
TEST(BandPool, StartsItsWorkersWhenAJobFirstNeedsThem) {
    BandPool pool(3);
    EXPECT_EQ(pool.Started(), 0);
    EXPECT_EQ(pool.Run(1, [](int) {}), S_OK);
    EXPECT_EQ(pool.Started(), 0);
    EXPECT_EQ(pool.Run(3, [](int) {}), S_OK);
    EXPECT_EQ(pool.Started(), 2);
    EXPECT_EQ(pool.Run(9, [](int) {}), S_OK);
    EXPECT_EQ(pool.Started(), 3);
}
