// The bounded sample queue: limits in count and bytes, close waking both sides.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/dshow/sample.h"

namespace {

using dshow::Sample;
using dshow::SamplePtr;
using dshow::SampleQueue;

SamplePtr Bytes(std::size_t n) {
    auto s = std::make_unique<Sample>();
    s->bytes.resize(n);
    return s;
}

TEST(SampleQueue, KeepsOrderAndEndOfStreamInBand) {
    SampleQueue q(8, 1 << 20);
    for (int i = 0; i < 3; ++i) {
        auto s = Bytes(1);
        s->start = i;
        ASSERT_TRUE(q.Push(std::move(s)));
    }
    // The end marker goes through the same queue as the data, so it must come out fourth, after
    // starts 0, 1 and 2, rather than overtake them.
    ASSERT_TRUE(q.Push(dshow::MakeEndOfStream()));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(q.Pop()->start, i);
    EXPECT_TRUE(q.Pop()->IsEndOfStream());
}

TEST(SampleQueue, PushWaitsAtTheCountAndByteLimits) {
    struct Case {
        std::size_t maxCount, maxBytes, sampleBytes;
        // Pushes that succeed before the next one blocks. In the second case the count limit of
        // 100 is out of reach and the byte limit decides: each sample is charged its 10000 payload
        // bytes plus sizeof(Sample), so exactly three fit.
        std::size_t fits;
    } cases[] = {{2, 1 << 20, 10, 2}, {100, 3 * (10000 + sizeof(Sample)), 10000, 3}};
    for (const Case& c : cases) {
        SampleQueue q(c.maxCount, c.maxBytes);
        for (std::size_t i = 0; i < c.fits; ++i) ASSERT_TRUE(q.Push(Bytes(c.sampleBytes)));
        std::atomic<bool> pushed{false};
        std::thread producer([&] {
            q.Push(Bytes(c.sampleBytes));
            pushed = true;
        });
        // The producer must be blocked until a sample is taken.
        while (q.Count() < c.fits) std::this_thread::yield();
        EXPECT_FALSE(pushed.load());
        q.Pop();
        producer.join();
        EXPECT_TRUE(pushed.load());
        // One sample was taken and the waiting one moved in, so the count is back at the limit.
        EXPECT_EQ(q.Count(), c.fits);
    }
}

TEST(SampleQueue, OversizedSamplePassesAnEmptyQueue) {
    // A sample of 1000 bytes can never fit under a limit of 100. The empty queue has to take it
    // anyway, or its producer would wait forever.
    SampleQueue q(4, 100);
    EXPECT_TRUE(q.Push(Bytes(1000)));
    EXPECT_EQ(q.Count(), 1u);
}

TEST(SampleQueue, CloseWakesABlockedProducerAndConsumer) {
    SampleQueue full(1, 1 << 20);
    ASSERT_TRUE(full.Push(Bytes(1)));
    std::atomic<int> result{-1};
    std::thread producer([&] { result = full.Push(Bytes(1)) ? 1 : 0; });
    SampleQueue empty(1, 1 << 20);
    std::atomic<bool> gotNull{false};
    std::thread consumer([&] { gotNull = empty.Pop() == nullptr; });
    // The threads may reach their calls before or after the closes; either way Push must return
    // false and Pop null.
    full.Close();
    empty.Close();
    producer.join();
    consumer.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_TRUE(gotNull.load());
    EXPECT_FALSE(full.Push(Bytes(1)));
}

}  // namespace
