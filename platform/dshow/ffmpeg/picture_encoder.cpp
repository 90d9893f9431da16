// One encoder context on a thread of its own.
#include "platform/dshow/ffmpeg/picture_encoder.h"

#include "platform/dshow/ffmpeg/packet_drain.h"

namespace dshow::ff {

void ReleaseLent(AVFrame* picture, bool lent) {
    // The encoder holds references of its own to what it still needs.
    if (picture && lent) av_frame_unref(picture);
}

SerialEncoder::SerialEncoder(CodecContext ctx, std::vector<AVFrame*> pool, AVRational timeBase)
    : ctx_(std::move(ctx)),
      timeBase_(timeBase),
      idle_(BoundedQueue<AVFrame*>::kUnbounded, BoundedQueue<AVFrame*>::kUnbounded),
      queued_(BoundedQueue<Item>::kUnbounded, BoundedQueue<Item>::kUnbounded) {
    for (AVFrame* p : pool) idle_.Push(p, 0);
    thread_ = std::thread([this] { Run(); });
}

SerialEncoder::~SerialEncoder() {
    queued_.Abort();
    idle_.Abort();
    if (thread_.joinable()) thread_.join();
}

void SerialEncoder::Run() {
    while (std::optional<Item> item = queued_.Pop()) {
        AVFrame* picture = item->picture;
        std::vector<Packet> made;
        const HRESULT hr = SendAndDrain(ctx_.get(), picture, timeBase_, &made);
        ReleaseLent(picture, item->lent);
        {
            std::lock_guard<std::mutex> l(lock_);
            for (auto& p : made) ready_.push_back(std::move(p));
            if (FAILED(hr) && SUCCEEDED(status_)) status_ = hr;
        }
        // A failure frees the producer at once: it learns of it instead of a picture.
        if (FAILED(hr)) idle_.Abort();
        if (!picture) return;
        idle_.Push(picture, 0);
    }
}

HRESULT SerialEncoder::Status() {
    std::lock_guard<std::mutex> l(lock_);
    return status_;
}

HRESULT SerialEncoder::TakePicture(AVFrame** picture) {
    std::optional<AVFrame*> free = idle_.Pop();
    const HRESULT hr = Status();
    if (FAILED(hr)) return hr;
    if (!free) return E_ABORT;
    *picture = *free;
    return S_OK;
}

void SerialEncoder::Submit(AVFrame* picture, bool lent) {
    queued_.Push(Item{picture, lent}, 0);
}

HRESULT SerialEncoder::Flush() {
    queued_.Push(Item{nullptr, false}, 0);
    queued_.Close();
    if (thread_.joinable()) thread_.join();
    return Status();
}

HRESULT SerialEncoder::TakeReady(std::vector<Packet>* packets) {
    std::lock_guard<std::mutex> l(lock_);
    for (auto& p : ready_) packets->push_back(std::move(p));
    ready_.clear();
    return status_;
}

}  // namespace dshow::ff
