// Video encoder engine: DIB rows in, libavcodec packets out.
#include "platform/dshow/ffmpeg/video_encoder.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/dshow/ffmpeg/band_pool.h"
#include "platform/dshow/ffmpeg/ffmpeg_log.h"
#include "platform/dshow/ffmpeg/gop_lanes.h"
#include "platform/dshow/ffmpeg/picture_encoder.h"
#include "platform/dshow/ffmpeg/thread_budget.h"
#include "platform/win32/log.h"

namespace dshow::ff {
namespace {

using win32::log::Category;

constexpr int kBandRows = 16;  // band height: a multiple of every chroma subsampling
// Bands of a range conversion: 8 took 7% more processor time than 4 and ran no faster.
constexpr int kMaxPictureBands = 4;
// Pictures in flight: one being filled while one is encoded. A third waiting between them
// gained nothing measurable and held one more of the decoder's pictures.
constexpr int kPictures = 2;
// What the pictures of side-by-side key-frame intervals may hold at most.
constexpr size_t kLaneBytes = 384u << 20;

int RoundUp(int v, int a) {
    return (v + a - 1) / a * a;
}

bool IsDvSize(int w, int h) {
    return w == 720 && (h == 576 || h == 480);
}

// libavcodec's MPEG-family encoders thread by slices of macroblock rows.
bool SliceThreaded(AVCodecID id) {
    return id == AV_CODEC_ID_MPEG4 || id == AV_CODEC_ID_MPEG1VIDEO ||
           id == AV_CODEC_ID_MPEG2VIDEO || id == AV_CODEC_ID_H263P || id == AV_CODEC_ID_MJPEG;
}

}  // namespace

AVRational FrameRateFromAvgTimePerFrame(int64_t avgTimePerFrame100ns) {
    if (avgTimePerFrame100ns <= 0) return AVRational{25, 1};
    static constexpr AVRational kUsual[] = {{24000, 1001}, {24, 1}, {25, 1},       {30000, 1001},
                                            {30, 1},       {50, 1}, {60000, 1001}, {60, 1}};
    for (AVRational r : kUsual) {
        // AvgTimePerFrame is a whole number of 100 ns units, so it is off by up to one.
        int64_t exact = av_rescale(10'000'000, r.den, r.num);
        if (std::llabs(exact - avgTimePerFrame100ns) <= 1) return r;
    }
    // Whole rates and their NTSC forms (250, 300, 1000, 120000/1001 fps): a frame time
    // in 100 ns cannot hold them exactly, the nearest ratio would miss them by a little.
    const double fps = 1e7 / static_cast<double>(avgTimePerFrame100ns);
    const struct {
        std::int64_t num, den;
    } candidates[] = {{std::llround(fps), 1}, {std::llround(fps * 1.001) * 1000, 1001}};
    for (const auto& c : candidates) {
        // Terms that fit 16 bits, as below.
        if (c.num <= 0 || c.num > 65535) continue;
        const int64_t exact = av_rescale(10'000'000, c.den, c.num);
        if (std::llabs(exact - avgTimePerFrame100ns) <= 1)
            return AVRational{static_cast<int>(c.num), static_cast<int>(c.den)};
    }
    // Terms that fit 16 bits: MPEG-4 Part 2 codes its time base in them.
    AVRational r = av_d2q(1e7 / static_cast<double>(avgTimePerFrame100ns), 65535);
    if (r.num <= 0 || r.den <= 0) return AVRational{25, 1};
    return r;
}

bool VideoEncoder::AcceptsFrameSize(const CompressorEntry& entry, int width, int height) {
    if (entry.kind != CompressorKind::Video || width <= 0 || height <= 0) return false;
    if (width > 16384 || height > 16384) return false;
    if (entry.video.sizePolicy == SizePolicy::FixedDv) return IsDvSize(width, height);
    // MPEG-4 Part 2 and its Microsoft variants code sizes in 13 bits.
    if ((entry.codecId == AV_CODEC_ID_MPEG4 || entry.codecId == AV_CODEC_ID_MSMPEG4V2 ||
         entry.codecId == AV_CODEC_ID_MSMPEG4V3) &&
        (width > 8190 || height > 8190))
        return false;
    // Cinepak and MJPEG headers hold 16-bit sizes, but the encoders stop far lower.
    if ((entry.codecId == AV_CODEC_ID_MJPEG || entry.codecId == AV_CODEC_ID_CINEPAK) &&
        (width > 8192 || height > 8192))
        return false;
    return true;
}

void VideoEncoder::EncodedFrameSize(const CompressorEntry& entry, int width, int height,
                                    int* encodedWidth, int* encodedHeight) {
    *encodedWidth = RoundUp(width, std::max(1, entry.video.alignWidth));
    *encodedHeight = RoundUp(height, std::max(1, entry.video.alignHeight));
}

namespace {

// A fresh encoder context for `entry` at the (padded) size w x h, opened.
// `slices` overrides the entry's slice count when not null. `*error` gets libavcodec's
// code when the open fails.
HRESULT OpenContextWith(const CompressorEntry& entry, AVRational frameRate, AVRational sar, int w,
                        int h, const char* slices, CodecContext* out, int* error) {
    const AVCodec* codec = avcodec_find_encoder_by_name(entry.encoderName);
    if (!codec) return REGDB_E_CLASSNOTREG;
    CodecContext ctx(avcodec_alloc_context3(codec));
    if (!ctx) return E_OUTOFMEMORY;
    AVCodecContext* c = ctx.get();
    c->width = w;
    c->height = h;
    c->time_base = av_inv_q(frameRate);
    c->framerate = frameRate;
    c->sample_aspect_ratio = sar;
    c->pix_fmt = entry.video.pixelFormat;
    if (entry.video.sizePolicy == SizePolicy::FixedDv)
        c->pix_fmt = (h == 480) ? AV_PIX_FMT_YUV411P : AV_PIX_FMT_YUV420P;
    if (entry.video.gopSize > 0) c->gop_size = entry.video.gopSize;
    if (entry.video.bitRate > 0) {
        double scale = static_cast<double>(w) * h / (1920.0 * 1080.0) * av_q2d(frameRate) / 25.0;
        int64_t rate = static_cast<int64_t>(static_cast<double>(entry.video.bitRate) * scale);
        c->bit_rate = std::max<int64_t>(rate, 400'000);
        c->rc_max_rate = 0;
    } else if (entry.video.quality > 0) {
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = FF_QP2LAMBDA * entry.video.quality;
    }
    if (entry.codecId == AV_CODEC_ID_MJPEG) {
        // Full-range input: the mjpeg encoder wants JPEG's own range.
        c->color_range = AVCOL_RANGE_JPEG;
    }
    c->thread_count = entry.video.threads;  // 0 = libavcodec picks one per core
    // libavcodec's own pick counts every core of the machine and one more, which a short
    // picture cannot cut into slices: as many as it has pairs of macroblock rows.
    if (c->thread_count == 0 && SliceThreaded(entry.codecId))
        c->thread_count = EncoderSliceThreads(UsableCores(), h);
    c->codec_tag = entry.fourcc;

    AVDictionary* raw = nullptr;
    if (entry.video.options && *entry.video.options)
        av_dict_parse_string(&raw, entry.video.options, "=", ":", 0);
    if (slices) av_dict_set(&raw, "slices", slices, 0);
    int ret = avcodec_open2(c, codec, &raw);
    av_dict_free(&raw);
    if (ret < 0) {
        *error = ret;
        return ret == AVERROR(ENOMEM) ? E_OUTOFMEMORY : E_FAIL;
    }
    *out = std::move(ctx);
    return S_OK;
}

HRESULT OpenContext(const CompressorEntry& entry, AVRational frameRate, AVRational sar, int w,
                    int h, CodecContext* out) {
    int error = 0;
    HRESULT hr = OpenContextWith(entry, frameRate, sar, w, h, nullptr, out, &error);
    // FFV1 cuts a picture into no more slices than it has rows and columns for: tiny
    // pictures take fewer.
    for (const char* fewer : {"4", "1"}) {
        if (hr != E_FAIL || entry.codecId != AV_CODEC_ID_FFV1) break;
        hr = OpenContextWith(entry, frameRate, sar, w, h, fewer, out, &error);
    }
    if (hr == REGDB_E_CLASSNOTREG)
        win32::log::Error(Category::Encode, "no encoder \"%s\" in this libavcodec",
                          entry.encoderName);
    else if (FAILED(hr))
        win32::log::Error(Category::Encode, "cannot open the %s encoder at %dx%d %s, %d/%d fps: %s",
                          entry.encoderName, w, h,
                          av_get_pix_fmt_name(entry.video.pixelFormat)
                              ? av_get_pix_fmt_name(entry.video.pixelFormat)
                              : "?",
                          frameRate.num, frameRate.den,
                          error ? ErrorText(error).c_str() : "out of memory");
    return hr;
}

}  // namespace

// Three paths: raw DIB rows go to the file as they are (no picture, no encoder); every
// other compressor converts each frame into a picture of its pool in bands, one per core
// (the band path), and hands it to a picture encoder: one context on a thread of its own
// a picture behind the conversion, or, for an encoder without threads of its own,
// several key-frame intervals side by side (the lane path).
class VideoEncoder::Impl {
  public:
    std::vector<Frame> pictures;              // the pool, reused round-robin
    std::unique_ptr<PictureEncoder> encoder;  // borrows the pool: declared after it
    std::unique_ptr<BandPool> pool;
    std::vector<Sws> bandSws;  // one converter per band: each band is its own picture
    int rowsPerBand = 0;
    std::vector<uint8_t> padded;  // the padded DIB when the source size is unaligned
    // The picture's top rows, which end the DIB block: libswscale reads whole SIMD blocks
    // past a row's end, so they are converted from a copy with spare bytes behind it.
    std::vector<uint8_t> topBand;
    int64_t lastIndex = INT64_MIN;
    bool flushed = false;
    // Pictures laid out as libavcodec's MPEG-family encoders lay out their own, which
    // they encode in place instead of first copying them on their own thread (the one
    // that sets the pace): the copy is made on the caller's thread. Null where the
    // encoder would copy anyway (a size of part macroblocks) or is not of that family.
    BufferPool inPlacePool;
    int inPlaceLinesize[4] = {};
    size_t inPlaceOffset[4] = {};
    // The picture path (EncodePicture): the encoder's format and range, and the scaler
    // for pictures that differ from them.
    AVPixelFormat pixFmt = AV_PIX_FMT_NONE;
    bool yuv = false;        // 8-bit planar YUV: lent, copied or converted plane by plane
    bool packedRgb = false;  // one plane of RGB pixels: converted from the picture at once
    bool fullRange = false;
    Sws pictureSws;
    std::vector<Sws> pictureBandSws;  // the same conversion band by band, where it may be
};

namespace {

void FillRawParameters(AVCodecParameters* p, int w, int h, AVRational sar) {
    p->codec_type = AVMEDIA_TYPE_VIDEO;
    p->codec_id = AV_CODEC_ID_RAWVIDEO;
    p->codec_tag = 0;
    p->format = AV_PIX_FMT_BGR24;
    p->width = w;
    p->height = h;
    p->bits_per_coded_sample = 24;
    p->sample_aspect_ratio = sar;
}

// The lane path's width: as many key-frame intervals side by side as there are cores
// and as their pictures fit in kLaneBytes; 1 (the serial path) for an encoder with
// threads of its own or without key-frame intervals.
int LaneCount(const CompressorEntry& entry, const AVCodecContext* c, int workers) {
    const size_t pictureBytes =
        static_cast<size_t>(av_image_get_buffer_size(c->pix_fmt, c->width, c->height, 1));
    const int gop = entry.video.gopSize;
    if (entry.video.threads != 1 || gop <= 1 || pictureBytes == 0) return 1;
    return static_cast<int>(
        std::clamp<size_t>(kLaneBytes / (pictureBytes * static_cast<size_t>(gop)), 1, workers));
}

// libavcodec's slice-threaded encoders built on its MPEG video core encode a picture in
// place only when its rows are as long as those of their own pictures, which carry 16
// pixels of edge on every side, and copy every other one on the thread that sets their
// pace. In place, they write their reconstruction into a picture of their own instead
// of over the copy, which costs processor time (2 to 9%, the more the larger the
// picture): it pays only where cores are to spare for the copy made beside them (on 15
// cores 720p and 2160p converted 13 to 15% faster; on 4 and 2 cores 2160p 6 to 12% slower).
// Motion JPEG's pictures are mostly converted anyway (to full range), into the in-place
// layout at no cost.
bool EncodesInPlace(AVCodecID id, int cores) {
    if (id == AV_CODEC_ID_MJPEG) return true;
    return cores > 4 && (id == AV_CODEC_ID_MPEG4 || id == AV_CODEC_ID_MPEG1VIDEO ||
                         id == AV_CODEC_ID_MPEG2VIDEO || id == AV_CODEC_ID_H263P);
}

// Sets up the pool of in-place pictures for the opened encoder `c`: their row lengths are
// those the encoder's own buffer allocation gives its edged pictures; each plane starts on
// a 64-byte boundary, with a spare row for SIMD reads past the last one. Leaves the pool
// null where pictures would be copied anyway.
HRESULT MakeInPlacePool(AVCodecContext* c, VideoEncoder::Impl* im) {
    constexpr int kEdge = 16, kAlign = 64;
    if ((c->width | c->height) & 15) return S_OK;
    Frame probe = MakeFrame();
    if (!probe) return E_OUTOFMEMORY;
    probe->format = c->pix_fmt;
    probe->width = c->width + 2 * kEdge;
    probe->height = c->height + 2 * kEdge;
    if (avcodec_default_get_buffer2(c, probe.get(), 0) < 0) return S_OK;
    ptrdiff_t linesizes[4] = {};
    for (int i = 0; i < 4; ++i) linesizes[i] = probe->linesize[i];
    size_t sizes[4] = {};
    if (av_image_fill_plane_sizes(sizes, c->pix_fmt, c->height + 1, linesizes) < 0) return S_OK;
    size_t total = 0;
    for (int i = 0; i < 4; ++i) {
        im->inPlaceLinesize[i] = probe->linesize[i];
        im->inPlaceOffset[i] = total;
        total += static_cast<size_t>(RoundUp(static_cast<int>(sizes[i]), kAlign));
    }
    im->inPlacePool.reset(av_buffer_pool_init(total, av_buffer_alloc));
    return im->inPlacePool ? S_OK : E_OUTOFMEMORY;
}

HRESULT MakePictures(AVPixelFormat format, int w, int h, int count, std::vector<Frame>* out) {
    for (int i = 0; i < count; ++i) {
        Frame picture = MakeFrame();
        if (!picture) return E_OUTOFMEMORY;
        picture->format = format;
        picture->width = w;
        picture->height = h;
        if (av_frame_get_buffer(picture.get(), 0) < 0) return E_OUTOFMEMORY;
        out->push_back(std::move(picture));
    }
    return S_OK;
}

// The band path's converters: bands of whole chroma rows, each converted by its own
// scaler on its own core.
HRESULT MakeBands(const CompressorEntry& entry, AVPixelFormat pixFmt, int w, int h, int workers,
                  VideoEncoder::Impl* im);

}  // namespace

VideoEncoder::VideoEncoder() = default;

VideoEncoder::~VideoEncoder() {
    avcodec_parameters_free(&params_);
}

int VideoEncoder::BitCount() const {
    if (params_ && params_->bits_per_coded_sample > 0) return params_->bits_per_coded_sample;
    return 24;
}

HRESULT VideoEncoder::Create(const CompressorEntry& entry, const VideoEncoderConfig& config,
                             std::unique_ptr<VideoEncoder>* out) {
    if (out == nullptr) return E_POINTER;
    out->reset();
    RouteFfmpegLog();
    if (config.frameRate.num <= 0 || config.frameRate.den <= 0) {
        win32::log::Error(Category::Encode, "%s: no frame rate (%d/%d)",
                          entry.encoderName ? entry.encoderName : "raw", config.frameRate.num,
                          config.frameRate.den);
        return E_INVALIDARG;
    }
    if (!AcceptsFrameSize(entry, config.width, config.height)) {
        win32::log::Error(Category::Encode, "%s cannot encode pictures of %dx%d",
                          entry.encoderName ? entry.encoderName : "raw", config.width,
                          config.height);
        return E_INVALIDARG;
    }

    std::unique_ptr<VideoEncoder> enc(new VideoEncoder());
    enc->entry_ = &entry;
    enc->impl_ = std::make_unique<Impl>();
    enc->srcWidth_ = config.width;
    enc->srcHeight_ = config.height;
    EncodedFrameSize(entry, config.width, config.height, &enc->encWidth_, &enc->encHeight_);
    enc->frameRate_ = config.frameRate;
    // DV frames belong to a television standard: 25 fps for 576 lines, 30000/1001 for 480.
    if (entry.video.sizePolicy == SizePolicy::FixedDv)
        enc->frameRate_ = config.height == 576 ? AVRational{25, 1} : AVRational{30000, 1001};
    enc->timeBase_ = av_inv_q(enc->frameRate_);
    enc->params_ = avcodec_parameters_alloc();
    if (!enc->params_) return E_OUTOFMEMORY;
    Impl& im = *enc->impl_;
    const int w = enc->encWidth_, h = enc->encHeight_;
    // MPEG-4 Part 2 codes a pixel shape in 8-bit terms; every codec takes it reduced so.
    AVRational sar{1, 1};
    if (config.sampleAspect.num > 0 && config.sampleAspect.den > 0)
        av_reduce(&sar.num, &sar.den, config.sampleAspect.num, config.sampleAspect.den, 255);

    if (entry.encoderName == nullptr) {
        FillRawParameters(enc->params_, w, h, sar);
        *out = std::move(enc);
        return S_OK;
    }

    CodecContext first;
    HRESULT hr = OpenContext(entry, enc->frameRate_, sar, w, h, &first);
    if (FAILED(hr)) return hr;
    const AVPixelFormat pixFmt = first->pix_fmt;
    im.pixFmt = pixFmt;
    if (const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(pixFmt)) {
        // What the picture path fills: 8-bit planar YUV, copied and padded plane by plane,
        // or packed RGB, made from the picture in one conversion instead of two (through
        // the RGB24 rows).
        im.yuv = !(d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) &&
                 (d->flags & AV_PIX_FMT_FLAG_PLANAR) && d->nb_components == 3 &&
                 d->comp[0].depth == 8;
        im.packedRgb = (d->flags & AV_PIX_FMT_FLAG_RGB) &&
                       !(d->flags & (AV_PIX_FMT_FLAG_PLANAR | AV_PIX_FMT_FLAG_PAL |
                                     AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_ALPHA)) &&
                       d->nb_components == 3 && sws_isSupportedOutput(pixFmt);
    }
    im.fullRange = first->color_range == AVCOL_RANGE_JPEG || pixFmt == AV_PIX_FMT_YUVJ420P ||
                   pixFmt == AV_PIX_FMT_YUVJ422P || pixFmt == AV_PIX_FMT_YUVJ444P;
    int ret = avcodec_parameters_from_context(enc->params_, first.get());
    if (ret < 0) return HresultFromAverror(ret);
    enc->params_->codec_tag = entry.fourcc;

    const int workers = config.threads > 0 ? config.threads : UsableCores();
    const int lanes = LaneCount(entry, first.get(), workers);
    const int gop = entry.video.gopSize;
    hr = MakePictures(pixFmt, w, h, lanes > 1 ? lanes * gop + 1 : kPictures, &im.pictures);
    if (FAILED(hr)) return hr;
    std::vector<AVFrame*> pool;
    for (Frame& p : im.pictures) pool.push_back(p.get());
    if (lanes > 1) {
        // Each interval opens a fresh encoder: the one opened here only gave the stream's
        // parameters.
        first.reset();
        const CompressorEntry* e = &entry;
        const AVRational rate = enc->frameRate_;
        im.encoder = std::make_unique<GopLanes>(
            [e, rate, sar, w, h](CodecContext* ctx) {
                return OpenContext(*e, rate, sar, w, h, ctx);
            },
            lanes, gop, std::move(pool), enc->timeBase_);
    } else {
        if (EncodesInPlace(entry.codecId, workers) && w == config.width && h == config.height) {
            hr = MakeInPlacePool(first.get(), &im);
            if (FAILED(hr)) return hr;
        }
        im.encoder =
            std::make_unique<SerialEncoder>(std::move(first), std::move(pool), enc->timeBase_);
    }
    hr = MakeBands(entry, pixFmt, w, h, workers, &im);
    if (FAILED(hr)) return hr;
    // Both blocks end with spare bytes for libswscale's over-reads.
    if (w != config.width || h != config.height)
        im.padded.resize(DibImageSize24(w, h) + kSwsAlign);
    else
        im.topBand.resize(static_cast<size_t>(im.rowsPerBand) * DibStride24(w) + kSwsAlign);
    win32::log::Note(Category::Encode, "%s encoder: %dx%d %s, %d/%d fps, %lld bit/s, %d lanes",
                     entry.encoderName, w, h,
                     av_get_pix_fmt_name(pixFmt) ? av_get_pix_fmt_name(pixFmt) : "?",
                     enc->frameRate_.num, enc->frameRate_.den,
                     static_cast<long long>(enc->params_->bit_rate), lanes);
    *out = std::move(enc);
    return S_OK;
}

namespace {

HRESULT MakeBands(const CompressorEntry& entry, AVPixelFormat pixFmt, int w, int h, int workers,
                  VideoEncoder::Impl* im) {
    const int bands = std::clamp(h / kBandRows, 1, std::max(1, workers));
    im->pool = std::make_unique<BandPool>(bands > 1 ? std::min(workers, bands) - 1 : 0);
    im->rowsPerBand = RoundUp((h + bands - 1) / bands, kBandRows);
    for (int b = 0; b < bands; ++b) {
        const int y0 = b * im->rowsPerBand;
        const int rows = std::min(im->rowsPerBand, h - y0);
        if (rows <= 0) break;
        Sws s(sws_getContext(w, rows, AV_PIX_FMT_BGR24, w, rows, pixFmt, SWS_BILINEAR, nullptr,
                             nullptr, nullptr));
        if (!s) {
            win32::log::Error(Category::Convert, "no scaler from BGR24 to %s at %dx%d",
                              av_get_pix_fmt_name(pixFmt) ? av_get_pix_fmt_name(pixFmt) : "?", w,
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
        im->bandSws.push_back(std::move(s));
    }
    return S_OK;
}

}  // namespace

// Repeats the last column and the last row up to the aligned size. The DIB is bottom-up,
// so the extra rows are the first ones in memory.
const uint8_t* VideoEncoder::Pad(const uint8_t* dib) {
    Impl& im = *impl_;
    if (im.padded.empty()) return dib;
    const int w = encWidth_, h = encHeight_;
    const size_t srcStride = DibStride24(srcWidth_), dstStride = DibStride24(w);
    const int extraRows = h - srcHeight_;
    for (int r = 0; r < h; ++r) {
        int from = std::max(0, r - extraRows);  // bottom-up row in the source
        const uint8_t* s = dib + static_cast<size_t>(from) * srcStride;
        uint8_t* d = im.padded.data() + static_cast<size_t>(r) * dstStride;
        std::memcpy(d, s, static_cast<size_t>(srcWidth_) * 3);
        for (int x = srcWidth_; x < w; ++x) std::memcpy(d + x * 3, s + (srcWidth_ - 1) * 3, 3);
    }
    return im.padded.data();
}

// The raw path: the rows themselves are the packet.
HRESULT VideoEncoder::EncodeRaw(const uint8_t* src, int64_t frameIndex,
                                std::vector<Packet>* packets) {
    const size_t bytes = DibImageSize24(encWidth_, encHeight_);
    Packet pkt = MakePacket();
    if (!pkt || av_new_packet(pkt.get(), static_cast<int>(bytes)) < 0) return E_OUTOFMEMORY;
    std::memcpy(pkt->data, src, bytes);
    pkt->pts = pkt->dts = frameIndex;
    pkt->duration = 1;
    pkt->flags |= AV_PKT_FLAG_KEY;
    pkt->time_base = timeBase_;
    packets->push_back(std::move(pkt));
    return S_OK;
}

namespace {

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

// A buffer of the in-place pool in `f`, laid out as the encoder lays out its own pictures.
HRESULT TakeInPlace(VideoEncoder::Impl& im, AVFrame* f, int w, int h) {
    av_frame_unref(f);
    f->buf[0] = av_buffer_pool_get(im.inPlacePool.get());
    if (!f->buf[0]) return E_OUTOFMEMORY;
    f->format = im.pixFmt;
    f->width = w;
    f->height = h;
    for (int i = 0; i < 4 && im.inPlaceLinesize[i] > 0; ++i) {
        f->data[i] = f->buf[0]->data + im.inPlaceOffset[i];
        f->linesize[i] = im.inPlaceLinesize[i];
    }
    f->extended_data = f->data;
    return S_OK;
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

bool VideoEncoder::TakesPicture(const AVFrame* p) const {
    if (!impl_->encoder || !(impl_->yuv || impl_->packedRgb) || !p || p->width <= 0 ||
        p->height <= 0 || !p->data[0])
        return false;
    const auto fmt = static_cast<AVPixelFormat>(p->format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(fmt);
    return desc && !(desc->flags & AV_PIX_FMT_FLAG_HWACCEL) && sws_isSupportedInput(fmt);
}

HRESULT VideoEncoder::PictureBuffer(AVFrame* f, bool* lent) {
    Impl& im = *impl_;
    *lent = im.inPlacePool != nullptr;
    return *lent ? TakeInPlace(im, f, encWidth_, encHeight_)
                 : OwnBuffer(f, im.pixFmt, encWidth_, encHeight_);
}

// The decoder's picture as the encoder takes it: lent as it is when format, range and
// size agree (copied instead into an in-place picture where the encoder would copy it
// itself); otherwise converted into a picture of the pool, and padded.
HRESULT VideoEncoder::FillPicture(const AVFrame* src, AVFrame* f, bool* lent) {
    Impl& im = *impl_;
    const auto fmt = static_cast<AVPixelFormat>(src->format);
    const bool sameFormat = fmt == im.pixFmt && IsFullRange(src) == im.fullRange;
    const bool sameSize = src->width == srcWidth_ && src->height == srcHeight_;
    const bool padded = encWidth_ != srcWidth_ || encHeight_ != srcHeight_;
    if (sameFormat && sameSize && !padded && src->buf[0] && !im.inPlacePool) {
        *lent = true;
        return LendPlanes(src, f);
    }
    if (const HRESULT hr = PictureBuffer(f, lent); FAILED(hr)) return hr;
    if (sameFormat && sameSize) {
        av_image_copy(f->data, f->linesize, const_cast<const uint8_t**>(src->data), src->linesize,
                      fmt, srcWidth_, srcHeight_);
    } else if (const HRESULT hr = ConvertPicture(src, f); FAILED(hr)) {
        return hr;
    }
    if (padded) ReplicateEdges(f, srcWidth_, srcHeight_);
    return S_OK;
}

// Converts src into f with libswscale. Where only the range or the layout changes, not the
// sampling (the same size and chroma subsampling, both planar YUV, an even height), no
// output row depends on another input row than its own: bands of rows then convert side
// by side on the pool, each with a scaler of its own, exactly as the whole picture would.
HRESULT VideoEncoder::ConvertPicture(const AVFrame* src, AVFrame* f) {
    Impl& im = *impl_;
    const auto fmt = static_cast<AVPixelFormat>(src->format);
    const char* from = av_get_pix_fmt_name(fmt) ? av_get_pix_fmt_name(fmt) : "?";
    const char* to = av_get_pix_fmt_name(im.pixFmt) ? av_get_pix_fmt_name(im.pixFmt) : "?";
    const int flags = SWS_BICUBIC | (((srcWidth_ | srcHeight_) & 1) ? SWS_ACCURATE_RND : 0);
    // The matrix stays the source's; only the range is the encoder's. RGB takes the
    // source's matrix and range as the RGB24 rows do, full range out.
    const int* matrix = sws_getCoefficients(SwsColourspace(src->colorspace));
    auto details = [&](SwsContext* c) {
        sws_setColorspaceDetails(c, matrix, IsFullRange(src) ? 1 : 0,
                                 im.packedRgb ? sws_getCoefficients(SWS_CS_DEFAULT) : matrix,
                                 im.packedRgb || im.fullRange ? 1 : 0, 0, 1 << 16, 1 << 16);
    };
    const AVPixFmtDescriptor* in = av_pix_fmt_desc_get(fmt);
    const AVPixFmtDescriptor* out = av_pix_fmt_desc_get(im.pixFmt);
    const int h = srcHeight_;
    const int bands = std::min({kMaxPictureBands, im.pool->Workers() + 1, h / kBandRows});
    const bool banded = bands > 1 && im.yuv && src->width == srcWidth_ && src->height == h &&
                        !(h & 1) && in && (in->flags & AV_PIX_FMT_FLAG_PLANAR) &&
                        !(in->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) &&
                        in->log2_chroma_w == out->log2_chroma_w &&
                        in->log2_chroma_h == out->log2_chroma_h;
    if (!banded) {
        im.pictureSws.reset(sws_getCachedContext(im.pictureSws.release(), src->width, src->height,
                                                 fmt, srcWidth_, h, im.pixFmt, flags, nullptr,
                                                 nullptr, nullptr));
        if (!im.pictureSws) {
            win32::log::Error(Category::Convert, "no scaler from %s %dx%d to %s %dx%d", from,
                              src->width, src->height, to, srcWidth_, h);
            return E_FAIL;
        }
        details(im.pictureSws.get());
        if (sws_scale(im.pictureSws.get(), src->data, src->linesize, 0, src->height, f->data,
                      f->linesize) <= 0) {
            win32::log::Error(Category::Convert, "converting a %s %dx%d picture to %s failed", from,
                              src->width, src->height, to);
            return E_FAIL;
        }
        return S_OK;
    }
    im.pictureBandSws.resize(static_cast<size_t>(bands));
    const int rowsPerBand = RoundUp((h + bands - 1) / bands, kBandRows);
    std::vector<HRESULT> result(static_cast<size_t>(bands), S_OK);
    im.pool->Run(bands, [&](int b) {
        const int y0 = b * rowsPerBand;
        const int rows = std::min(rowsPerBand, h - y0);
        if (rows <= 0) return;
        Sws& band = im.pictureBandSws[static_cast<size_t>(b)];
        band.reset(sws_getCachedContext(band.release(), srcWidth_, rows, fmt, srcWidth_, rows,
                                        im.pixFmt, flags, nullptr, nullptr, nullptr));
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

HRESULT VideoEncoder::EncodePicture(const AVFrame* picture, int64_t frameIndex,
                                    std::vector<Packet>* packets) {
    Impl& im = *impl_;
    if (im.flushed) return E_UNEXPECTED;
    if (picture == nullptr || packets == nullptr) return E_POINTER;
    if (!TakesPicture(picture)) return E_INVALIDARG;
    if (frameIndex < 0 || frameIndex <= im.lastIndex) return E_INVALIDARG;
    im.lastIndex = frameIndex;
    AVFrame* f = nullptr;
    if (const HRESULT hr = im.encoder->TakePicture(&f); FAILED(hr)) {
        const HRESULT ready = im.encoder->TakeReady(packets);
        return FAILED(ready) ? ready : hr;
    }
    bool lent = false;
    if (const HRESULT hr = FillPicture(picture, f, &lent); FAILED(hr)) return hr;
    f->pts = frameIndex;
    im.encoder->Submit(f, lent);
    return im.encoder->TakeReady(packets);
}

// The band path: the bottom-up BGR24 rows into picture `f`, band by band on the pool.
void VideoEncoder::ConvertBands(const uint8_t* src, AVFrame* f) {
    Impl& im = *impl_;
    const int h = encHeight_;
    const int stride = static_cast<int>(DibStride24(encWidth_));
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    const int bands = static_cast<int>(im.bandSws.size());
    const int rowsPerBand = im.rowsPerBand;
    im.pool->Run(bands, [&](int b) {
        int y0 = b * rowsPerBand;
        int rows = std::min(rowsPerBand, h - y0);
        // Top-down row y of the picture is DIB row h-1-y: walk it with a negative stride.
        const uint8_t* srcTop = src + static_cast<size_t>(h - 1 - y0) * stride;
        if (y0 == 0 && !im.topBand.empty()) {
            const size_t bytes = static_cast<size_t>(rows) * stride;
            std::memcpy(im.topBand.data(), src + static_cast<size_t>(h - rows) * stride, bytes);
            srcTop = im.topBand.data() + bytes - stride;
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
        sws_scale(im.bandSws[b].get(), srcPlanes, srcStrides, 0, rows, dst, dstStrides);
    });
}

HRESULT VideoEncoder::Encode(const uint8_t* dib, size_t dibSize, int64_t frameIndex,
                             std::vector<Packet>* packets) {
    Impl& im = *impl_;
    if (im.flushed) return E_UNEXPECTED;
    if (dib == nullptr || packets == nullptr) return E_POINTER;
    if (dibSize < DibImageSize24(srcWidth_, srcHeight_)) return E_INVALIDARG;
    if (frameIndex < 0 || frameIndex <= im.lastIndex) return E_INVALIDARG;
    im.lastIndex = frameIndex;

    const uint8_t* src = Pad(dib);
    if (!im.encoder) return EncodeRaw(src, frameIndex, packets);
    AVFrame* f = nullptr;
    if (const HRESULT hr = im.encoder->TakePicture(&f); FAILED(hr)) {
        const HRESULT ready = im.encoder->TakeReady(packets);
        return FAILED(ready) ? ready : hr;
    }
    bool lent = false;
    if (const HRESULT hr = PictureBuffer(f, &lent); FAILED(hr)) return hr;
    ConvertBands(src, f);
    f->pts = frameIndex;
    im.encoder->Submit(f, lent);
    return im.encoder->TakeReady(packets);
}

HRESULT VideoEncoder::Flush(std::vector<Packet>* packets) {
    Impl& im = *impl_;
    if (packets == nullptr) return E_POINTER;
    if (im.flushed) return S_OK;
    im.flushed = true;
    if (!im.encoder) return S_OK;
    const HRESULT hr = im.encoder->Flush();
    const HRESULT ready = im.encoder->TakeReady(packets);
    return FAILED(hr) ? hr : ready;
}

}  // namespace dshow::ff
