// The one hand-off between threads of the media framework and of the player: a FIFO
// bounded both in count and in bytes, so that memory stays bounded whatever a file's
// length.
//
//  - Push waits while the queue is full. One item always passes an empty queue, so an
//    item larger than the byte limit cannot wedge it.
//  - Pop waits while the queue is empty.
//  - Close: no more items come. Push fails at once (the item is dropped); Pop hands out
//    what is left, then nothing. For a producer that has finished.
//  - Abort: the run is over. Both sides return at once and what waits is dropped.
//  - Reset empties and reopens the queue (between runs, when no thread uses it).
//  - End of stream travels in-band, as an item the producer chooses (a flagged sample,
//    a null packet), never as a side flag.
//  - PushWaiters / PopWaiters count the threads blocked inside, so a caller (a test)
//    can wait for "the producer is blocked" instead of guessing with a sleep.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

namespace dshow {

template <class T>
class BoundedQueue {
  public:
    static constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

    BoundedQueue(std::size_t maxCount, std::size_t maxBytes)
        : maxCount_(maxCount ? maxCount : 1), maxBytes_(maxBytes) {}
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    // Takes `item`, which keeps `bytes` bytes alive; false once the queue is closed or
    // aborted (the item is dropped then).
    bool Push(T item, std::size_t bytes) {
        std::unique_lock lock(mutex_);
        if (!closed_ && !Fits(bytes)) {
            ++pushWaiters_;
            waitersChanged_.notify_all();
            notFull_.wait(lock, [&] { return closed_ || Fits(bytes); });
            --pushWaiters_;
            waitersChanged_.notify_all();
        }
        if (closed_) return false;
        items_.emplace_back(std::move(item), bytes);
        bytes_ += bytes;
        notEmpty_.notify_one();
        return true;
    }

    // The oldest item; nothing once the queue is aborted, or closed and empty.
    std::optional<T> Pop() {
        std::unique_lock lock(mutex_);
        if (!Ready()) {
            ++popWaiters_;
            waitersChanged_.notify_all();
            notEmpty_.wait(lock, [&] { return Ready(); });
            --popWaiters_;
            waitersChanged_.notify_all();
        }
        return TakeLocked();
    }

    // The oldest item if one waits, without waiting.
    std::optional<T> TryPop() {
        std::lock_guard lock(mutex_);
        return TakeLocked();
    }

    // Whether an item waits and, through `visit`, a look at the oldest one.
    template <class F>
    bool Peek(F&& visit) {
        std::lock_guard lock(mutex_);
        if (aborted_ || items_.empty()) return false;
        visit(items_.front().first);
        return true;
    }

    void Close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        notFull_.notify_all();
        notEmpty_.notify_all();
    }

    void Abort() {
        {
            std::lock_guard lock(mutex_);
            closed_ = aborted_ = true;
            notFull_.notify_all();
            notEmpty_.notify_all();
        }
        DropAll();
    }

    void Reset() {
        DropAll();
        std::lock_guard lock(mutex_);
        closed_ = aborted_ = false;
    }

    bool Closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }
    std::size_t Count() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }
    std::size_t Bytes() const {
        std::lock_guard lock(mutex_);
        return bytes_;
    }
    int PushWaiters() const {
        std::lock_guard lock(mutex_);
        return pushWaiters_;
    }
    int PopWaiters() const {
        std::lock_guard lock(mutex_);
        return popWaiters_;
    }
    // Waits until `pred(pushWaiters, popWaiters)` holds.
    template <class F>
    void WaitForWaiters(F&& pred) const {
        std::unique_lock lock(mutex_);
        waitersChanged_.wait(lock, [&] { return pred(pushWaiters_, popWaiters_); });
    }

  private:
    // Drops what waits one item at a time, each freed outside the lock (freeing one may take
    // a while), without a container of its own: even an empty deque allocates, and a queue
    // is aborted when memory has run out too.
    void DropAll() {
        for (;;) {
            std::optional<std::pair<T, std::size_t>> item;
            std::lock_guard lock(mutex_);
            if (items_.empty()) {
                bytes_ = 0;
                return;
            }
            item.emplace(std::move(items_.front()));
            items_.pop_front();
            bytes_ -= item->second;
            // `item` goes after the lock: declared first, destroyed last.
        }
    }

    bool Fits(std::size_t bytes) const {
        return items_.empty() ||
               (items_.size() < maxCount_ && bytes_ <= maxBytes_ && bytes <= maxBytes_ - bytes_);
    }
    bool Ready() const { return closed_ || !items_.empty(); }

    std::optional<T> TakeLocked() {
        if (aborted_ || items_.empty()) return std::nullopt;
        std::optional<T> item(std::move(items_.front().first));
        bytes_ -= items_.front().second;
        items_.pop_front();
        notFull_.notify_all();
        return item;
    }

    const std::size_t maxCount_;
    const std::size_t maxBytes_;
    mutable std::mutex mutex_;
    std::condition_variable notFull_;
    std::condition_variable notEmpty_;
    mutable std::condition_variable waitersChanged_;
    std::deque<std::pair<T, std::size_t>> items_;
    std::size_t bytes_ = 0;
    int pushWaiters_ = 0;
    int popWaiters_ = 0;
    bool closed_ = false;
    bool aborted_ = false;
};

}  // namespace dshow
