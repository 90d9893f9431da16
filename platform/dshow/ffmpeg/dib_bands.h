// The video encoder's path for samples whose RGB24 rows were made (a grabber read them, or
// the compressor codes RGB): Windows DIB rows (bottom-up BGR24, rows padded to 4 bytes)
// padded to the encoded size by repeating the last column and row, and converted into
// the encoder's pixel format in bands of whole chroma rows, each with a scaler of its
// own, side by side on the encoder's pool.
//
// Threads: the video encoder's caller, one at a time; the bands run on the pool.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/dshow/ffmpeg/av_holders.h"
#include "platform/dshow/ffmpeg/band_pool.h"
#include "platform/dshow/ffmpeg/compressor_catalogue.h"

namespace dshow::ff {

class DibBands {
  public:
    // Rows of srcWidth x srcHeight into pictures of `format` at encWidth x encHeight, in
    // `bands` bands on `pool` (borrowed). AV_PIX_FMT_NONE: no conversion, padding only
    // (the raw path).
    static HRESULT Create(const CompressorEntry& entry, AVPixelFormat format, int srcWidth,
                          int srcHeight, int encWidth, int encHeight, int bands, BandPool* pool,
                          std::unique_ptr<DibBands>* out);

    // The rows padded to the encoded size: `dib` itself when the source is aligned, else
    // a buffer of this object's, valid until the next call.
    const uint8_t* Pad(const uint8_t* dib);
    // The encoded-size rows (from Pad) into the planes of `f`.
    HRESULT Convert(const uint8_t* rows, AVFrame* f);

  private:
    DibBands() = default;
    BandPool* pool_ = nullptr;
    int srcWidth_ = 0, srcHeight_ = 0, encWidth_ = 0, encHeight_ = 0;
    std::vector<Sws> bands_;  // one converter per band: each band is its own picture
    int rowsPerBand_ = 0;
    std::vector<uint8_t> padded_;  // the padded DIB when the source size is unaligned
    // The picture's top rows, which end the DIB block: libswscale reads whole SIMD blocks
    // past a row's end, so they are converted from a copy with spare bytes behind it.
    std::vector<uint8_t> topBand_;
};

}  // namespace dshow::ff
