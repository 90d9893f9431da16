// Decoded frames to bottom-up BGR24 DIB rows, in horizontal bands on a worker pool.
#include "platform/dshow/ffmpeg/colour_converter.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "platform/dshow/ffmpeg/band_pool.h"
#include "platform/dshow/ffmpeg/thread_budget.h"
#include "platform/win32/log.h"

namespace dshow::ff {

bool IsFullRange(const AVFrame* f) {
    switch (f->format) {
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUVJ444P:
        case AV_PIX_FMT_YUVJ440P:
        case AV_PIX_FMT_YUVJ411P:
            return true;
        default:
            return f->color_range == AVCOL_RANGE_JPEG;
    }
}

int SwsColourspace(AVColorSpace cs) {
    switch (cs) {
        case AVCOL_SPC_BT709:
            return SWS_CS_ITU709;
        case AVCOL_SPC_FCC:
            return SWS_CS_FCC;
        case AVCOL_SPC_SMPTE240M:
            return SWS_CS_SMPTE240M;
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL:
            return SWS_CS_BT2020;
        default:
            return SWS_CS_DEFAULT;  // BT.601, as for untagged video
    }
}

namespace {

// sws_getCachedContext frees the context it is handed when it cannot reuse it: the
// holder lets go of it for the call and takes what comes back, null on failure.
void Recache(Sws& s, int srcW, int srcH, AVPixelFormat srcFormat, int dstW, int dstH, int flags) {
    s.reset(sws_getCachedContext(s.release(), srcW, srcH, srcFormat, dstW, dstH, AV_PIX_FMT_BGR24,
                                 flags, nullptr, nullptr, nullptr));
}

}  // namespace

struct ColourConverter::Impl {
    int threads = 1;
    std::unique_ptr<BandPool> pool;
    std::vector<Sws> band;         // one per band, kept between frames
    std::vector<SwsRows> scratch;  // top-down rows, one per band
    Sws whole;                     // for frames that need scaling
};

ColourConverter::ColourConverter(int width, int height, int threads)
    : impl_(std::make_unique<Impl>()), width_(std::max(width, 0)), height_(std::max(height, 0)) {
    if (threads <= 0) threads = ThreadBudget::ForThisProcess().ConverterBands(height_);
    // A band narrower than a few dozen rows costs more in hand-over than it saves.
    threads = std::clamp(threads, 1, std::max(1, height_ / 32));
    impl_->threads = threads;
    impl_->band.resize(threads);
    impl_->scratch.resize(threads);
    // The pool starts its threads when a picture is first converted in bands.
    if (threads > 1) impl_->pool = std::make_unique<BandPool>(threads - 1, "the colour bands");
}

ColourConverter::~ColourConverter() = default;

int ColourConverter::Threads() const {
    return impl_->threads;
}

HRESULT ColourConverter::Convert(const AVFrame* src, std::uint8_t* dst, std::size_t dstSize) {
    if (!src || !dst) return E_POINTER;
    if (width_ == 0 || height_ == 0 || src->width <= 0 || src->height <= 0 || !src->data[0]) {
        return E_INVALIDARG;
    }
    if (dstSize < ImageSize()) return E_INVALIDARG;
    const auto fmt = static_cast<AVPixelFormat>(src->format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(fmt);
    if (!desc || (desc->flags & AV_PIX_FMT_FLAG_HWACCEL) || !sws_isSupportedInput(fmt)) {
        win32::log::Error(win32::log::Category::Convert, "pictures in %s cannot be converted",
                          desc ? desc->name : "an unknown pixel format");
        return E_FAIL;
    }
    const int stride = static_cast<int>(DibStride24(width_));
    const int cs = SwsColourspace(src->colorspace);
    const int range = IsFullRange(src) ? 1 : 0;
    auto details = [&](SwsContext* s) {
        sws_setColorspaceDetails(s, sws_getCoefficients(cs), range,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    };
    // Bottom-up rows: libswscale writes top-down rows into scratch (its fast paths do
    // not all honour a negative stride), and they are copied in reverse order; the copy
    // is cheap beside the conversion and runs on the band's own thread.
    // The bytes that pad a DIB row to 4 are zeros: libswscale never writes them, and
    // whatever memory held would otherwise end up in the file.
    const std::size_t pixels = static_cast<std::size_t>(width_) * 3;
    auto flipInto = [&](SwsRows& rows, int from, int y0, int h) {
        for (int y = 0; y < h; ++y) {
            std::uint8_t* row = dst + static_cast<std::size_t>(height_ - 1 - (y0 + y)) * stride;
            std::memcpy(row, rows.Row(from + y), pixels);
            std::memset(row + pixels, 0, stride - pixels);
        }
    };

    // libswscale's fast YUV->RGB path leaves the last pixel of an odd-width row
    // unwritten, and it is taken or not by the parity of the height, which would make
    // bands differ from the whole picture; odd sizes take the accurate path throughout.
    const int flags = SWS_BICUBIC | (((width_ | height_) & 1) ? SWS_ACCURATE_RND : 0);
    // An odd height makes libswscale's chroma rows fall at a phase that depends on the
    // height converted, so bands could not meet exactly: such frames go whole.
    const bool banded = impl_->threads > 1 && src->width == width_ && src->height == height_ &&
                        (height_ & 1) == 0 &&
                        !(desc->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM));
    if (!banded) {
        Recache(impl_->whole, src->width, src->height, fmt, width_, height_, flags);
        if (!impl_->whole) {
            win32::log::Error(win32::log::Category::Convert,
                              "no scaler from %s %dx%d to BGR24 %dx%d", desc->name, src->width,
                              src->height, width_, height_);
            return E_FAIL;
        }
        details(impl_->whole.get());
        SwsRows& rows = impl_->scratch[0];
        if (!rows.Reserve(stride, height_)) return E_OUTOFMEMORY;
        std::uint8_t* out[4] = {rows.data(), nullptr, nullptr, nullptr};
        int outStride[4] = {rows.stride(), 0, 0, 0};
        const int h =
            sws_scale(impl_->whole.get(), src->data, src->linesize, 0, src->height, out, outStride);
        if (h <= 0) {
            win32::log::Error(win32::log::Category::Convert, "converting a %s %dx%d picture failed",
                              desc->name, src->width, src->height);
            return E_FAIL;
        }
        flipInto(rows, 0, 0, height_);
        return S_OK;
    }

    // Band edges fall on rows where every chroma plane starts a row of its own.
    const int align = 1 << desc->log2_chroma_h;
    const int bands = impl_->threads;
    std::vector<int> edge(bands + 1);
    for (int b = 0; b <= bands; ++b) {
        edge[b] = std::min(height_, (height_ * b / bands) / align * align);
    }
    edge[bands] = height_;
    std::vector<HRESULT> result(bands, S_OK);
    // Each band converts a few rows beyond its edges and keeps only its own: libswscale's
    // vertical chroma filter then sees the same neighbours as for the whole picture, so
    // the bands meet without a seam.
    const int margin = std::max(8, 4 * align);
    auto job = [&](int b) {
        const int y0 = edge[b];
        const int h = edge[b + 1] - y0;
        if (h <= 0) return;
        const int sy0 = std::max(0, y0 - margin);
        const int sh = std::min(height_, edge[b + 1] + margin) - sy0;
        Sws& band = impl_->band[b];
        Recache(band, width_, sh, fmt, width_, sh, flags);
        if (!band) {
            result[b] = E_FAIL;
            return;
        }
        SwsContext* s = band.get();
        details(s);
        const std::uint8_t* in[4] = {};
        int inStride[4] = {};
        for (int p = 0; p < 4 && src->data[p]; ++p) {
            const int shift = (p == 1 || p == 2) ? desc->log2_chroma_h : 0;
            in[p] = src->data[p] + static_cast<std::ptrdiff_t>(sy0 >> shift) * src->linesize[p];
            inStride[p] = src->linesize[p];
        }
        SwsRows& rows = impl_->scratch[b];
        if (!rows.Reserve(stride, sh)) {
            result[b] = E_OUTOFMEMORY;
            return;
        }
        std::uint8_t* out[4] = {rows.data(), nullptr, nullptr, nullptr};
        int outStride[4] = {rows.stride(), 0, 0, 0};
        if (sws_scale(s, in, inStride, 0, sh, out, outStride) <= 0) {
            result[b] = E_FAIL;
            return;
        }
        flipInto(rows, y0 - sy0, y0, h);
    };
    if (const HRESULT ran = impl_->pool->Run(bands, job); FAILED(ran)) return ran;
    for (HRESULT hr : result) {
        if (FAILED(hr)) {
            win32::log::Error(win32::log::Category::Convert,
                              "converting a %s %dx%d picture in bands failed (0x%08X)", desc->name,
                              width_, height_, static_cast<unsigned>(hr));
            return hr;
        }
    }
    return S_OK;
}

}  // namespace dshow::ff
