// The streaming core: samples and the one bounded queue type that stages meet through.
//
// Rules of the data flow:
//  - A sample is owned by exactly one party: the pin or stage that holds its
//    std::unique_ptr. Delivering a sample downstream hands it over; the sender never
//    touches it again, whatever the result.
//  - Payloads are typed by the connection's media type: a byte stream carries nothing (the
//    splitter pulls through the source's reader), a compressed stream carries `packet`,
//    decoded video carries `frame`, RGB24 video and PCM audio carry `bytes` (the DIB rows
//    or interleaved 16-bit samples, exactly the media type's memory layout). An RGB24
//    sample of the colour converter carries `deferred` instead, the picture its rows
//    are made from, until someone reads them (MakeBytes).
//  - End of stream travels in-band: a sample with kEndOfStream and no payload, the last
//    one a pin delivers in a run. A filter passes it on after flushing what it holds.
//    Its `stop`, when not 0, is where the source's data ended (the end of its latest
//    packet of any stream): the stages that lay streams on a timeline end theirs there
//    too, so picture and sound of a file cut short end together.
//  - Threads: the splitter's thread produces; every input pin marked `queued` owns one
//    worker thread that takes samples from its queue and processes them; other input pins
//    process on the thread of the sender. Threads meet only through SampleQueue (the
//    framework's one BoundedQueue).
//  - Errors: a stage that fails reports EC_ERRORABORT to the graph once, closes its queue
//    and refuses further samples, so senders learn of it at their next delivery
//    (a failing Deliver ends their loop) and the whole chain winds down.
//  - Stop aborts every queue (waking both sides, dropping what waits), joins every
//    thread, then lets filters finish their output (the AVI trailer), so a stopped run
//    leaves whole files.
//  - Thread lifetimes: a filter's threads (its queued pins' workers, a thread of its
//    own) run between Prepare/StartStreaming and the graph's stop. A filter that has
//    any also stops them in its own destructor (BaseFilter::StopThreads), while its
//    members and overrides still exist; ~BaseFilter only checks that none is left.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/dshow/bounded_queue.h"
#include "platform/dshow/ffmpeg/av_holders.h"
#include "platform/win32/types.h"

// The engine behind a deferred picture stays out of the streaming core: a sample only
// holds it, and the filters that make or read it include it themselves.
namespace dshow::ff {
class DeferredRgb;
}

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
    // Where `bytes` come from while nobody has read them; repeated pictures share one.
    std::shared_ptr<const ff::DeferredRgb> deferred;
    // Makes `bytes` from `deferred` if they are not made yet, and lets the picture go:
    // from then on the bytes (which a reader may change in place) are the sample's
    // content. S_OK when there is nothing to make; the converter's failure otherwise.
    HRESULT MakeBytes();
    bool IsEndOfStream() const { return flags & kEndOfStream; }
    // Bytes this sample keeps alive, for the queues' limits.
    std::size_t Footprint() const;
};
using SamplePtr = std::unique_ptr<Sample>;

SamplePtr MakeEndOfStream();

// The queue in front of a queued input pin, bounded by the samples' footprints.
using SampleQueue = BoundedQueue<SamplePtr>;
// Queues `s` by its footprint; false (the sample dropped) once the queue is closed.
bool PushSample(SampleQueue& queue, SamplePtr s);
// The oldest sample; null once the queue is aborted, or closed and empty.
SamplePtr PopSample(SampleQueue& queue);

}  // namespace dshow
