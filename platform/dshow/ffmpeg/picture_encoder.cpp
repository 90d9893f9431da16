// One encoder context on a thread of its own.
#include "platform/dshow/ffmpeg/picture_encoder.h"

#include "platform/dshow/ffmpeg/packet_drain.h"

namespace dshow::ff {

// Encodes on one thread while the caller converts the next picture. A picture goes from idle_
// through TakePicture, Submit and queued_ to Run, which encodes it and returns it to idle_; its
// packets gather in ready_ until TakeReady. Flush comes after the last Submit, as it closes
// queued_.
SerialEncoder::SerialEncoder(CodecContext ctx, std::vector<AVFrame*> pool, AVRational timeBase)
    : ctx_(std::move(ctx)),
      timeBase_(timeBase),
      idle_(BoundedQueue<AVFrame*>::kUnbounded, BoundedQueue<AVFrame*>::kUnbounded),
      queued_(BoundedQueue<AVFrame*>::kUnbounded, BoundedQueue<AVFrame*>::kUnbounded) {
    for (AVFrame* p : pool) idle_.Push(p, 0);
    thread_ = std::thread([this] { Run(); });
}

SerialEncoder::~SerialEncoder() {
    queued_.Abort();
    idle_.Abort();
    if (thread_.joinable()) thread_.join();
}

void SerialEncoder::Run() {
    while (std::optional<AVFrame*> picture = queued_.Pop()) {
        std::vector<Packet> made;
        const HRESULT hr = SendAndDrain(ctx_.get(), *picture, timeBase_, &made);
        {
            std::lock_guard<std::mutex> l(lock_);
            for (auto& p : made) ready_.push_back(std::move(p));
            // The first failure is kept, and stored before idle_ is aborted, so a producer woken
            // by the abort finds it.
            if (FAILED(hr) && SUCCEEDED(status_)) status_ = hr;
        }
        // A failure frees the producer at once: it learns of it instead of a picture.
        if (FAILED(hr)) idle_.Abort();
        // Null is the drain request, not a picture of the pool: it ends the thread and is not
        // given back.
        if (!*picture) return;
        idle_.Push(*picture, 0);
    }
}

HRESULT SerialEncoder::Status() {
    std::lock_guard<std::mutex> l(lock_);
    return status_;
}

HRESULT SerialEncoder::TakePicture(AVFrame** picture) {
    std::optional<AVFrame*> free = idle_.Pop();
    // Asked after the wait, because the failure may have come during it.
    const HRESULT hr = Status();
    if (FAILED(hr)) return hr;
    if (!free) return E_ABORT;
    *picture = *free;
    return S_OK;
}

void SerialEncoder::Submit(AVFrame* picture) {
    queued_.Push(picture, 0);
}

HRESULT SerialEncoder::Flush() {
    // Queued behind the pictures already submitted, so the drain comes after them; once the thread
    // is joined the status is final.
    queued_.Push(nullptr, 0);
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
