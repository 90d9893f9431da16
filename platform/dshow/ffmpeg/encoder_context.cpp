// A video compressor's settings as an opened libavcodec context.
#include "platform/dshow/ffmpeg/encoder_context.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>

#include "platform/dshow/ffmpeg/codec_errors.h"
#include "platform/dshow/ffmpeg/ffmpeg_log.h"
#include "platform/win32/log.h"

namespace dshow::ff {
namespace {

using win32::log::Category;

// `slices` overrides the entry's slice count when not null; `*error` gets libavcodec's
// code when the open fails.
HRESULT OpenWith(const CompressorEntry& entry, const VideoShape& shape, int threads,
                 const char* slices, CodecContext* out, int* error) {
    const AVCodec* codec = avcodec_find_encoder_by_name(entry.encoderName);
    if (!codec) return REGDB_E_CLASSNOTREG;
    CodecContext ctx(avcodec_alloc_context3(codec));
    if (!ctx) return E_OUTOFMEMORY;
    AVCodecContext* c = ctx.get();
    const int w = shape.width, h = shape.height;
    c->width = w;
    c->height = h;
    c->time_base = av_inv_q(shape.frameRate);
    c->framerate = shape.frameRate;
    c->sample_aspect_ratio = shape.sampleAspect;
    c->pix_fmt = entry.video.pixelFormat;
    if (entry.video.sizePolicy == SizePolicy::FixedDv)
        c->pix_fmt = (h == 480) ? AV_PIX_FMT_YUV411P : AV_PIX_FMT_YUV420P;
    if (entry.video.gopSize > 0) c->gop_size = entry.video.gopSize;
    if (entry.video.bitRate > 0) {
        double scale =
            static_cast<double>(w) * h / (1920.0 * 1080.0) * av_q2d(shape.frameRate) / 25.0;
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
    // Never 0: libavcodec's own pick counts every core of the machine and one more.
    c->thread_count = std::max(1, threads);
    c->codec_tag = entry.fourcc;

    AVDictionary* raw = nullptr;
    if (entry.video.options && *entry.video.options)
        av_dict_parse_string(&raw, entry.video.options, "=", ":", 0);
    if (slices) av_dict_set(&raw, "slices", slices, 0);
    int ret = avcodec_open2(c, codec, &raw);
    av_dict_free(&raw);
    if (ret < 0) {
        *error = ret;
        return CodecStatus(ret, CodecCall::Open) == E_OUTOFMEMORY ? E_OUTOFMEMORY : E_FAIL;
    }
    *out = std::move(ctx);
    return S_OK;
}

}  // namespace

bool SliceThreaded(AVCodecID id) {
    return id == AV_CODEC_ID_MPEG4 || id == AV_CODEC_ID_MPEG1VIDEO ||
           id == AV_CODEC_ID_MPEG2VIDEO || id == AV_CODEC_ID_H263P || id == AV_CODEC_ID_MJPEG;
}

int EncoderThreadsFor(const CompressorEntry& entry, const ThreadBudget& budget, int height) {
    if (entry.video.threads > 0) return entry.video.threads;
    // A short picture cannot be cut into more slices than it has pairs of macroblock rows.
    return SliceThreaded(entry.codecId) ? budget.EncoderSlices(height) : budget.EncoderThreads();
}

HRESULT OpenVideoContext(const CompressorEntry& entry, const VideoShape& shape, int threads,
                         CodecContext* out) {
    int error = 0;
    HRESULT hr = OpenWith(entry, shape, threads, nullptr, out, &error);
    // FFV1 cuts a picture into no more slices than it has rows and columns for: tiny
    // pictures take fewer.
    for (const char* fewer : {"4", "1"}) {
        if (hr != E_FAIL || entry.codecId != AV_CODEC_ID_FFV1) break;
        hr = OpenWith(entry, shape, threads, fewer, out, &error);
    }
    if (hr == REGDB_E_CLASSNOTREG) {
        win32::log::Error(Category::Encode, "no encoder \"%s\" in this libavcodec",
                          entry.encoderName);
    } else if (FAILED(hr)) {
        const char* format = av_get_pix_fmt_name(entry.video.pixelFormat);
        win32::log::Error(Category::Encode, "cannot open the %s encoder at %dx%d %s, %d/%d fps: %s",
                          entry.encoderName, shape.width, shape.height, format ? format : "?",
                          shape.frameRate.num, shape.frameRate.den,
                          error ? CodecErrorText(error, CodecCall::Open).c_str() : "out of memory");
    }
    return hr;
}

}  // namespace dshow::ff
