// The one bounded queue: limits in count and bytes, close and abort waking both sides,
// end of stream in band. Blocking is observed through the queue's waiter counts, so a
// check that "the producer waits" cannot pass by running before the producer does.
#include "platform/dshow/bounded_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "platform/dshow/sample.h"

namespace {

using dshow::BoundedQueue;
using dshow::Sample;
using dshow::SamplePtr;
using dshow::SampleQueue;

SamplePtr Bytes(std::size_t n, REFERENCE_TIME start = 0) {
    auto s = std::make_unique<Sample>();
    s->bytes.resize(n);
    s->start = start;
    return s;
}

void WaitForBlockedProducers(const BoundedQueue<int>& q, int n) {
    q.WaitForWaiters([n](int push, int) { return push == n; });
}

TEST(BoundedQueue, SamplesKeepTheirOrderAndEndOfStreamTravelsInBand) {
    SampleQueue q(8, 1 << 20);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(dshow::PushSample(q, Bytes(100, i)));
    ASSERT_TRUE(dshow::PushSample(q, dshow::MakeEndOfStream()));
    EXPECT_GE(q.Bytes(), 300u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(dshow::PopSample(q)->start, i);
    EXPECT_TRUE(dshow::PopSample(q)->IsEndOfStream());
    EXPECT_EQ(q.Count(), 0u);
    EXPECT_EQ(q.Bytes(), 0u);  // what a sample counted in is counted out again
}

TEST(BoundedQueue, PushWaitsAtTheCountOrByteLimitUntilAnItemIsTaken) {
    struct Case {
        const char* what;
        std::size_t maxCount, maxBytes;
        std::size_t itemBytes;
        std::size_t fits;  // items that pass before the next one must wait
    } cases[] = {
        {"count limit", 2, 1 << 20, 10, 2},
        {"byte limit", 100, 300, 100, 3},
        {"byte limit, uneven", 100, 250, 100, 2},
        {"oversized item behind another", 8, 100, 1000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoundedQueue<int> q(c.maxCount, c.maxBytes);
        for (std::size_t i = 0; i < c.fits; ++i) ASSERT_TRUE(q.Push(int(i), c.itemBytes));
        std::atomic<bool> pushed{false};
        std::thread producer([&] {
            EXPECT_TRUE(q.Push(99, c.itemBytes));
            pushed = true;
        });
        WaitForBlockedProducers(q, 1);
        EXPECT_FALSE(pushed.load());
        EXPECT_EQ(q.Count(), c.fits);
        EXPECT_EQ(q.Pop(), 0);
        producer.join();
        EXPECT_TRUE(pushed.load());
        EXPECT_EQ(q.Count(), c.fits);
        EXPECT_EQ(q.PushWaiters(), 0);
    }
}

TEST(BoundedQueue, AnItemLargerThanTheLimitPassesAnEmptyQueue) {
    BoundedQueue<int> q(4, 100);
    EXPECT_TRUE(q.Push(1, 1000));  // returns: a queue that held it back would hang here
    EXPECT_EQ(q.Count(), 1u);
    EXPECT_EQ(q.Bytes(), 1000u);
    EXPECT_EQ(q.Pop(), 1);
    EXPECT_EQ(q.Bytes(), 0u);
}

TEST(BoundedQueue, CloseFailsAWaitingProducerAndLetsTheConsumerDrainWhatIsLeft) {
    BoundedQueue<int> q(1, 1 << 20);
    ASSERT_TRUE(q.Push(1, 1));
    std::atomic<int> result{-1};
    std::thread producer([&] { result = q.Push(2, 1) ? 1 : 0; });
    WaitForBlockedProducers(q, 1);
    q.Close();
    producer.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(q.Push(3, 1));
    EXPECT_EQ(q.Pop(), 1);             // what was in still comes out ...
    EXPECT_EQ(q.Pop(), std::nullopt);  // ... then nothing, without waiting
}

TEST(BoundedQueue, CloseAndAbortWakeAWaitingConsumer) {
    for (bool abort : {false, true}) {
        SCOPED_TRACE(abort ? "abort" : "close");
        BoundedQueue<int> q(4, 1 << 20);
        std::atomic<int> got{0};
        std::thread consumer([&] { got = q.Pop() ? 1 : 2; });
        q.WaitForWaiters([](int, int pop) { return pop == 1; });
        abort ? q.Abort() : q.Close();
        consumer.join();
        EXPECT_EQ(got.load(), 2);
    }
}

TEST(BoundedQueue, AbortDropsWhatWaitsAndFailsBothSides) {
    BoundedQueue<std::shared_ptr<int>> q(2, 1 << 20);
    auto item = std::make_shared<int>(7);
    ASSERT_TRUE(q.Push(item, 1));
    ASSERT_TRUE(q.Push(item, 1));
    std::atomic<int> result{-1};
    std::thread producer([&] { result = q.Push(item, 1) ? 1 : 0; });
    q.WaitForWaiters([](int push, int) { return push == 1; });
    q.Abort();
    producer.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(item.use_count(), 1);  // the queue let go of every copy it held
    EXPECT_EQ(q.Count(), 0u);
    EXPECT_EQ(q.Bytes(), 0u);
    EXPECT_EQ(q.Pop(), std::nullopt);
    EXPECT_EQ(q.TryPop(), std::nullopt);
    EXPECT_FALSE(q.Peek([](const std::shared_ptr<int>&) {}));
}

TEST(BoundedQueue, ResetReopensAnAbortedQueueEmpty) {
    BoundedQueue<int> q(2, 1 << 20);
    ASSERT_TRUE(q.Push(1, 5));
    q.Abort();
    q.Reset();
    EXPECT_FALSE(q.Closed());
    EXPECT_EQ(q.Count(), 0u);
    ASSERT_TRUE(q.Push(2, 5));
    ASSERT_TRUE(q.Push(3, 5));
    EXPECT_EQ(q.Bytes(), 10u);
    EXPECT_EQ(q.Pop(), 2);
    EXPECT_EQ(q.Pop(), 3);
}

// A producer and a consumer at tight limits pass many items: a lost wake-up hangs this
// test, a miscount of bytes wedges it or lets it overrun the limit.
TEST(BoundedQueue, ProducerAndConsumerPassEveryItemInOrderWithinTheLimits) {
    constexpr int kItems = 20000;
    BoundedQueue<int> q(3, 25);
    std::atomic<bool> overran{false};
    std::thread producer([&] {
        for (int i = 0; i < kItems; ++i) ASSERT_TRUE(q.Push(i, 1 + i % 10));
        q.Close();
    });
    int expected = 0;
    while (std::optional<int> v = q.Pop()) {
        if (q.Count() > 3 || q.Bytes() > 25) overran = true;
        ASSERT_EQ(*v, expected);
        ++expected;
    }
    producer.join();
    EXPECT_EQ(expected, kItems);
    EXPECT_FALSE(overran.load());
}

}  // namespace
