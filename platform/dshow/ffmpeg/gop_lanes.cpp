// Key-frame intervals encoded side by side, one fresh encoder per interval.
#include "platform/dshow/ffmpeg/gop_lanes.h"

#include "platform/dshow/ffmpeg/guarded_thread.h"
#include "platform/dshow/ffmpeg/packet_drain.h"

namespace dshow::ff {

namespace {
constexpr std::size_t kAny = BoundedQueue<AVFrame*>::kUnbounded;
}  // namespace

// The queues need no limit of their own: the pool of pictures is the limit.
GopLanes::GopLanes(OpenFn open, int lanes, int gop, std::vector<AVFrame*> pool, AVRational timeBase)
    : open_(std::move(open)),
      gop_(gop < 1 ? 1 : gop),
      lanes_(lanes < 1 ? 1 : lanes),
      timeBase_(timeBase),
      idle_(kAny, kAny) {
    for (int i = 0; i < lanes_; ++i)
        queues_.push_back(std::make_unique<BoundedQueue<Item>>(kAny, kAny));
    for (AVFrame* p : pool) idle_.Push(p, 0);
}

HRESULT GopLanes::Start() {
    if (!threads_.empty()) return S_OK;
    threads_.reserve(static_cast<std::size_t>(lanes_));
    for (int i = 0; i < lanes_; ++i) {
        std::thread t;
        const HRESULT hr = StartThread(win32::log::Category::Encode, "a key-frame interval's lane",
                                       &t, [this, i] { Lane(i); });
        if (FAILED(hr)) {
            Fail(hr);  // the lanes already started end, and nothing more is encoded
            return hr;
        }
        threads_.push_back(std::move(t));
    }
    return S_OK;
}

void GopLanes::Fail(HRESULT hr) {
    {
        std::lock_guard<std::mutex> l(lock_);
        if (SUCCEEDED(status_)) status_ = hr;
    }
    // A failure frees the producer at once: it learns of it instead of a picture.
    idle_.Abort();
}

GopLanes::~GopLanes() {
    {
        std::lock_guard<std::mutex> l(lock_);
        // An engine dropped before its flush (a stopped run) has nothing more to write.
        if (SUCCEEDED(status_)) status_ = E_ABORT;
    }
    Stop(true);
}

// Closed queues let the lanes finish what they hold; aborted ones end them at once.
void GopLanes::Stop(bool abort) {
    for (auto& q : queues_) abort ? q->Abort() : q->Close();
    if (abort) idle_.Abort();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
}

HRESULT GopLanes::EncodeItem(const Item& item, CodecContext* ctx) {
    bool failed = false;
    {
        std::lock_guard<std::mutex> l(lock_);
        failed = FAILED(status_);
    }
    std::vector<Packet> made;
    HRESULT hr = S_OK;
    if (!failed) {
        if (item.picture && !*ctx) hr = open_(ctx);
        if (SUCCEEDED(hr) && *ctx) hr = SendAndDrain(ctx->get(), item.picture, timeBase_, &made);
    }
    ReleaseLent(item.picture, item.lent);
    if (!item.picture) ctx->reset();  // the next run starts with a fresh encoder
    {
        std::lock_guard<std::mutex> l(lock_);
        Run& run = runs_[item.run];
        for (auto& p : made) run.packets.push_back(std::move(p));
        if (!item.picture) run.done = true;
    }
    if (SUCCEEDED(hr) && item.picture) idle_.Push(item.picture, 0);
    return hr;
}

void GopLanes::Lane(int lane) {
    CodecContext ctx;
    while (std::optional<Item> item = queues_[lane]->Pop()) {
        const HRESULT hr = Guarded(win32::log::Category::Encode, "a key-frame interval's lane",
                                   [&] { return EncodeItem(*item, &ctx); });
        if (FAILED(hr)) {
            ReleaseLent(item->picture, item->lent);
            Fail(hr);
        }
    }
}

HRESULT GopLanes::TakePicture(AVFrame** picture) {
    std::optional<AVFrame*> free = idle_.Pop();
    {
        std::lock_guard<std::mutex> l(lock_);
        if (FAILED(status_)) return status_;
    }
    if (!free) return E_ABORT;
    *picture = *free;
    return S_OK;
}

void GopLanes::Submit(AVFrame* picture, bool lent) {
    const int64_t run = submitted_ / gop_;
    BoundedQueue<Item>& queue = QueueOf(run);
    queue.Push(Item{picture, run, lent}, 0);
    if (++submitted_ % gop_ == 0) queue.Push(Item{nullptr, run, false}, 0);
}

void GopLanes::GiveBack(AVFrame* picture) {
    ReleaseLent(picture, true);
    idle_.Push(picture, 0);
}

HRESULT GopLanes::Flush() {
    if (submitted_ % gop_ != 0) {
        const int64_t run = submitted_ / gop_;
        QueueOf(run).Push(Item{nullptr, run, false}, 0);
    }
    Stop(false);
    std::lock_guard<std::mutex> l(lock_);
    return status_;
}

HRESULT GopLanes::TakeReady(std::vector<Packet>* packets) {
    std::lock_guard<std::mutex> l(lock_);
    for (auto it = runs_.find(nextOut_); it != runs_.end() && it->second.done;
         it = runs_.find(nextOut_)) {
        for (auto& p : it->second.packets) packets->push_back(std::move(p));
        runs_.erase(it);
        ++nextOut_;
    }
    return status_;
}

}  // namespace dshow::ff
