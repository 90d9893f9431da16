// The streaming core: samples and the one bounded queue type that stages meet through.
//
// Rules of the data flow:
//  - A sample is owned by exactly one party: the pin or stage that holds its
//    std::unique_ptr. Delivering a sample downstream hands it over; the sender never
//    touches it again, whatever the result.
//  - Payloads are typed by the connection's media type: a byte stream carries nothing (the
//    splitter pulls through the source's reader), a compressed stream carries `packet`,
//    decoded video carries `frame`, RGB24 video and PCM audio carry `bytes` (the DIB rows
//    or interleaved 16-bit samples, exactly the media type's memory layout).
//  - End of stream travels in-band: a sample with kEndOfStream and no payload, the last
//    one a pin delivers in a run. A filter passes it on after flushing what it holds.
//    Its `stop`, when not 0, is where the source's data ended (the end of its latest
//    packet of any stream): the stages that lay streams on a timeline end theirs there
//    too, so picture and sound of a file cut short end together.
//  - Threads: the splitter's thread produces; every input pin marked `queued` owns one
//    worker thread that takes samples from its queue and processes them; other input pins
//    process on the thread of the sender. Threads meet only through SampleQueue.
//  - Errors: a stage that fails reports EC_ERRORABORT to the graph once, closes its queue
//    and refuses further samples, so senders learn of it at their next delivery
//    (a failing Deliver ends their loop) and the whole chain winds down.
//  - Stop closes every queue (waking both sides), joins every thread, then lets filters
//    finish their output (the AVI trailer), so a stopped run leaves whole files.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/dshow/ffmpeg/av_holders.h"
#include "platform/win32/types.h"

namespace dshow {

// Allocates payload storage without zeroing it when a buffer is sized: every producer
// overwrites its payload whole, and zeroing a 1080p picture costs as much as converting it.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using SampleBytes = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

struct Sample {
    enum Flags : std::uint32_t { kEndOfStream = 1, kSyncPoint = 2, kDiscontinuity = 4 };
    std::uint32_t flags = 0;
    REFERENCE_TIME start = 0;  // 100 ns from the start of the source
    REFERENCE_TIME stop = 0;
    SampleBytes bytes;
    ff::Packet packet;  // timestamps in packet->time_base
    ff::Frame frame;    // pts in 100 ns
    bool IsEndOfStream() const { return flags & kEndOfStream; }
    // Bytes this sample keeps alive, for the queues' limits.
    std::size_t Footprint() const;
};
using SamplePtr = std::unique_ptr<Sample>;

SamplePtr MakeEndOfStream();

// A FIFO bounded both in count and in bytes. Push waits while the queue is full (a
// single sample larger than the byte limit still passes when the queue is empty, so
// nothing can wedge it); Pop waits while it is empty. Close wakes both sides: Push then
// fails and Pop returns what is left, then null.
class SampleQueue {
  public:
    SampleQueue(std::size_t maxCount, std::size_t maxBytes);
    // False when the queue is closed; the sample is dropped then.
    bool Push(SamplePtr s);
    // Null once the queue is closed and empty.
    SamplePtr Pop();
    void Close();
    // Empties and reopens (between runs).
    void Reset();
    bool Closed() const;
    std::size_t Count() const;
    std::size_t Bytes() const;

  private:
    mutable std::mutex lock_;
    std::condition_variable notFull_, notEmpty_;
    std::deque<SamplePtr> items_;
    std::size_t maxCount_, maxBytes_, bytes_ = 0;
    bool closed_ = false;
};

}  // namespace dshow
