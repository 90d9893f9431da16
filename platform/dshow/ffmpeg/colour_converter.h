// The colour converter's engine: decoded frames of any pixel format and size become
// MEDIASUBTYPE_RGB24 images, that is Windows DIB rows: bytes B,G,R per pixel, rows
// bottom-up (the first row in memory is the bottom of the picture), each row padded to
// a multiple of 4 bytes.
//
// The frame is cut into horizontal bands converted at the same time on a small pool of
// worker threads owned by the converter, started when a frame is first converted in
// bands; Convert returns when every band is done. One thread at a time calls Convert
// (the converter filter's streaming thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/dshow/ffmpeg/av_holders.h"
#include "platform/win32/types.h"

namespace dshow::ff {

// Bytes per DIB row of a 24-bit image `width` pixels wide.
constexpr std::size_t DibStride24(int width) {
    return (static_cast<std::size_t>(width) * 3 + 3) & ~static_cast<std::size_t>(3);
}
// Bytes of a whole 24-bit DIB (biSizeImage).
constexpr std::size_t DibImageSize24(int width, int height) {
    return DibStride24(width) * static_cast<std::size_t>(height);
}

// libswscale's colourspace for a frame's tagged matrix (BT.601 when untagged).
int SwsColourspace(AVColorSpace cs);
// Whether a frame's samples span the full 0-255 range (JPEG levels) rather than video levels.
bool IsFullRange(const AVFrame* f);

class ColourConverter {
  public:
    // Output of `width` x `height` pixels (the stream's size; odd sizes are fine).
    // `threads`: the bands (the run's budget's); 0 chooses by the process's cores (at most
    // 8); 1 converts on the caller's thread.
    ColourConverter(int width, int height, int threads = 0);
    ~ColourConverter();
    ColourConverter(const ColourConverter&) = delete;
    ColourConverter& operator=(const ColourConverter&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    std::size_t ImageSize() const { return DibImageSize24(width_, height_); }

    // Converts `src` into `dst` (at least ImageSize() bytes, owned by the caller).
    // A frame of another size is scaled to the output size. The source's colour matrix
    // (BT.601 / BT.709) and range (limited / full) are honoured.
    // E_POINTER / E_INVALIDARG for a missing or too small buffer or an empty frame,
    // E_FAIL for a pixel format libswscale cannot read, E_OUTOFMEMORY when memory or the
    // pool's threads cannot be had.
    HRESULT Convert(const AVFrame* src, std::uint8_t* dst, std::size_t dstSize);

    int Threads() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int width_;
    int height_;
};

}  // namespace dshow::ff
