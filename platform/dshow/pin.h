// Pins: the connection points of filters. A pin belongs to its filter and counts its
// references on it (a held pin keeps its filter alive; the filter keeps its pins for its
// whole life). Connection: the output pin proposes types, the input pin's filter accepts
// or refuses (ReceiveConnection); each side keeps a reference on the other while
// connected. Streaming: OutputPin::Deliver hands a sample to the connected input pin,
// which queues it for its worker thread or processes it on the caller's thread, and
// tells the sender what became of it (a Push).
//
// Threads: connection calls come from the controlling thread while the filter is
// stopped; Deliver from streaming threads; Start, SignalStop, Join and Fail from the
// owner's run steps. peer_ and mt_ are guarded by lock_; a worker is started by Start
// and joined by Join on the controlling thread, and what it processes is serialised with
// the senders of an inline pin by processLock_.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "platform/dshow/media_type.h"
#include "platform/dshow/sample.h"

namespace dshow {

class BaseFilter;

// What became of a pushed sample, as a streaming core tells its sender (end of stream,
// flushing, error): each asks something else of the sender.
enum class Push {
    Taken,     // the stage took it
    Ended,     // the stage has ended its stream: send it nothing more; the others go on
    Stopping,  // the run is stopping: end quietly, nothing went wrong
    Failed,    // the stage, or one after it, failed and has reported why: stop sending
};

// The status a filter's Process returns for a push that was not taken, and back: S_OK
// (taken), S_FALSE (ended), VFW_E_WRONG_STATE (stopping), VFW_E_RUNTIME_ERROR (failed
// after this stage). A Process gives the last two only for a push, never for a failure
// of its own, which it reports through its own status.
HRESULT PushStatus(Push p);
Push PushOf(HRESULT processStatus);

inline constexpr IID IID_IPinSelf = {
    0x7a3c1e21, 0x5b2d, 0x4c11, {0x9e, 0x01, 0x54, 0x45, 0x53, 0x56, 0x41, 0x21}};

class Pin : public IPin {
  public:
    Pin(BaseFilter* owner, std::u16string name, PIN_DIRECTION dir);
    Pin(const Pin&) = delete;
    Pin& operator=(const Pin&) = delete;
    ~Pin() override = default;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT Disconnect() override;
    HRESULT ConnectedTo(IPin** pin) override;
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* mt) override;
    HRESULT QueryPinInfo(PIN_INFO* info) override;
    HRESULT QueryDirection(PIN_DIRECTION* dir) override;
    HRESULT QueryId(LPWSTR* id) override;
    HRESULT EndOfStream() override { return S_OK; }
    HRESULT BeginFlush() override { return S_OK; }
    HRESULT EndFlush() override { return S_OK; }
    HRESULT NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

    // Our own pin behind an IPin, or null for a foreign one.
    static Pin* FromIPin(IPin* pin);
    BaseFilter* Owner() const { return owner_; }
    PIN_DIRECTION Direction() const { return dir_; }
    const std::u16string& Name() const { return name_; }
    bool IsConnected() const;
    com::Ptr<IPin> Peer() const;
    MediaType ConnectedType() const;

  protected:
    void SetConnection(IPin* peer, const AM_MEDIA_TYPE& mt);

    BaseFilter* owner_;
    std::u16string name_;
    PIN_DIRECTION dir_;
    mutable std::mutex lock_;
    com::Ptr<IPin> peer_;
    MediaType mt_;
};

// Where an input pin's samples are processed.
enum class InputThread {
    Sender,  // on the thread of whoever delivers them
    Worker,  // on the pin's own worker, after a bounded queue
    // On a worker of its own where the run's budget gives the stages after the decoders
    // workers (more than one core), else on the sender's thread.
    StageWorker,
};

class InputPin : public Pin {
  public:
    // `thread`: where samples are processed; a queue of maxCount samples and maxBytes
    // bytes stands before a worker.
    InputPin(BaseFilter* owner, std::u16string name, InputThread thread, std::size_t maxCount,
             std::size_t maxBytes);
    ~InputPin() override;

    HRESULT Connect(IPin* receiver, const AM_MEDIA_TYPE* mt) override;
    HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override;
    HRESULT Disconnect() override;
    HRESULT QueryAccept(const AM_MEDIA_TYPE* mt) override;
    HRESULT EnumMediaTypes(IEnumMediaTypes** out) override;

    // Takes the sample (ownership passes whatever the result). Anything but Taken means
    // the stage takes nothing more in this run.
    Push Deliver(SamplePtr s);

    // Run control, called by the owner filter. Start readies the pin for a run and starts
    // its worker when it has one (`stageWorkers`: the run gives StageWorker pins one);
    // E_OUTOFMEMORY (logged) when the worker cannot start.
    HRESULT Start(bool stageWorkers);
    void SignalStop();
    void Join();
    // Refuses everything further in this run (after an error of this stage).
    void Fail();
    bool Ended() const { return ended_; }
    // Whether this pin's worker thread was started and not yet joined.
    bool WorkerRunning() const { return worker_.joinable(); }
    // The queue in front of a queued pin's worker (empty and unused otherwise).
    const SampleQueue& Queue() const { return queue_; }

    InputThread Thread() const { return thread_; }

  private:
    void WorkerLoop();
    Push ProcessOne(SamplePtr s);
    // Why a queue refused a sample: this pin failed, ended or is stopping.
    Push Refusal() const;

    const InputThread thread_;
    SampleQueue queue_;
    std::thread worker_;
    // Whether this run's samples go through the worker (set by Start, before any sender).
    std::atomic<bool> queued_{false};
    std::mutex processLock_;  // serialises senders of a pin without a worker
    std::atomic<bool> failed_{false};
    std::atomic<bool> ended_{false};
    std::atomic<bool> stopping_{false};
};

class OutputPin : public Pin {
  public:
    OutputPin(BaseFilter* owner, std::u16string name);

    // Tries the owner's offered types (restricted by `mt`) on `receiver`, in order.
    HRESULT Connect(IPin* receiver, const AM_MEDIA_TYPE* mt) override;
    HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override;
    HRESULT QueryAccept(const AM_MEDIA_TYPE* mt) override;
    HRESULT EnumMediaTypes(IEnumMediaTypes** out) override;

    // Hands the sample to the connected input pin; an unconnected pin drops it (Taken).
    Push Deliver(SamplePtr s);
    // `contentEnd`: where the source's data ended (100 ns; 0 when not known).
    Push DeliverEndOfStream(REFERENCE_TIME contentEnd = 0) {
        SamplePtr s = MakeEndOfStream();
        s->stop = contentEnd;
        return Deliver(std::move(s));
    }
    // Wraps encoded packets (timestamps in `timeBase`) in samples and delivers them in
    // order; the packets are handed over. Stops at the first push not taken.
    Push DeliverPackets(std::vector<ff::Packet>& packets, AVRational timeBase);
};

// Disconnects both ends of the connection `pin` is part of.
void DisconnectPin(IPin* pin);

}  // namespace dshow
