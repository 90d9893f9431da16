// One encoder context on a thread of its own, or on the caller's.
#include "platform/dshow/ffmpeg/picture_encoder.h"

#include "platform/dshow/ffmpeg/guarded_thread.h"
#include "platform/dshow/ffmpeg/packet_drain.h"

namespace dshow::ff {

using win32::log::Category;

void ReleaseLent(AVFrame* picture, bool lent) {
    // The encoder holds references of its own to what it still needs.
    if (picture && lent) av_frame_unref(picture);
}

SerialEncoder::SerialEncoder(CodecContext ctx, std::vector<AVFrame*> pool, AVRational timeBase,
                             bool ownThread)
    : ctx_(std::move(ctx)),
      timeBase_(timeBase),
      ownThread_(ownThread),
      idle_(BoundedQueue<AVFrame*>::kUnbounded, BoundedQueue<AVFrame*>::kUnbounded),
      queued_(BoundedQueue<Item>::kUnbounded, BoundedQueue<Item>::kUnbounded) {
    for (AVFrame* p : pool) idle_.Push(p, 0);
}

SerialEncoder::~SerialEncoder() {
    queued_.Abort();
    idle_.Abort();
    if (thread_.joinable()) thread_.join();
}

HRESULT SerialEncoder::Start() {
    if (!ownThread_ || thread_.joinable()) return S_OK;
    return StartThread(Category::Encode, "the encoder's picture thread", &thread_,
                       [this] { Run(); });
}

bool SerialEncoder::Encode(const Item& item) {
    AVFrame* picture = item.picture;
    // An encoder that has failed once is not fed again: libavcodec's state after a failure
    // (a picture it could not allocate) is not one it can go on from, and some of its
    // encoders then stop the process on an assertion of their own.
    if (FAILED(Status())) {
        ReleaseLent(picture, item.lent);
        return picture != nullptr;
    }
    const HRESULT hr = Guarded(Category::Encode, "the encoder's picture thread", [&] {
        std::vector<Packet> made;
        const HRESULT encoded = SendAndDrain(ctx_.get(), picture, timeBase_, &made);
        ReleaseLent(picture, item.lent);
        {
            std::lock_guard<std::mutex> l(lock_);
            for (auto& p : made) ready_.push_back(std::move(p));
        }
        if (SUCCEEDED(encoded) && picture) idle_.Push(picture, 0);
        return encoded;
    });
    if (FAILED(hr)) {
        ReleaseLent(picture, item.lent);
        {
            std::lock_guard<std::mutex> l(lock_);
            if (SUCCEEDED(status_)) status_ = hr;
        }
        // The producer learns of the failure instead of a picture, at once.
        idle_.Abort();
    }
    return picture != nullptr;
}

void SerialEncoder::Run() {
    while (std::optional<Item> item = queued_.Pop())
        if (!Encode(*item)) return;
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

void SerialEncoder::Submit(AVFrame* picture, bool lent) {
    if (!ownThread_) {
        Encode(Item{picture, lent});
        return;
    }
    queued_.Push(Item{picture, lent}, 0);
}

void SerialEncoder::GiveBack(AVFrame* picture) {
    ReleaseLent(picture, true);
    idle_.Push(picture, 0);
}

HRESULT SerialEncoder::Flush() {
    if (!ownThread_) {
        Encode(Item{nullptr, false});
        return Status();
    }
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
