// How the video encoder fills the pictures it hands its encoding threads (the picture
// path): a decoder's picture lent as it is where its format, range and size are the
// encoder's; copied into a picture laid out as the encoder lays out its own, where the
// encoder would otherwise copy it on the thread that sets its pace; otherwise converted
// (in bands on the encoder's pool where only range or layout change) and padded to the
// encoded size by repeating its last column and row.
//
// Threads: the video encoder's caller, one at a time; the bands run on the pool.
#pragma once

#include <memory>
#include <vector>

#include "platform/dshow/ffmpeg/av_holders.h"
#include "platform/dshow/ffmpeg/band_pool.h"

namespace dshow::ff {

class PictureFill {
  public:
    // For an encoder opened as `c` (its pixel format, range and encoded size) of sources of
    // srcWidth x srcHeight. `inPlace`: fill pictures laid out as the encoder's own, where
    // its size allows. `pool` (borrowed) runs the banded conversions.
    static HRESULT Create(const AVCodecContext* c, int srcWidth, int srcHeight, bool inPlace,
                          BandPool* pool, std::unique_ptr<PictureFill>* out);
    ~PictureFill();
    PictureFill(const PictureFill&) = delete;
    PictureFill& operator=(const PictureFill&) = delete;

    // Whether Fill takes `picture`: the encoder codes 8-bit planar YUV or packed RGB and
    // libswscale reads the picture's format.
    bool Takes(const AVFrame* picture) const;
    // Writable planes for a picture of the encoded size in `f`: an in-place buffer where
    // the encoder takes them (*lent: they are not f's to keep), else f's own.
    HRESULT Buffer(AVFrame* f, bool* lent);
    // `src` as the encoder takes it, in `f` (*lent as for Buffer). Logs why it fails.
    HRESULT Fill(const AVFrame* src, AVFrame* f, bool* lent);

    AVPixelFormat Format() const { return pixFmt_; }
    // Whether the encoder codes 8-bit planar YUV (lent, copied or converted plane by plane)
    // or packed RGB (converted from the picture in one step, not through RGB24 rows).
    bool Yuv() const { return yuv_; }
    bool PackedRgb() const { return packedRgb_; }

  private:
    PictureFill() = default;
    HRESULT Convert(const AVFrame* src, AVFrame* f);
    HRESULT TakeInPlace(AVFrame* f);

    BandPool* pool_ = nullptr;
    int srcWidth_ = 0, srcHeight_ = 0, encWidth_ = 0, encHeight_ = 0;
    AVPixelFormat pixFmt_ = AV_PIX_FMT_NONE;
    bool yuv_ = false;
    bool packedRgb_ = false;
    bool fullRange_ = false;
    // Pictures laid out as libavcodec's MPEG-family encoders lay out their own, which
    // they encode in place instead of first copying them on their own thread (the one
    // that sets the pace): the copy is made on the caller's thread. Null where the
    // encoder would copy anyway (a size of part macroblocks).
    BufferPool inPlacePool_;
    int inPlaceLinesize_[4] = {};
    size_t inPlaceOffset_[4] = {};
    Sws whole_;               // for pictures that differ in more than range or layout
    std::vector<Sws> bands_;  // the same conversion band by band, where it may be
};

}  // namespace dshow::ff
