// The one queue between the player's threads: bounded in count and in bytes, so that
// memory stays bounded whatever the file's length. Push waits while the queue is full
// (one item is always let in, so an item larger than the byte limit cannot wedge it);
// Pop waits while it is empty. Close wakes both sides: Push then fails and Pop returns
// what is left, then nothing. End of stream travels in-band, as an item the producer
// chooses (a null packet, a flagged frame).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace vfw {

template <class T>
class BoundedQueue {
  public:
    BoundedQueue(std::size_t maxCount, std::size_t maxBytes)
        : maxCount_(maxCount), maxBytes_(maxBytes) {}

    // Takes `item` of `bytes` bytes; false once the queue is closed (the item is dropped).
    bool Push(T item, std::size_t bytes) {
        std::unique_lock lock(mutex_);
        notFull_.wait(lock, [&] {
            return closed_ || items_.empty() ||
                   (items_.size() < maxCount_ && bytes_ + bytes <= maxBytes_);
        });
        if (closed_) return false;
        items_.emplace_back(std::move(item), bytes);
        bytes_ += bytes;
        notEmpty_.notify_one();
        return true;
    }

    // The oldest item; nothing once the queue is closed and empty.
    std::optional<T> Pop() {
        std::unique_lock lock(mutex_);
        notEmpty_.wait(lock, [&] { return closed_ || !items_.empty(); });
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
        if (items_.empty()) return false;
        visit(items_.front().first);
        return true;
    }

    void Close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        notFull_.notify_all();
        notEmpty_.notify_all();
    }

  private:
    std::optional<T> TakeLocked() {
        if (items_.empty()) return std::nullopt;
        std::optional<T> item(std::move(items_.front().first));
        bytes_ -= items_.front().second;
        items_.pop_front();
        notFull_.notify_one();
        return item;
    }

    const std::size_t maxCount_;
    const std::size_t maxBytes_;
    std::mutex mutex_;
    std::condition_variable notFull_;
    std::condition_variable notEmpty_;
    std::deque<std::pair<T, std::size_t>> items_;
    std::size_t bytes_ = 0;
    bool closed_ = false;
};

}  // namespace vfw
