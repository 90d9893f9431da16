// A decoded picture as the encoder takes it.
#include "platform/dshow/ffmpeg/picture_fill.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstring>

#include "platform/dshow/ffmpeg/colour_converter.h"  // IsFullRange, SwsColourspace
#include "platform/win32/log.h"

namespace dshow::ff {
namespace {

using win32::log::Category;

constexpr int kBandRows = 16;  // band height: a multiple of every chroma subsampling

int RoundUp(int v, int a) {
    return (v + a - 1) / a * a;
}

// Own, writable buffers of the given format and size in `f`, a picture of the pool that
// may still lend a decoder's planes from an earlier frame.
HRESULT OwnBuffer(AVFrame* f, AVPixelFormat format, int w, int h) {
    if (f->buf[0] && f->format == format && f->width == w && f->height == h)
        return av_frame_make_writable(f) < 0 ? E_OUTOFMEMORY : S_OK;
    av_frame_unref(f);
    f->format = format;
    f->width = w;
    f->height = h;
    return av_frame_get_buffer(f, 0) < 0 ? E_OUTOFMEMORY : S_OK;
}

// `src`'s planes lent to `f`, and nothing else of it: the decoder's picture type, flags
// and side data are not the encoder's to act on (a picture type of I forces a key frame).
HRESULT LendPlanes(const AVFrame* src, AVFrame* f) {
    av_frame_unref(f);
    f->format = src->format;
    f->width = src->width;
    f->height = src->height;
    for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
        f->data[i] = src->data[i];
        f->linesize[i] = src->linesize[i];
        if (!src->buf[i]) continue;
        f->buf[i] = av_buffer_ref(src->buf[i]);
        if (!f->buf[i]) {
            av_frame_unref(f);
            return E_OUTOFMEMORY;
        }
    }
    f->extended_data = f->data;
    return S_OK;
}

// Repeats the last column and row of the w x h picture at the top left of `f` up to
// f's size, plane by plane: 8-bit planar formats, or one plane of packed pixels.
void ReplicateEdges(AVFrame* f, int w, int h) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    const bool packed = !(desc->flags & AV_PIX_FMT_FLAG_PLANAR);
    const int pixel = packed ? av_get_padded_bits_per_pixel(desc) / 8 : 1;
    for (int p = 0; p < 4 && f->data[p]; ++p) {
        const bool chroma = p == 1 || p == 2;
        const int sw = chroma ? AV_CEIL_RSHIFT(w, desc->log2_chroma_w) : w;
        const int sh = chroma ? AV_CEIL_RSHIFT(h, desc->log2_chroma_h) : h;
        const int dw = chroma ? AV_CEIL_RSHIFT(f->width, desc->log2_chroma_w) : f->width;
        const int dh = chroma ? AV_CEIL_RSHIFT(f->height, desc->log2_chroma_h) : f->height;
        auto row = [&](int y) { return f->data[p] + static_cast<ptrdiff_t>(y) * f->linesize[p]; };
        for (int y = 0; y < sh && dw > sw; ++y) {
            uint8_t* last = row(y) + static_cast<ptrdiff_t>(sw - 1) * pixel;
            if (pixel == 1) {
                std::memset(last + 1, *last, dw - sw);
            } else {
                for (int x = 1; x <= dw - sw; ++x) std::memcpy(last + x * pixel, last, pixel);
            }
        }
        for (int y = sh; y < dh; ++y)
            std::memcpy(row(y), row(sh - 1), static_cast<size_t>(dw) * pixel);
    }
}

}  // namespace

PictureFill::~PictureFill() = default;

HRESULT PictureFill::Create(const AVCodecContext* c, int srcWidth, int srcHeight, bool inPlace,
                            BandPool* pool, std::unique_ptr<PictureFill>* out) {
    std::unique_ptr<PictureFill> fill(new PictureFill());
    PictureFill& p = *fill;
    p.pool_ = pool;
    p.srcWidth_ = srcWidth;
    p.srcHeight_ = srcHeight;
    p.encWidth_ = c->width;
    p.encHeight_ = c->height;
    p.pixFmt_ = c->pix_fmt;
    if (const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(c->pix_fmt)) {
        p.yuv_ = !(d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) &&
                 (d->flags & AV_PIX_FMT_FLAG_PLANAR) && d->nb_components == 3 &&
                 d->comp[0].depth == 8;
        p.packedRgb_ = (d->flags & AV_PIX_FMT_FLAG_RGB) &&
                       !(d->flags & (AV_PIX_FMT_FLAG_PLANAR | AV_PIX_FMT_FLAG_PAL |
                                     AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_ALPHA)) &&
                       d->nb_components == 3 && sws_isSupportedOutput(c->pix_fmt);
    }
    p.fullRange_ = c->color_range == AVCOL_RANGE_JPEG || c->pix_fmt == AV_PIX_FMT_YUVJ420P ||
                   c->pix_fmt == AV_PIX_FMT_YUVJ422P || c->pix_fmt == AV_PIX_FMT_YUVJ444P;
    // In place only where the encoder takes a picture as it is: rows as long as those of
    // its own pictures, which carry 16 pixels of edge on every side, of a size of whole
    // macroblocks; each plane starts on a 64-byte boundary, with a spare row for SIMD
    // reads past the last one.
    constexpr int kEdge = 16, kAlign = 64;
    if (inPlace && srcWidth == c->width && srcHeight == c->height &&
        !((c->width | c->height) & 15)) {
        Frame probe = MakeFrame();
        if (!probe) return E_OUTOFMEMORY;
        probe->format = c->pix_fmt;
        probe->width = c->width + 2 * kEdge;
        probe->height = c->height + 2 * kEdge;
        ptrdiff_t linesizes[4] = {};
        size_t sizes[4] = {};
        if (avcodec_default_get_buffer2(const_cast<AVCodecContext*>(c), probe.get(), 0) >= 0) {
            for (int i = 0; i < 4; ++i) linesizes[i] = probe->linesize[i];
            if (av_image_fill_plane_sizes(sizes, c->pix_fmt, c->height + 1, linesizes) >= 0) {
                size_t total = 0;
                for (int i = 0; i < 4; ++i) {
                    p.inPlaceLinesize_[i] = probe->linesize[i];
                    p.inPlaceOffset_[i] = total;
                    total += static_cast<size_t>(RoundUp(static_cast<int>(sizes[i]), kAlign));
                }
                p.inPlacePool_.reset(av_buffer_pool_init(total, av_buffer_alloc));
                if (!p.inPlacePool_) return E_OUTOFMEMORY;
            }
        }
    }
    *out = std::move(fill);
    return S_OK;
}

bool PictureFill::Takes(const AVFrame* p) const {
    if (!(yuv_ || packedRgb_) || !p || p->width <= 0 || p->height <= 0 || !p->data[0]) return false;
    const auto fmt = static_cast<AVPixelFormat>(p->format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(fmt);
    return desc && !(desc->flags & AV_PIX_FMT_FLAG_HWACCEL) && sws_isSupportedInput(fmt);
}

// A buffer of the in-place pool in `f`, laid out as the encoder lays out its own pictures.
HRESULT PictureFill::TakeInPlace(AVFrame* f) {
    av_frame_unref(f);
    f->buf[0] = av_buffer_pool_get(inPlacePool_.get());
    if (!f->buf[0]) return E_OUTOFMEMORY;
    f->format = pixFmt_;
    f->width = encWidth_;
    f->height = encHeight_;
    for (int i = 0; i < 4 && inPlaceLinesize_[i] > 0; ++i) {
        f->data[i] = f->buf[0]->data + inPlaceOffset_[i];
        f->linesize[i] = inPlaceLinesize_[i];
    }
    f->extended_data = f->data;
    return S_OK;
}

HRESULT PictureFill::Buffer(AVFrame* f, bool* lent) {
    *lent = inPlacePool_ != nullptr;
    return *lent ? TakeInPlace(f) : OwnBuffer(f, pixFmt_, encWidth_, encHeight_);
}

HRESULT PictureFill::Fill(const AVFrame* src, AVFrame* f, bool* lent) {
    const auto fmt = static_cast<AVPixelFormat>(src->format);
    const bool sameFormat = fmt == pixFmt_ && IsFullRange(src) == fullRange_;
    const bool sameSize = src->width == srcWidth_ && src->height == srcHeight_;
    const bool padded = encWidth_ != srcWidth_ || encHeight_ != srcHeight_;
    if (sameFormat && sameSize && !padded && src->buf[0] && !inPlacePool_) {
        *lent = true;
        return LendPlanes(src, f);
    }
    if (const HRESULT hr = Buffer(f, lent); FAILED(hr)) return hr;
    if (sameFormat && sameSize) {
        av_image_copy(f->data, f->linesize, const_cast<const uint8_t**>(src->data), src->linesize,
                      fmt, srcWidth_, srcHeight_);
    } else if (const HRESULT hr = Convert(src, f); FAILED(hr)) {
        return hr;
    }
    if (padded) ReplicateEdges(f, srcWidth_, srcHeight_);
    return S_OK;
}

// Converts src into f with libswscale. Where only the range or the layout changes, not the
// sampling (the same size and chroma subsampling, both planar YUV, an even height), no
// output row depends on another input row than its own: bands of rows then convert side
// by side on the pool, each with a scaler of its own, exactly as the whole picture would.
HRESULT PictureFill::Convert(const AVFrame* src, AVFrame* f) {
    const auto fmt = static_cast<AVPixelFormat>(src->format);
    const char* from = av_get_pix_fmt_name(fmt) ? av_get_pix_fmt_name(fmt) : "?";
    const char* to = av_get_pix_fmt_name(pixFmt_) ? av_get_pix_fmt_name(pixFmt_) : "?";
    const int flags = SWS_BICUBIC | (((srcWidth_ | srcHeight_) & 1) ? SWS_ACCURATE_RND : 0);
    // The matrix stays the source's; only the range is the encoder's. RGB takes the
    // source's matrix and range as the RGB24 rows do, full range out.
    const int* matrix = sws_getCoefficients(SwsColourspace(src->colorspace));
    auto details = [&](SwsContext* c) {
        sws_setColorspaceDetails(c, matrix, IsFullRange(src) ? 1 : 0,
                                 packedRgb_ ? sws_getCoefficients(SWS_CS_DEFAULT) : matrix,
                                 packedRgb_ || fullRange_ ? 1 : 0, 0, 1 << 16, 1 << 16);
    };
    const AVPixFmtDescriptor* in = av_pix_fmt_desc_get(fmt);
    const AVPixFmtDescriptor* out = av_pix_fmt_desc_get(pixFmt_);
    const int h = srcHeight_;
    const int bands = std::min(pool_->Workers() + 1, h / kBandRows);
    const bool banded = bands > 1 && yuv_ && src->width == srcWidth_ && src->height == h &&
                        !(h & 1) && in && (in->flags & AV_PIX_FMT_FLAG_PLANAR) &&
                        !(in->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) &&
                        in->log2_chroma_w == out->log2_chroma_w &&
                        in->log2_chroma_h == out->log2_chroma_h;
    if (!banded) {
        whole_.reset(sws_getCachedContext(whole_.release(), src->width, src->height, fmt, srcWidth_,
                                          h, pixFmt_, flags, nullptr, nullptr, nullptr));
        if (!whole_) {
            win32::log::Error(Category::Convert, "no scaler from %s %dx%d to %s %dx%d", from,
                              src->width, src->height, to, srcWidth_, h);
            return E_FAIL;
        }
        details(whole_.get());
        if (sws_scale(whole_.get(), src->data, src->linesize, 0, src->height, f->data,
                      f->linesize) <= 0) {
            win32::log::Error(Category::Convert, "converting a %s %dx%d picture to %s failed", from,
                              src->width, src->height, to);
            return E_FAIL;
        }
        return S_OK;
    }
    bands_.resize(static_cast<size_t>(bands));
    const int rowsPerBand = RoundUp((h + bands - 1) / bands, kBandRows);
    std::vector<HRESULT> result(static_cast<size_t>(bands), S_OK);
    const HRESULT ran = pool_->Run(bands, [&](int b) {
        const int y0 = b * rowsPerBand;
        const int rows = std::min(rowsPerBand, h - y0);
        if (rows <= 0) return;
        Sws& band = bands_[static_cast<size_t>(b)];
        band.reset(sws_getCachedContext(band.release(), srcWidth_, rows, fmt, srcWidth_, rows,
                                        pixFmt_, flags, nullptr, nullptr, nullptr));
        if (!band) {
            result[static_cast<size_t>(b)] = E_FAIL;
            return;
        }
        details(band.get());
        const uint8_t* inPlanes[4] = {};
        uint8_t* outPlanes[4] = {};
        for (int p = 0; p < 4; ++p) {
            const int shift = (p == 1 || p == 2) ? in->log2_chroma_h : 0;
            if (src->data[p])
                inPlanes[p] = src->data[p] + static_cast<ptrdiff_t>(y0 >> shift) * src->linesize[p];
            if (f->data[p])
                outPlanes[p] = f->data[p] + static_cast<ptrdiff_t>(y0 >> shift) * f->linesize[p];
        }
        if (sws_scale(band.get(), inPlanes, src->linesize, 0, rows, outPlanes, f->linesize) <= 0)
            result[static_cast<size_t>(b)] = E_FAIL;
    });
    if (FAILED(ran)) return ran;
    for (const HRESULT hr : result) {
        if (FAILED(hr)) {
            win32::log::Error(Category::Convert,
                              "converting a %s %dx%d picture to %s in %d bands failed", from,
                              srcWidth_, h, to, bands);
            return hr;
        }
    }
    return S_OK;
}

}  // namespace dshow::ff
