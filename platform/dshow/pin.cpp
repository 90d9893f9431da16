// Pins: connection and delivery.
#include "platform/dshow/pin.h"

#include <algorithm>

#include "platform/dshow/base_filter.h"
#include "platform/dshow/describe.h"
#include "platform/dshow/dshow.h"
#include "platform/dshow/enumerators.h"
#include "platform/dshow/ffmpeg/guarded_thread.h"
#include "platform/dshow/ffmpeg/ref_time.h"
#include "platform/win32/log.h"

namespace dshow {

// ---- push results -------------------------------------------------------------------------
HRESULT PushStatus(Push p) {
    switch (p) {
        case Push::Taken:
            return S_OK;
        case Push::Ended:
            return S_FALSE;
        case Push::Stopping:
            return VFW_E_WRONG_STATE;
        case Push::Failed:
            break;
    }
    return VFW_E_RUNTIME_ERROR;
}

Push PushOf(HRESULT processStatus) {
    if (processStatus == S_FALSE) return Push::Ended;
    if (SUCCEEDED(processStatus)) return Push::Taken;
    return processStatus == VFW_E_WRONG_STATE ? Push::Stopping : Push::Failed;
}

// ---- Pin ----------------------------------------------------------------------------------
Pin::Pin(BaseFilter* owner, std::u16string name, PIN_DIRECTION dir)
    : owner_(owner), name_(std::move(name)), dir_(dir) {}

HRESULT Pin::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // IID_IPinSelf yields the same IPin pointer as IID_IPin; answering it at all is what
    // identifies a pin of this class to FromIPin.
    if (riid == IID_IUnknown || riid == IID_IPin || riid == IID_IPinSelf) {
        *ppv = static_cast<IPin*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}
// A pin has no count of its own: a reference to it is a reference to its filter, so the filter
// stays alive while a pin is held.
ULONG Pin::AddRef() {
    return owner_->AddRef();
}
ULONG Pin::Release() {
    return owner_->Release();
}

// Returns null for a pin of another implementation, which doesn't know IID_IPinSelf. The result
// carries no reference of its own.
Pin* Pin::FromIPin(IPin* pin) {
    if (!pin) return nullptr;
    void* self = nullptr;
    if (FAILED(pin->QueryInterface(IID_IPinSelf, &self))) return nullptr;
    // The void pointer was made from an IPin pointer, so it must go back to that type before the
    // downcast to Pin.
    auto* p = static_cast<Pin*>(static_cast<IPin*>(self));
    p->Release();  // the caller holds the pin already
    return p;
}

bool Pin::IsConnected() const {
    std::lock_guard<std::mutex> g(lock_);
    return static_cast<bool>(peer_);
}

com::Ptr<IPin> Pin::Peer() const {
    std::lock_guard<std::mutex> g(lock_);
    return peer_;
}

MediaType Pin::ConnectedType() const {
    std::lock_guard<std::mutex> g(lock_);
    return mt_;
}

void Pin::SetConnection(IPin* peer, const AM_MEDIA_TYPE& mt) {
    // The deep copy is made before the lock is taken, which keeps its allocation out of the locked
    // section.
    MediaType copy(mt);
    std::lock_guard<std::mutex> g(lock_);
    peer_ = com::Ptr<IPin>(peer);
    mt_ = std::move(copy);
}

HRESULT Pin::Disconnect() {
    if (!owner_->Stopped()) return VFW_E_NOT_STOPPED;
    // Declared outside the locked block so that the peer's reference is dropped after lock_ is
    // free; that release may destroy the peer's filter.
    com::Ptr<IPin> old;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!peer_) return S_FALSE;
        old = std::move(peer_);
        mt_ = MediaType();
    }
    return S_OK;
}

HRESULT Pin::ConnectedTo(IPin** pin) {
    if (!pin) return E_POINTER;
    // The reference is added under the lock, so a Disconnect on another thread can't drop the peer
    // between reading the pointer and counting it.
    std::lock_guard<std::mutex> g(lock_);
    *pin = peer_.get();
    if (!*pin) return VFW_E_NOT_CONNECTED;
    (*pin)->AddRef();
    return S_OK;
}

HRESULT Pin::ConnectionMediaType(AM_MEDIA_TYPE* mt) {
    if (!mt) return E_POINTER;
    std::lock_guard<std::mutex> g(lock_);
    if (!peer_) {
        std::memset(mt, 0, sizeof *mt);
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(*mt, mt_.get());
}

HRESULT Pin::QueryPinInfo(PIN_INFO* info) {
    if (!info) return E_POINTER;
    std::memset(info, 0, sizeof *info);
    info->pFilter = owner_;
    // The caller receives this reference with pFilter and has to release it.
    owner_->AddRef();
    info->dir = dir_;
    // One place is kept for the terminator, which the memset has already written; a longer name is
    // cut.
    std::size_t n = std::min<std::size_t>(name_.size(), MAX_PIN_NAME - 1);
    std::copy_n(name_.begin(), n, info->achName);
    return S_OK;
}

HRESULT Pin::QueryDirection(PIN_DIRECTION* dir) {
    if (!dir) return E_POINTER;
    *dir = dir_;
    return S_OK;
}

HRESULT Pin::QueryId(LPWSTR* id) {
    if (!id) return E_POINTER;
    // Counts the terminator: a name of 5 characters takes 6 units, or 12 bytes. The caller frees
    // the block with CoTaskMemFree.
    std::size_t bytes = (name_.size() + 1) * sizeof(WCHAR);
    *id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*id) return E_OUTOFMEMORY;
    std::memcpy(*id, name_.c_str(), bytes);
    return S_OK;
}

// ---- InputPin -------------------------------------------------------------------------------
InputPin::InputPin(BaseFilter* owner, std::u16string name, InputThread thread, std::size_t maxCount,
                   std::size_t maxBytes)
    : Pin(owner, std::move(name), PINDIR_INPUT), thread_(thread), queue_(maxCount, maxBytes) {}

// A std::thread destroyed while still joinable ends the program, so the worker is told to stop and
// waited for first.
InputPin::~InputPin() {
    SignalStop();
    Join();
}

HRESULT InputPin::Connect(IPin*, const AM_MEDIA_TYPE*) {
    return VFW_E_INVALID_DIRECTION;
}

HRESULT InputPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) {
    if (!connector || !mt) return E_POINTER;
    if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
    if (!owner_->Stopped()) return VFW_E_NOT_STOPPED;
    // Starts as the wrong direction, so a connector that succeeds without writing it is still
    // refused.
    PIN_DIRECTION dir = PINDIR_INPUT;
    if (FAILED(connector->QueryDirection(&dir)) || dir != PINDIR_OUTPUT)
        return VFW_E_INVALID_DIRECTION;
    HRESULT hr = owner_->CheckInputType(this, *mt);
    // S_FALSE counts as a refusal too, and is turned into an error code so that the connector
    // can't take it for success.
    if (hr != S_OK) {
        if (win32::log::Enabled(win32::log::Category::Connect, win32::log::Level::Debug))
            win32::log::Debug(win32::log::Category::Connect, "%s takes no %s",
                              PinLabel(this).c_str(), DescribeMediaType(*mt).c_str());
        return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Stored before OnInputConnected, so the filter finds the peer and type in place while it sets
    // up.
    SetConnection(connector, *mt);
    hr = owner_->OnInputConnected(this);
    if (FAILED(hr)) {
        win32::log::Debug(win32::log::Category::Connect,
                          "%s took %s but could not set up for it: %s", PinLabel(this).c_str(),
                          DescribeMediaType(*mt).c_str(), StatusName(hr).c_str());
        // The base version is called by name to undo the connection without OnInputDisconnected,
        // as the filter never finished setting up.
        Pin::Disconnect();
        return hr;
    }
    return S_OK;
}

HRESULT InputPin::Disconnect() {
    HRESULT hr = Pin::Disconnect();
    if (hr == S_OK) owner_->OnInputDisconnected(this);
    return hr;
}

HRESULT InputPin::QueryAccept(const AM_MEDIA_TYPE* mt) {
    if (!mt) return E_POINTER;
    return owner_->CheckInputType(this, *mt) == S_OK ? S_OK : S_FALSE;
}

HRESULT InputPin::EnumMediaTypes(IEnumMediaTypes** out) {
    if (!out) return E_POINTER;
    *out = new MediaTypeEnum({});
    return S_OK;
}

HRESULT InputPin::Start(bool stageWorkers) {
    Join();
    queue_.Reset();
    failed_ = false;
    ended_ = false;
    stopping_ = false;
    queued_ =
        thread_ == InputThread::Worker || (thread_ == InputThread::StageWorker && stageWorkers);
    if (!queued_) return S_OK;
    const HRESULT hr =
        ff::StartThread(win32::log::Category::Graph, "a stage's worker", &worker_, [this] {
            const HRESULT failed =
                ff::Guarded(win32::log::Category::Graph, "a stage's worker", [this] {
                    WorkerLoop();
                    return S_OK;
                });
            if (FAILED(failed)) {
                owner_->ReportError(failed);
                Fail();
            }
        });
    if (FAILED(hr)) queued_ = false;
    return hr;
}

void InputPin::SignalStop() {
    // Raised before the abort, so a worker that comes back from PopSample because of it sees the
    // flag, and ProcessOne doesn't report errors caused by stopping.
    stopping_ = true;
    queue_.Abort();
}

void InputPin::Join() {
    if (worker_.joinable()) worker_.join();
}

// Refuses further samples until the next Start. It doesn't join, because ProcessOne may call it on
// the worker thread itself.
void InputPin::Fail() {
    failed_ = true;
    queue_.Abort();
}

Push InputPin::Refusal() const {
    if (failed_) return Push::Failed;
    if (ended_) return Push::Ended;
    return Push::Stopping;
}

Push InputPin::Deliver(SamplePtr s) {
    if (failed_ || stopping_ || ended_) return Refusal();
    if (queued_) return PushSample(queue_, std::move(s)) ? Push::Taken : Refusal();
    // Processed on the sender's thread: serialise senders of this pin.
    std::lock_guard<std::mutex> g(processLock_);
    return ProcessOne(std::move(s));
}

Push InputPin::ProcessOne(SamplePtr s) {
    bool eos = s->IsEndOfStream();
    HRESULT hr = S_OK;
    // What a filter's processing throws (memory that cannot be had, a thread that cannot
    // start) is this stage's failure, on whichever thread it ran.
    try {
        hr = owner_->Process(this, std::move(s));
    } catch (...) {
        std::string where;
        try {
            where = "streaming at " + PinLabel(this);
        } catch (...) {
        }
        hr = ff::ExceptionStatus(win32::log::Category::Graph,
                                 where.empty() ? "streaming" : where.c_str(),
                                 std::current_exception());
    }
    const Push result = PushOf(hr);
    switch (result) {
        case Push::Taken:
            if (eos) {
                ended_ = true;
                owner_->InputEnded(this);
            }
            break;
        case Push::Ended:
            // This stage, or the one after it, wants nothing more of the stream: it has
            // ended here as with its end of stream (a sink counts as done).
            ended_ = true;
            queue_.Abort();
            owner_->InputEnded(this);
            break;
        case Push::Stopping:
            break;
        case Push::Failed:
            // A failure of this stage is reported here; one of a stage after it (the
            // push status VFW_E_RUNTIME_ERROR) was reported there, before it refused.
            if (!stopping_ && hr != VFW_E_RUNTIME_ERROR) {
                // The cause was logged where it arose; the stages after it stop in turn.
                if (win32::log::Enabled(win32::log::Category::Graph, win32::log::Level::Debug)) {
                    try {
                        win32::log::Debug(win32::log::Category::Graph,
                                          "streaming stopped at %s: %s", PinLabel(this).c_str(),
                                          StatusName(hr).c_str());
                    } catch (...) {
                    }
                }
                owner_->ReportError(hr);
            }
            Fail();
            break;
    }
    return result;
}

void InputPin::WorkerLoop() {
    while (!stopping_) {
        SamplePtr s = PopSample(queue_);
        if (!s || stopping_) break;
        bool eos = s->IsEndOfStream();
        if (ProcessOne(std::move(s)) != Push::Taken || eos) break;
    }
}

// ---- OutputPin -----------------------------------------------------------------------------
OutputPin::OutputPin(BaseFilter* owner, std::u16string name)
    : Pin(owner, std::move(name), PINDIR_OUTPUT) {}

// Tries the candidates in order and keeps the first that fits mt, passes this filter's own check
// and is accepted by the receiver. A refusal just moves on to the next, so the caller sees no
// single reason when none is left.
HRESULT OutputPin::Connect(IPin* receiver, const AM_MEDIA_TYPE* mt) {
    if (!receiver) return E_POINTER;
    if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
    if (!owner_->Stopped()) return VFW_E_NOT_STOPPED;
    PIN_DIRECTION dir = PINDIR_OUTPUT;
    if (FAILED(receiver->QueryDirection(&dir)) || dir != PINDIR_INPUT)
        return VFW_E_INVALID_DIRECTION;
    std::vector<MediaType> candidates = owner_->OutputTypes(this);
    // The receiver's own proposals come after ours.
    com::Ptr<IEnumMediaTypes> theirs;
    if (SUCCEEDED(receiver->EnumMediaTypes(theirs.put())) && theirs) {
        AM_MEDIA_TYPE* t = nullptr;
        while (theirs->Next(1, &t, nullptr) == S_OK) {
            // The candidate is a deep copy, so the enumerator's record can be freed right after.
            candidates.emplace_back(*t);
            DeleteMediaType(t);
        }
    }
    for (const MediaType& t : candidates) {
        if (mt && !MatchesPartial(t.get(), *mt)) continue;
        if (owner_->CheckOutputType(this, t.get()) != S_OK) continue;
        // The receiver records the connection first; this side follows only on its S_OK, so a
        // refused type leaves nothing to undo here.
        if (receiver->ReceiveConnection(this, &t.get()) == S_OK) {
            SetConnection(receiver, t.get());
            owner_->OnOutputConnected(this);
            return S_OK;
        }
    }
    return VFW_E_NO_ACCEPTABLE_TYPES;
}

HRESULT OutputPin::ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) {
    return VFW_E_INVALID_DIRECTION;
}

HRESULT OutputPin::QueryAccept(const AM_MEDIA_TYPE* mt) {
    if (!mt) return E_POINTER;
    return owner_->CheckOutputType(this, *mt) == S_OK ? S_OK : S_FALSE;
}

HRESULT OutputPin::EnumMediaTypes(IEnumMediaTypes** out) {
    if (!out) return E_POINTER;
    *out = new MediaTypeEnum(owner_->OutputTypes(this));
    return S_OK;
}

Push OutputPin::Deliver(SamplePtr s) {
    com::Ptr<IPin> peer = Peer();
    if (!peer) return Push::Taken;
    Pin* in = Pin::FromIPin(peer.get());
    if (!in || in->Direction() != PINDIR_INPUT) {
        // Connections are made between this framework's own pins only.
        owner_->ReportError(E_UNEXPECTED);
        return Push::Failed;
    }
    return static_cast<InputPin*>(in)->Deliver(std::move(s));
}

Push OutputPin::DeliverPackets(std::vector<ff::Packet>& packets, AVRational timeBase) {
    for (auto& p : packets) {
        auto out = std::make_unique<Sample>();
        out->start = ff::ToRefTime(p->pts, timeBase);
        // A packet lasts at least one unit, so the position always moves on.
        out->stop = ff::ToRefTime(p->pts + std::max<std::int64_t>(1, p->duration), timeBase);
        if (p->flags & AV_PKT_FLAG_KEY) out->flags |= Sample::kSyncPoint;
        p->time_base = timeBase;
        out->packet = std::move(p);
        if (const Push p = Deliver(std::move(out)); p != Push::Taken) return p;
    }
    return Push::Taken;
}

// Disconnect clears one side only, so both pins are called, and the peer is fetched first because
// the first call forgets it. Both filters must be stopped, or their pins refuse.
void DisconnectPin(IPin* pin) {
    if (!pin) return;
    com::Ptr<IPin> peer;
    pin->ConnectedTo(peer.put());
    pin->Disconnect();
    if (peer) peer->Disconnect();
}

}  // namespace dshow
