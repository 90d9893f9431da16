// Samples and the bounded sample queue.
#include "platform/dshow/sample.h"

namespace dshow {

std::size_t Sample::Footprint() const {
    std::size_t n = sizeof(Sample) + bytes.capacity();
    if (packet) n += static_cast<std::size_t>(packet->size);
    if (frame)
        for (int i = 0; i < AV_NUM_DATA_POINTERS && frame->buf[i]; ++i) n += frame->buf[i]->size;
    return n;
}

SamplePtr MakeEndOfStream() {
    auto s = std::make_unique<Sample>();
    s->flags = Sample::kEndOfStream;
    return s;
}

SampleQueue::SampleQueue(std::size_t maxCount, std::size_t maxBytes)
    : maxCount_(maxCount ? maxCount : 1), maxBytes_(maxBytes) {}

bool SampleQueue::Push(SamplePtr s) {
    std::size_t size = s->Footprint();
    std::unique_lock<std::mutex> g(lock_);
    notFull_.wait(g, [&] {
        return closed_ || items_.empty() ||
               (items_.size() < maxCount_ && bytes_ + size <= maxBytes_);
    });
    if (closed_) return false;
    bytes_ += size;
    items_.push_back(std::move(s));
    notEmpty_.notify_one();
    return true;
}

SamplePtr SampleQueue::Pop() {
    std::unique_lock<std::mutex> g(lock_);
    notEmpty_.wait(g, [&] { return closed_ || !items_.empty(); });
    if (items_.empty()) return nullptr;
    SamplePtr s = std::move(items_.front());
    items_.pop_front();
    std::size_t size = s->Footprint();
    bytes_ = size > bytes_ ? 0 : bytes_ - size;
    notFull_.notify_all();
    return s;
}

void SampleQueue::Close() {
    std::lock_guard<std::mutex> g(lock_);
    closed_ = true;
    notFull_.notify_all();
    notEmpty_.notify_all();
}

void SampleQueue::Reset() {
    std::lock_guard<std::mutex> g(lock_);
    items_.clear();
    bytes_ = 0;
    closed_ = false;
}

bool SampleQueue::Closed() const {
    std::lock_guard<std::mutex> g(lock_);
    return closed_;
}
std::size_t SampleQueue::Count() const {
    std::lock_guard<std::mutex> g(lock_);
    return items_.size();
}
std::size_t SampleQueue::Bytes() const {
    std::lock_guard<std::mutex> g(lock_);
    return bytes_;
}

}  // namespace dshow
