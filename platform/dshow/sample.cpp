// Samples and their queue.
#include "platform/dshow/sample.h"

#include "platform/dshow/ffmpeg/deferred_rgb.h"

namespace dshow {

std::size_t Sample::Footprint() const {
    // Capacity, not size, since the spare room of the vector is held in memory too.
    std::size_t n = sizeof(Sample) + bytes.capacity();
    if (packet) n += static_cast<std::size_t>(packet->size);
    if (frame)
        for (int i = 0; i < AV_NUM_DATA_POINTERS && frame->buf[i]; ++i) n += frame->buf[i]->size;
    // Samples that share one deferred picture each count its buffers in full, so queued repeats
    // reach a byte limit before that much memory is really held.
    if (deferred)
        for (int i = 0; i < AV_NUM_DATA_POINTERS && deferred->Picture()->buf[i]; ++i)
            n += deferred->Picture()->buf[i]->size;
    return n;
}

HRESULT Sample::MakeBytes() {
    if (!deferred) return S_OK;
    bytes.resize(deferred->ImageSize());
    const HRESULT hr = deferred->MakeInto(bytes.data(), bytes.size());
    // The resized bytes may be unwritten or half written here, so they are emptied; `deferred`
    // stays set and a later call tries again.
    if (FAILED(hr)) {
        bytes.clear();
        return hr;
    }
    deferred.reset();
    return S_OK;
}

SamplePtr MakeEndOfStream() {
    auto s = std::make_unique<Sample>();
    s->flags = Sample::kEndOfStream;
    return s;
}

bool PushSample(SampleQueue& queue, SamplePtr s) {
    // Measured before the move, which leaves `s` null; `s` itself must not be null.
    const std::size_t bytes = s->Footprint();
    return queue.Push(std::move(s), bytes);
}

SamplePtr PopSample(SampleQueue& queue) {
    std::optional<SamplePtr> s = queue.Pop();
    return s ? std::move(*s) : nullptr;
}

}  // namespace dshow
