// One libavcodec video decoder with frame and slice threads.
#include "platform/dshow/ffmpeg/video_decoder.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/dshow/ffmpeg/codec_errors.h"
#include "platform/dshow/ffmpeg/ffmpeg_log.h"
#include "platform/dshow/ffmpeg/thread_budget.h"
#include "platform/win32/log.h"

namespace dshow::ff {

namespace {
using win32::log::Category;

}  // namespace

struct VideoDecoder::Impl {
    CodecContext ctx;
    AVRational timeBase{1, 1};
    bool ended = false;
    bool drained = false;
    // Set on any of the decoder's threads when a picture's buffer cannot be had: libavcodec
    // reports that as damaged data and goes on, and the pictures would be lost for good.
    std::atomic<bool> noMemory{false};

    static int GetBuffer(AVCodecContext* c, AVFrame* frame, int flags) {
        const int ret = avcodec_default_get_buffer2(c, frame, flags);
        if (ret == AVERROR(ENOMEM)) static_cast<Impl*>(c->opaque)->noMemory = true;
        return ret;
    }
    // E_OUTOFMEMORY, logged, once a picture could not be had.
    HRESULT MemoryStatus() const {
        if (!noMemory) return S_OK;
        win32::log::Error(Category::Decode, "video decoding: out of memory for a picture");
        return E_OUTOFMEMORY;
    }
};

VideoDecoder::VideoDecoder() : impl_(std::make_unique<Impl>()) {}
VideoDecoder::~VideoDecoder() = default;

HRESULT VideoDecoder::Create(const AVCodecParameters* params, AVRational timeBase, int threads,
                             std::unique_ptr<VideoDecoder>* out) {
    if (!params || !out) return E_POINTER;
    out->reset();
    if (params->codec_type != AVMEDIA_TYPE_VIDEO) return E_INVALIDARG;
    RouteFfmpegLog();
    const AVCodec* codec = avcodec_find_decoder(params->codec_id);
    if (!codec) {
        win32::log::Error(Category::Decode, "no video decoder for %s",
                          avcodec_get_name(params->codec_id));
        return E_FAIL;
    }
    std::unique_ptr<VideoDecoder> d(new VideoDecoder());
    d->impl_->ctx.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = d->impl_->ctx.get();
    if (!c) return E_OUTOFMEMORY;
    int err = avcodec_parameters_to_context(c, params);
    if (err < 0) {
        win32::log::Error(Category::Decode, "%s decoder: the stream's parameters do not fit: %s",
                          codec->name, ErrorText(err).c_str());
        return HresultFromAverror(err);
    }
    c->pkt_timebase = timeBase;
    c->opaque = d->impl_.get();
    c->get_buffer2 = &Impl::GetBuffer;
#if LIBAVCODEC_VERSION_MAJOR < 60
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    c->thread_safe_callbacks = 1;  // GetBuffer only sets a flag; the default does the rest
#pragma GCC diagnostic pop
#endif
    // Each frame thread keeps a picture of its own in flight (and its references): large
    // pictures take fewer threads, and none takes more than the cores it may run on.
    if (threads <= 0)
        threads = ThreadBudget::ForThisProcess().DecoderThreads(params->width, params->height);
    c->thread_count = threads;
    c->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    err = avcodec_open2(c, codec, nullptr);
    if (err < 0) {
        win32::log::Error(Category::Decode, "cannot open the %s decoder (%dx%d, %d threads): %s",
                          codec->name, params->width, params->height, threads,
                          CodecErrorText(err, CodecCall::Open).c_str());
        return CodecStatus(err, CodecCall::Open);
    }
    win32::log::Info(Category::Decode, "%s decoder, %dx%d, %d threads", codec->name, params->width,
                     params->height, threads);
    d->impl_->timeBase = timeBase;
    *out = std::move(d);
    return S_OK;
}

HRESULT VideoDecoder::Send(const AVPacket* pkt) {
    Impl& m = *impl_;
    if (m.ended) return pkt ? E_UNEXPECTED : S_OK;
    if (!pkt) m.ended = true;
    const int err = avcodec_send_packet(m.ctx.get(), pkt);
    if (const HRESULT hr = m.MemoryStatus(); FAILED(hr)) return hr;
    // Corrupt data is the decoder's to conceal; only a broken decoder stops the stream.
    if (err == AVERROR(ENOMEM)) {
        win32::log::Error(Category::Decode, "video decoding: out of memory");
        return E_OUTOFMEMORY;
    }
    if (err == AVERROR(EAGAIN)) {
        win32::log::Error(Category::Decode, "video decoder handed a packet before it was drained");
        return E_UNEXPECTED;  // Receive must drain first
    }
    return S_OK;
}

HRESULT VideoDecoder::Receive(AVFrame* frame) {
    if (!frame) return E_POINTER;
    Impl& m = *impl_;
    av_frame_unref(frame);
    for (;;) {
        const int err = avcodec_receive_frame(m.ctx.get(), frame);
        if (const HRESULT hr = m.MemoryStatus(); FAILED(hr)) return hr;
        if (err == AVERROR(EAGAIN)) return S_FALSE;
        if (err == AVERROR_EOF) {
            m.drained = true;
            return S_FALSE;
        }
        if (err == AVERROR(ENOMEM)) {
            win32::log::Error(Category::Decode, "video decoding: out of memory");
            return E_OUTOFMEMORY;
        }
        if (err < 0) {
            win32::log::Debug(Category::Decode, "a picture lost to damaged data: %s",
                              ErrorText(err).c_str());
            continue;  // a frame lost to corrupt data; the next may be fine
        }
        frame->pts = ToRefTime(frame->best_effort_timestamp, m.timeBase);
        frame->pkt_duration =
            frame->pkt_duration > 0 ? ToRefTime(frame->pkt_duration, m.timeBase) : 0;
        return S_OK;
    }
}

bool VideoDecoder::Drained() const {
    return impl_->drained;
}

// Both flags must be cleared along with the buffers, or Send would keep refusing packets after a
// seek back from the end.
void VideoDecoder::Flush() {
    avcodec_flush_buffers(impl_->ctx.get());
    impl_->ended = false;
    impl_->drained = false;
}

// Read from the live context, which libavcodec can update from the stream's own headers while
// decoding, so it may differ from the size given to Create.
int VideoDecoder::Width() const {
    return impl_->ctx->width;
}
int VideoDecoder::Height() const {
    return impl_->ctx->height;
}

}  // namespace dshow::ff
