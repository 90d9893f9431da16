// An RGB24 image that is made only when someone reads it. The colour converter filter
// hands on the picture its samples were made from; a compressor that encodes a YUV format
// takes that picture as it is, and the DIB rows are converted only for a reader of the
// bytes (the sample grabber's buffer or callback, the raw and RGB compressors), exactly
// as they would have been converted on the way.
//
// Threads: the picture is read-only once made, so samples on several threads may share
// it; the converter behind it is used by one of them at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/dshow/ffmpeg/av_holders.h"
#include "platform/dshow/ffmpeg/colour_converter.h"

namespace dshow::ff {

// One ColourConverter for every reader of the samples of one stream, whichever thread
// asks.
class SharedConverter {
  public:
    // `bands` as ColourConverter's `threads`.
    SharedConverter(int width, int height, int bands) : converter_(width, height, bands) {}
    std::size_t ImageSize() const { return converter_.ImageSize(); }
    HRESULT Convert(const AVFrame* src, std::uint8_t* dst, std::size_t dstSize) {
        std::lock_guard<std::mutex> g(lock_);
        return converter_.Convert(src, dst, dstSize);
    }

  private:
    std::mutex lock_;
    ColourConverter converter_;
};

class DeferredRgb {
  public:
    DeferredRgb(Frame picture, std::shared_ptr<SharedConverter> converter)
        : picture_(std::move(picture)), converter_(std::move(converter)) {}

    // The turned and deinterlaced picture, in its decoder's own format, size and range.
    const AVFrame* Picture() const { return picture_.get(); }
    std::size_t ImageSize() const { return converter_->ImageSize(); }
    // The DIB rows into `dst` (at least ImageSize() bytes); the converter's status.
    HRESULT MakeInto(std::uint8_t* dst, std::size_t dstSize) const {
        return converter_->Convert(picture_.get(), dst, dstSize);
    }

  private:
    Frame picture_;
    std::shared_ptr<SharedConverter> converter_;
};

}  // namespace dshow::ff
