// Key-frame intervals encoded side by side, one fresh encoder per interval.
#include "platform/dshow/ffmpeg/gop_lanes.h"

namespace dshow::ff {

GopLanes::GopLanes(OpenFn open, int lanes, int gop, std::vector<AVFrame*> pool, AVRational timeBase)
    : open_(std::move(open)), gop_(gop < 1 ? 1 : gop), timeBase_(timeBase) {
    if (lanes < 1) lanes = 1;
    queues_.resize(lanes);
    idle_.assign(pool.begin(), pool.end());
    for (int i = 0; i < lanes; ++i) threads_.emplace_back([this, i] { Lane(i); });
}

GopLanes::~GopLanes() {
    {
        std::lock_guard<std::mutex> l(lock_);
        stopping_ = true;
        // An engine dropped before its flush (a stopped run) has nothing more to write.
        if (SUCCEEDED(status_)) status_ = E_ABORT;
    }
    wake_.notify_all();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
}

HRESULT GopLanes::Drain(AVCodecContext* ctx, std::vector<Packet>* out) {
    for (;;) {
        Packet pkt = MakePacket();
        if (!pkt) return E_OUTOFMEMORY;
        const int ret = avcodec_receive_packet(ctx, pkt.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return S_OK;
        if (ret < 0) return HresultFromAverror(ret);
        pkt->time_base = timeBase_;
        out->push_back(std::move(pkt));
    }
}

void GopLanes::Lane(int lane) {
    CodecContext ctx;
    for (;;) {
        Item item{};
        bool failed = false;
        {
            std::unique_lock<std::mutex> l(lock_);
            wake_.wait(l, [&] { return stopping_ || !queues_[lane].empty(); });
            if (queues_[lane].empty()) return;  // stopping, and nothing left
            item = queues_[lane].front();
            queues_[lane].pop_front();
            failed = FAILED(status_);
        }
        std::vector<Packet> made;
        HRESULT hr = S_OK;
        if (!failed) {
            if (item.picture && !ctx) hr = open_(&ctx);
            if (SUCCEEDED(hr) && ctx) {
                const int ret = avcodec_send_frame(ctx.get(), item.picture);
                hr = ret < 0 && !(item.picture == nullptr && ret == AVERROR_EOF)
                         ? HresultFromAverror(ret)
                         : Drain(ctx.get(), &made);
            }
        }
        if (!item.picture) ctx.reset();  // the next run starts with a fresh encoder
        {
            std::lock_guard<std::mutex> l(lock_);
            Run& run = runs_[item.run];
            for (auto& p : made) run.packets.push_back(std::move(p));
            if (FAILED(hr) && SUCCEEDED(status_)) status_ = hr;
            if (item.picture)
                idle_.push_back(item.picture);
            else
                run.done = true;
        }
        wake_.notify_all();
    }
}

HRESULT GopLanes::TakePicture(AVFrame** picture) {
    std::unique_lock<std::mutex> l(lock_);
    wake_.wait(l, [&] { return !idle_.empty() || FAILED(status_); });
    if (FAILED(status_)) return status_;
    *picture = idle_.front();
    idle_.pop_front();
    return S_OK;
}

void GopLanes::Submit(AVFrame* picture) {
    {
        std::lock_guard<std::mutex> l(lock_);
        const int64_t run = submitted_ / gop_;
        auto& queue = queues_[run % static_cast<int64_t>(queues_.size())];
        queue.push_back(Item{picture, run});
        if (++submitted_ % gop_ == 0) queue.push_back(Item{nullptr, run});
    }
    wake_.notify_all();
}

HRESULT GopLanes::Flush() {
    {
        std::lock_guard<std::mutex> l(lock_);
        if (submitted_ % gop_ != 0) {
            const int64_t run = submitted_ / gop_;
            queues_[run % static_cast<int64_t>(queues_.size())].push_back(Item{nullptr, run});
        }
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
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
