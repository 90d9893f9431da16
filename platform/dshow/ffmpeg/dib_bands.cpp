// DIB rows into the encoder's pictures, band by band.
#include "platform/dshow/ffmpeg/dib_bands.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstring>

#include "platform/dshow/ffmpeg/colour_converter.h"  // DibStride24, DibImageSize24
#include "platform/win32/log.h"

namespace dshow::ff {
namespace {

constexpr int kBandRows = 16;  // band height: a multiple of every chroma subsampling

int RoundUp(int v, int a) {
    return (v + a - 1) / a * a;
}

}  // namespace

HRESULT DibBands::Create(const CompressorEntry& entry, AVPixelFormat format, int srcWidth,
                         int srcHeight, int encWidth, int encHeight, int bands, BandPool* pool,
                         std::unique_ptr<DibBands>* out) {
    std::unique_ptr<DibBands> d(new DibBands());
    d->pool_ = pool;
    d->srcWidth_ = srcWidth;
    d->srcHeight_ = srcHeight;
    d->encWidth_ = encWidth;
    d->encHeight_ = encHeight;
    const int w = encWidth, h = encHeight;
    bands = std::clamp(h / kBandRows, 1, std::max(1, bands));
    d->rowsPerBand_ = RoundUp((h + bands - 1) / bands, kBandRows);
    for (int b = 0; format != AV_PIX_FMT_NONE && b < bands; ++b) {
        const int y0 = b * d->rowsPerBand_;
        const int rows = std::min(d->rowsPerBand_, h - y0);
        if (rows <= 0) break;
        Sws s(sws_getContext(w, rows, AV_PIX_FMT_BGR24, w, rows, format, SWS_BILINEAR, nullptr,
                             nullptr, nullptr));
        if (!s) {
            win32::log::Error(win32::log::Category::Convert, "no scaler from BGR24 to %s at %dx%d",
                              av_get_pix_fmt_name(format) ? av_get_pix_fmt_name(format) : "?", w,
                              rows);
            return E_FAIL;
        }
        if (entry.codecId == AV_CODEC_ID_MJPEG) {
            // Source is full-range RGB; ask for full-range YUV to match yuvj.
            int* inv = nullptr;
            int* tbl = nullptr;
            int srcRange = 0, dstRange = 0, bri = 0, con = 0, sat = 0;
            if (sws_getColorspaceDetails(s.get(), &inv, &srcRange, &tbl, &dstRange, &bri, &con,
                                         &sat) >= 0)
                sws_setColorspaceDetails(s.get(), inv, 1, tbl, 1, bri, con, sat);
        }
        d->bands_.push_back(std::move(s));
    }
    // Both blocks end with spare bytes for libswscale's over-reads.
    if (w != srcWidth || h != srcHeight)
        d->padded_.resize(DibImageSize24(w, h) + kSwsAlign);
    else if (format != AV_PIX_FMT_NONE)
        d->topBand_.resize(static_cast<size_t>(d->rowsPerBand_) * DibStride24(w) + kSwsAlign);
    *out = std::move(d);
    return S_OK;
}

// Repeats the last column and the last row up to the aligned size. The DIB is bottom-up,
// so the extra rows are the first ones in memory.
const uint8_t* DibBands::Pad(const uint8_t* dib) {
    if (padded_.empty()) return dib;
    const int w = encWidth_, h = encHeight_;
    const size_t srcStride = DibStride24(srcWidth_), dstStride = DibStride24(w);
    const int extraRows = h - srcHeight_;
    for (int r = 0; r < h; ++r) {
        int from = std::max(0, r - extraRows);  // bottom-up row in the source
        const uint8_t* s = dib + static_cast<size_t>(from) * srcStride;
        uint8_t* d = padded_.data() + static_cast<size_t>(r) * dstStride;
        std::memcpy(d, s, static_cast<size_t>(srcWidth_) * 3);
        for (int x = srcWidth_; x < w; ++x) std::memcpy(d + x * 3, s + (srcWidth_ - 1) * 3, 3);
    }
    return padded_.data();
}

HRESULT DibBands::Convert(const uint8_t* src, AVFrame* f) {
    const int h = encHeight_;
    const int stride = static_cast<int>(DibStride24(encWidth_));
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    const int bands = static_cast<int>(bands_.size());
    const int rowsPerBand = rowsPerBand_;
    return pool_->Run(bands, [&](int b) {
        int y0 = b * rowsPerBand;
        int rows = std::min(rowsPerBand, h - y0);
        // Top-down row y of the picture is DIB row h-1-y: walk it with a negative stride.
        const uint8_t* srcTop = src + static_cast<size_t>(h - 1 - y0) * stride;
        if (y0 == 0 && !topBand_.empty()) {
            const size_t bytes = static_cast<size_t>(rows) * stride;
            std::memcpy(topBand_.data(), src + static_cast<size_t>(h - rows) * stride, bytes);
            srcTop = topBand_.data() + bytes - stride;
        }
        const uint8_t* srcPlanes[4] = {srcTop, nullptr, nullptr, nullptr};
        int srcStrides[4] = {-stride, 0, 0, 0};
        uint8_t* dst[4] = {};
        int dstStrides[4] = {};
        for (int p = 0; p < 4 && f->data[p]; ++p) {
            int shift = (p == 1 || p == 2) ? desc->log2_chroma_h : 0;
            dst[p] = f->data[p] + static_cast<ptrdiff_t>(y0 >> shift) * f->linesize[p];
            dstStrides[p] = f->linesize[p];
        }
        sws_scale(bands_[b].get(), srcPlanes, srcStrides, 0, rows, dst, dstStrides);
    });
}

}  // namespace dshow::ff
