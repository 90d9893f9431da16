// Video encoder engine: the three paths of a compressor and how the run's budget sizes
// them. Raw DIB rows go to the file as they are (no picture, no encoder); every other
// compressor fills a picture of its pool (from a decoded picture, picture_fill.h, or from
// DIB rows, dib_bands.h) and hands it to a picture encoder: one context on a thread of
// its own a picture behind the conversion, or, for an encoder without threads of its
// own, several key-frame intervals side by side (the lane path).
#include "platform/dshow/ffmpeg/video_encoder.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/dshow/ffmpeg/band_pool.h"
#include "platform/dshow/ffmpeg/dib_bands.h"
#include "platform/dshow/ffmpeg/ffmpeg_log.h"
#include "platform/dshow/ffmpeg/gop_lanes.h"
#include "platform/dshow/ffmpeg/picture_encoder.h"
#include "platform/dshow/ffmpeg/picture_fill.h"
#include "platform/dshow/ffmpeg/thread_budget.h"
#include "platform/win32/log.h"

namespace dshow::ff {
namespace {

using win32::log::Category;

// Pictures in flight: one being filled while one is encoded. A third waiting between them
// gained nothing measurable and held one more of the decoder's pictures.
constexpr int kPictures = 2;

int RoundUp(int v, int a) {
    return (v + a - 1) / a * a;
}

bool IsDvSize(int w, int h) {
    return w == 720 && (h == 576 || h == 480);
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

int VideoStreamFormat::BitCount() const {
    if (params && params->bits_per_coded_sample > 0) return params->bits_per_coded_sample;
    return 24;
}

class VideoEncoder::Impl {
  public:
    std::vector<Frame> pictures;  // the pool, reused round-robin
    std::unique_ptr<BandPool> bands;
    std::unique_ptr<PictureFill> fill;  // the picture path; null on the raw path
    std::unique_ptr<DibBands> dib;
    std::unique_ptr<PictureEncoder> encoder;  // borrows the pool: declared after it
    int64_t lastIndex = INT64_MIN;
    bool flushed = false;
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

// The lane path's width: 1 (the serial path) for an encoder with threads of its own or
// without key-frame intervals.
int LaneCount(const CompressorEntry& entry, const AVCodecContext* c, const ThreadBudget& budget) {
    const size_t pictureBytes =
        static_cast<size_t>(av_image_get_buffer_size(c->pix_fmt, c->width, c->height, 1));
    const int gop = entry.video.gopSize;
    if (entry.video.threads != 1 || gop <= 1 || pictureBytes == 0) return 1;
    return budget.EncoderLanes(pictureBytes * static_cast<size_t>(gop));
}

// libavcodec's slice-threaded encoders built on its MPEG video core encode a picture in
// place only when its rows are as long as those of their own pictures, and copy every
// other one on the thread that sets their pace. In place, they write their
// reconstruction into a picture of their own instead of over the copy, which costs
// processor time (2 to 9%, the more the larger the picture): it pays only where cores are
// to spare for the copy made beside them (on 15 cores 720p and 2160p converted 13 to 15%
// faster; on 4 and 2 cores 2160p 6 to 12% slower). Motion JPEG's pictures are mostly
// converted anyway (to full range), into the in-place layout at no cost.
bool EncodesInPlace(AVCodecID id, int cores) {
    if (id == AV_CODEC_ID_MJPEG) return true;
    return cores > 4 && (id == AV_CODEC_ID_MPEG4 || id == AV_CODEC_ID_MPEG1VIDEO ||
                         id == AV_CODEC_ID_MPEG2VIDEO || id == AV_CODEC_ID_H263P);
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

HRESULT ParametersOf(const CompressorEntry& entry, const AVCodecContext* c,
                     VideoStreamFormat* format) {
    const int ret = avcodec_parameters_from_context(format->params.get(), c);
    if (ret < 0) return HresultFromAverror(ret);
    format->params->codec_tag = entry.fourcc;
    return S_OK;
}

}  // namespace

VideoEncoder::VideoEncoder() = default;
VideoEncoder::~VideoEncoder() = default;

HRESULT VideoEncoder::Begin(const CompressorEntry& entry, const VideoEncoderConfig& config,
                            VideoEncoder* enc, VideoShape* shape) {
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
    VideoStreamFormat& f = enc->format_;
    enc->entry_ = &entry;
    enc->srcWidth_ = config.width;
    enc->srcHeight_ = config.height;
    EncodedFrameSize(entry, config.width, config.height, &f.encodedWidth, &f.encodedHeight);
    f.frameRate = config.frameRate;
    // DV frames belong to a television standard: 25 fps for 576 lines, 30000/1001 for 480.
    if (entry.video.sizePolicy == SizePolicy::FixedDv)
        f.frameRate = config.height == 576 ? AVRational{25, 1} : AVRational{30000, 1001};
    f.timeBase = av_inv_q(f.frameRate);
    f.params.reset(avcodec_parameters_alloc());
    if (!f.params) return E_OUTOFMEMORY;
    shape->width = f.encodedWidth;
    shape->height = f.encodedHeight;
    shape->frameRate = f.frameRate;
    // MPEG-4 Part 2 codes a pixel shape in 8-bit terms; every codec takes it reduced so.
    shape->sampleAspect = AVRational{1, 1};
    if (config.sampleAspect.num > 0 && config.sampleAspect.den > 0)
        av_reduce(&shape->sampleAspect.num, &shape->sampleAspect.den, config.sampleAspect.num,
                  config.sampleAspect.den, 255);
    if (entry.encoderName == nullptr)
        FillRawParameters(f.params.get(), shape->width, shape->height, shape->sampleAspect);
    return S_OK;
}

HRESULT VideoEncoder::Describe(const CompressorEntry& entry, const VideoEncoderConfig& config,
                               VideoStreamFormat* out) {
    if (out == nullptr) return E_POINTER;
    VideoEncoder probe;
    VideoShape shape;
    HRESULT hr = Begin(entry, config, &probe, &shape);
    if (FAILED(hr)) return hr;
    if (entry.encoderName != nullptr) {
        CodecContext c;
        hr = OpenVideoContext(entry, shape, 1, &c);
        if (FAILED(hr)) return hr;
        hr = ParametersOf(entry, c.get(), &probe.format_);
        if (FAILED(hr)) return hr;
    }
    *out = std::move(probe.format_);
    return S_OK;
}

HRESULT VideoEncoder::Create(const CompressorEntry& entry, const VideoEncoderConfig& config,
                             std::unique_ptr<VideoEncoder>* out) {
    if (out == nullptr) return E_POINTER;
    out->reset();
    std::unique_ptr<VideoEncoder> enc(new VideoEncoder());
    VideoShape shape;
    HRESULT hr = Begin(entry, config, enc.get(), &shape);
    if (FAILED(hr)) return hr;
    enc->impl_ = std::make_unique<Impl>();
    Impl& im = *enc->impl_;
    const int w = shape.width, h = shape.height;
    if (entry.encoderName == nullptr) {
        hr = DibBands::Create(entry, AV_PIX_FMT_NONE, config.width, config.height, w, h, 0, nullptr,
                              &im.dib);
        if (FAILED(hr)) return hr;
        *out = std::move(enc);
        return S_OK;
    }

    const ThreadBudget budget =
        config.cores > 0 ? ThreadBudget(config.cores) : ThreadBudget::ForThisProcess();
    const int threads = EncoderThreadsFor(entry, budget, h);
    CodecContext first;
    hr = OpenVideoContext(entry, shape, threads, &first);
    if (FAILED(hr)) return hr;
    hr = ParametersOf(entry, first.get(), &enc->format_);
    if (FAILED(hr)) return hr;
    const AVPixelFormat pixFmt = first->pix_fmt;

    const int lanes = LaneCount(entry, first.get(), budget);
    const int gop = entry.video.gopSize;
    hr = MakePictures(pixFmt, w, h, lanes > 1 ? lanes * gop + 1 : kPictures, &im.pictures);
    if (FAILED(hr)) return hr;
    const int bands = budget.EncoderBands(h);
    im.bands = std::make_unique<BandPool>(bands - 1, "the encoder's conversion bands");
    hr = PictureFill::Create(first.get(), config.width, config.height,
                             lanes == 1 && EncodesInPlace(entry.codecId, budget.Cores()),
                             im.bands.get(), &im.fill);
    if (FAILED(hr)) return hr;
    hr = DibBands::Create(entry, pixFmt, config.width, config.height, w, h, bands, im.bands.get(),
                          &im.dib);
    if (FAILED(hr)) return hr;
    std::vector<AVFrame*> pool;
    for (Frame& p : im.pictures) pool.push_back(p.get());
    if (lanes > 1) {
        // Each interval opens a fresh encoder: the one opened here only gave the stream's
        // parameters.
        first.reset();
        const CompressorEntry* e = &entry;
        im.encoder = std::make_unique<GopLanes>(
            [e, shape, threads](CodecContext* ctx) {
                return OpenVideoContext(*e, shape, threads, ctx);
            },
            lanes, gop, std::move(pool), enc->format_.timeBase);
    } else {
        im.encoder = std::make_unique<SerialEncoder>(std::move(first), std::move(pool),
                                                     enc->format_.timeBase, budget.EncoderThread());
    }
    hr = im.encoder->Start();
    if (FAILED(hr)) return hr;
    const char* format = av_get_pix_fmt_name(pixFmt);
    win32::log::Note(Category::Encode,
                     "%s encoder: %dx%d %s, %d/%d fps, %lld bit/s, %d threads, %d lanes, up to %d "
                     "bands",
                     entry.encoderName, w, h, format ? format : "?", enc->format_.frameRate.num,
                     enc->format_.frameRate.den,
                     static_cast<long long>(enc->format_.params->bit_rate), threads, lanes, bands);
    *out = std::move(enc);
    return S_OK;
}

// The raw path: the rows themselves are the packet.
HRESULT VideoEncoder::EncodeRaw(const uint8_t* src, int64_t frameIndex,
                                std::vector<Packet>* packets) {
    const size_t bytes = DibImageSize24(EncodedWidth(), EncodedHeight());
    Packet pkt = MakePacket();
    if (!pkt || av_new_packet(pkt.get(), static_cast<int>(bytes)) < 0) return E_OUTOFMEMORY;
    std::memcpy(pkt->data, src, bytes);
    pkt->pts = pkt->dts = frameIndex;
    pkt->duration = 1;
    pkt->flags |= AV_PKT_FLAG_KEY;
    pkt->time_base = format_.timeBase;
    packets->push_back(std::move(pkt));
    return S_OK;
}

bool VideoEncoder::TakesPicture(const AVFrame* p) const {
    return impl_->fill && impl_->fill->Takes(p);
}

template <class Fill>
HRESULT VideoEncoder::Submit(int64_t frameIndex, std::vector<Packet>* packets, Fill&& fill) {
    Impl& im = *impl_;
    AVFrame* f = nullptr;
    if (const HRESULT hr = im.encoder->TakePicture(&f); FAILED(hr)) {
        const HRESULT ready = im.encoder->TakeReady(packets);
        return FAILED(ready) ? ready : hr;
    }
    bool lent = false;
    if (const HRESULT hr = fill(f, &lent); FAILED(hr)) {
        im.encoder->GiveBack(f);
        return hr;
    }
    f->pts = frameIndex;
    im.encoder->Submit(f, lent);
    return im.encoder->TakeReady(packets);
}

HRESULT VideoEncoder::EncodePicture(const AVFrame* picture, int64_t frameIndex,
                                    std::vector<Packet>* packets) {
    Impl& im = *impl_;
    if (im.flushed) return E_UNEXPECTED;
    if (picture == nullptr || packets == nullptr) return E_POINTER;
    if (!TakesPicture(picture)) return E_INVALIDARG;
    if (frameIndex < 0 || frameIndex <= im.lastIndex) return E_INVALIDARG;
    im.lastIndex = frameIndex;
    return Submit(frameIndex, packets,
                  [&](AVFrame* f, bool* lent) { return im.fill->Fill(picture, f, lent); });
}

HRESULT VideoEncoder::Encode(const uint8_t* dib, size_t dibSize, int64_t frameIndex,
                             std::vector<Packet>* packets) {
    Impl& im = *impl_;
    if (im.flushed) return E_UNEXPECTED;
    if (dib == nullptr || packets == nullptr) return E_POINTER;
    if (dibSize < DibImageSize24(srcWidth_, srcHeight_)) return E_INVALIDARG;
    if (frameIndex < 0 || frameIndex <= im.lastIndex) return E_INVALIDARG;
    im.lastIndex = frameIndex;

    const uint8_t* src = im.dib->Pad(dib);
    if (!im.encoder) return EncodeRaw(src, frameIndex, packets);
    return Submit(frameIndex, packets, [&](AVFrame* f, bool* lent) {
        if (const HRESULT hr = im.fill->Buffer(f, lent); FAILED(hr)) return hr;
        return im.dib->Convert(src, f);
    });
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
