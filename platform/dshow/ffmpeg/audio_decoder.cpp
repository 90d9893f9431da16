// One libavcodec audio decoder whose output becomes interleaved s16 PCM on a continuous
// timeline.
#include "platform/dshow/ffmpeg/audio_decoder.h"

#include <algorithm>

#include "platform/dshow/ffmpeg/audio_timeline.h"
#include "platform/dshow/ffmpeg/codec_errors.h"
#include "platform/dshow/ffmpeg/ffmpeg_log.h"
#include "platform/win32/log.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace dshow::ff {

using win32::log::Category;

// Decodes compressed sound packet by packet and hands it out as s16 chunks whose times follow on
// from one another without gaps. Send feeds the codec; Receive pulls a frame, has it resampled and
// placed on the timeline, then returns the silence due before it and the sound itself. The caller
// takes chunks until S_FALSE before sending the next packet, and a null packet starts the drain.
// Flush prepares for a new position and lets the next sound set the start time. This state is
// shared by all those steps without a lock, so calls must not overlap.
struct AudioDecoder::Impl {
    CodecContext ctx;
    Swr swr;
    Frame frame = MakeFrame();
    // Null after Flush, until the next converted chunk creates it anew.
    std::unique_ptr<AudioTimeline> timeline;
    AVRational timeBase{1, 1};
    // The output rate and channel count, fixed by Create; later changes in the decoded frames are
    // resampled to them.
    int rate = 0;
    int channels = 0;
    // What swr_ was set up for.
    int swrRate = 0;
    int swrFormat = -1;
    AVChannelLayout swrLayout{};
    std::int64_t silenceLeft = 0;  // frames of silence still to hand out
    std::int64_t outIndex = 0;     // sample frames handed out since `base`
    // Time of sample frame 0: zero after Create, the start of the first chunk after Flush.
    RefTime base = 0;
    PcmChunk pending;
    bool havePending = false;
    // Set once the null packet is sent; drained follows later, when codec and resampler have both
    // been emptied.
    bool ended = false;
    bool drained = false;

    // Set when a frame's buffer cannot be had: libavcodec reports that as damaged data and
    // goes on, and the sound would be lost for good.
    bool noMemory = false;

    ~Impl() { av_channel_layout_uninit(&swrLayout); }
    // Called by libavcodec while it decodes. It finds the Impl through the context's opaque
    // pointer, which must therefore be set before the codec is opened.
    static int GetBuffer(AVCodecContext* c, AVFrame* frame, int flags) {
        const int ret = avcodec_default_get_buffer2(c, frame, flags);
        if (ret == AVERROR(ENOMEM)) static_cast<Impl*>(c->opaque)->noMemory = true;
        return ret;
    }
    // Checked after each codec call, ahead of that call's own error code. The flag is not cleared,
    // so later calls that reach this check fail too.
    HRESULT MemoryStatus() const {
        if (!noMemory) return S_OK;
        win32::log::Error(Category::Decode, "audio decoding: out of memory for a frame");
        return E_OUTOFMEMORY;
    }
    // Computed from the total count, so rounding does not add up: at 48000 Hz, frame 1024 is at
    // 213333 and frame 2048 at 426667, not at twice 213333.
    RefTime TimeOf(std::int64_t index) const {
        return base + av_rescale(index, kRefTimePerSecond, rate);
    }
    HRESULT SetUpSwr(const AVFrame* f);
    HRESULT ConvertFrame(const AVFrame* f, bool flush);
};

AudioDecoder::AudioDecoder() : impl_(std::make_unique<Impl>()) {}
AudioDecoder::~AudioDecoder() = default;

HRESULT AudioDecoder::Create(const AVCodecParameters* params, AVRational timeBase,
                             std::unique_ptr<AudioDecoder>* out) {
    if (!params || !out) return E_POINTER;
    // The result is empty on every later failure; it is filled only once the decoder is complete.
    out->reset();
    if (params->codec_type != AVMEDIA_TYPE_AUDIO) return E_INVALIDARG;
    RouteFfmpegLog();
    const AVCodec* codec = avcodec_find_decoder(params->codec_id);
    if (!codec) {
        win32::log::Error(Category::Decode, "no audio decoder for %s",
                          avcodec_get_name(params->codec_id));
        return E_FAIL;
    }
    std::unique_ptr<AudioDecoder> d(new AudioDecoder());
    Impl& m = *d->impl_;
    m.ctx.reset(avcodec_alloc_context3(codec));
    if (!m.ctx || !m.frame) return E_OUTOFMEMORY;
    int err = avcodec_parameters_to_context(m.ctx.get(), params);
    if (err < 0) {
        win32::log::Error(Category::Decode, "%s decoder: the stream's parameters do not fit: %s",
                          codec->name, ErrorText(err).c_str());
        return HresultFromAverror(err);
    }
    m.ctx->pkt_timebase = timeBase;
    // The Impl is on the heap and stays at this address when the owning pointer is moved to the
    // caller.
    m.ctx->opaque = &m;
    m.ctx->get_buffer2 = &Impl::GetBuffer;
#if LIBAVCODEC_VERSION_MAJOR < 60
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    m.ctx->thread_safe_callbacks = 1;  // GetBuffer only sets a flag; the default does the rest
#pragma GCC diagnostic pop
#endif
    // Sound decodes far faster than pictures: no threads of libavcodec's for it.
    m.ctx->thread_count = 1;
    err = avcodec_open2(m.ctx.get(), codec, nullptr);
    if (err < 0) {
        win32::log::Error(Category::Decode, "cannot open the %s decoder (%d Hz, %d channels): %s",
                          codec->name, params->sample_rate, params->ch_layout.nb_channels,
                          CodecErrorText(err, CodecCall::Open).c_str());
        return CodecStatus(err, CodecCall::Open);
    }
    // What the opened codec reports takes precedence over the stream's parameters, which serve
    // only where it reports nothing.
    m.rate = m.ctx->sample_rate > 0 ? m.ctx->sample_rate : params->sample_rate;
    m.channels = m.ctx->ch_layout.nb_channels > 0 ? m.ctx->ch_layout.nb_channels
                                                  : params->ch_layout.nb_channels;
    if (m.rate <= 0 || m.channels <= 0 || m.channels > 8) {
        win32::log::Error(Category::Decode,
                          "%s decoder: %d Hz with %d channels is not sound "
                          "this framework carries (1 to 8 channels)",
                          codec->name, m.rate, m.channels);
        return E_FAIL;
    }
    m.timeBase = timeBase;
    m.timeline = std::make_unique<AudioTimeline>(m.rate);
    *out = std::move(d);
    return S_OK;
}

int AudioDecoder::SampleRate() const {
    return impl_->rate;
}
int AudioDecoder::Channels() const {
    return impl_->channels;
}
// Can be true while the last silence or sound is still waiting, so the end is reached only when
// Receive also returns S_FALSE.
bool AudioDecoder::Drained() const {
    return impl_->drained;
}

// Keeps the resampler while the frames' rate, format and layout stay the same, and builds a new
// one when any of them changes.
HRESULT AudioDecoder::Impl::SetUpSwr(const AVFrame* f) {
    if (swr && f->sample_rate == swrRate && f->format == swrFormat &&
        av_channel_layout_compare(&f->ch_layout, &swrLayout) == 0) {
        return S_OK;
    }
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, channels);
    AVChannelLayout inLayout{};
    // A frame may give only a channel count, without saying which speakers. The usual layout for
    // that count stands in, for example stereo for two channels.
    if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f->ch_layout.nb_channels <= 0) {
        av_channel_layout_default(
            &inLayout, f->ch_layout.nb_channels > 0 ? f->ch_layout.nb_channels : channels);
    } else {
        av_channel_layout_copy(&inLayout, &f->ch_layout);
    }
    SwrContext* s = nullptr;
    int err =
        swr_alloc_set_opts2(&s, &outLayout, AV_SAMPLE_FMT_S16, rate, &inLayout,
                            static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&outLayout);
    if (err >= 0) err = swr_init(s);
    if (err < 0) {
        win32::log::Error(Category::Convert,
                          "cannot resample %d Hz %s, %d channels to %d Hz s16, %d channels: %s",
                          f->sample_rate,
                          av_get_sample_fmt_name(static_cast<AVSampleFormat>(f->format))
                              ? av_get_sample_fmt_name(static_cast<AVSampleFormat>(f->format))
                              : "?",
                          inLayout.nb_channels, rate, channels, ErrorText(err).c_str());
        swr_free(&s);
        av_channel_layout_uninit(&inLayout);
        return E_FAIL;
    }
    swr.reset(s);
    swrRate = f->sample_rate;
    swrFormat = f->format;
    av_channel_layout_uninit(&swrLayout);
    // Stores the frame's own layout, not the one that stood in for it: an unspecified layout would
    // not compare equal to stereo, and the resampler would be rebuilt for every frame.
    av_channel_layout_copy(&swrLayout, &f->ch_layout);
    av_channel_layout_uninit(&inLayout);
    return S_OK;
}

// Converts one decoded frame (or, with `flush`, what the resampler still holds) and
// places it on the timeline: sets pending and silenceLeft.
HRESULT AudioDecoder::Impl::ConvertFrame(const AVFrame* f, bool flush) {
    // No resampler means that no frame has been converted since the start or the last Flush, so
    // nothing is held back.
    if (!swr && flush) return S_FALSE;
    if (!flush) {
        const HRESULT hr = SetUpSwr(f);
        if (FAILED(hr)) return hr;
    }
    const int inFrames = flush ? 0 : f->nb_samples;
    // An upper bound that includes the samples already held; the buffer is sized for it and cut to
    // the true count below.
    const int cap = swr_get_out_samples(swr.get(), inFrames);
    if (cap <= 0) return S_FALSE;
    pending.samples.resize(static_cast<std::size_t>(cap) * channels);
    auto* dst = reinterpret_cast<std::uint8_t*>(pending.samples.data());
    // Read before the conversion, which changes how much is held. With 10 ms held, a frame stamped
    // 5000000 yields sound starting at 4900000.
    const RefTime delay = swr_get_delay(swr.get(), kRefTimePerSecond);
    const int n =
        swr_convert(swr.get(), &dst, cap,
                    flush ? nullptr : const_cast<const std::uint8_t**>(f->extended_data), inFrames);
    if (n < 0) {
        win32::log::Error(Category::Convert, "resampling the sound failed: %s",
                          ErrorText(n).c_str());
        return E_FAIL;
    }
    // The resampler kept all its input; it comes out with a later frame or the final flush.
    if (n == 0) return S_FALSE;
    RefTime start = kNoTime;
    if (!flush && f->best_effort_timestamp != AV_NOPTS_VALUE) {
        // What the resampler held back comes out first, ahead of this frame's time.
        start = ToRefTime(f->best_effort_timestamp, timeBase) - delay;
    }
    if (!timeline) {
        // First chunk after a seek: the timeline starts where the data does.
        base = start == kNoTime ? 0 : start;
        outIndex = 0;
        timeline = std::make_unique<AudioTimeline>(rate, base);
    }
    const AudioPlacement p = timeline->Place(start, n);
    silenceLeft = p.silenceFrames;
    // Frames to skip are cut from the front. With 1024 stereo frames and 100 to skip, 200 values
    // are erased and 1848 remain. If all are skipped, nothing becomes pending.
    const std::int64_t keep = n - p.skipFrames;
    if (keep > 0) {
        pending.samples.erase(pending.samples.begin(),
                              pending.samples.begin() + p.skipFrames * channels);
        pending.samples.resize(static_cast<std::size_t>(keep) * channels);
        pending.frames = static_cast<int>(keep);
        havePending = true;
    }
    return S_OK;
}

HRESULT AudioDecoder::Send(const AVPacket* pkt) {
    Impl& m = *impl_;
    // After the end a second null packet is harmless, but data is refused until Flush.
    if (m.ended) return pkt ? E_UNEXPECTED : S_OK;
    if (!pkt) m.ended = true;
    const int err = avcodec_send_packet(m.ctx.get(), pkt);
    if (const HRESULT hr = m.MemoryStatus(); FAILED(hr)) return hr;
    if (err == AVERROR(ENOMEM)) {
        win32::log::Error(Category::Decode, "audio decoding: out of memory");
        return E_OUTOFMEMORY;
    }
    if (err == AVERROR(EAGAIN)) {
        win32::log::Error(Category::Decode, "audio decoder handed a packet before it was drained");
        return E_UNEXPECTED;
    }
    if (err < 0)
        win32::log::Debug(Category::Decode, "a sound packet lost to damaged data: %s",
                          ErrorText(err).c_str());
    return S_OK;  // corrupt data: the packet is lost, the timeline fills the hole
}

// Returns S_OK with one chunk, or S_FALSE when the codec needs another packet or everything has
// been handed out; Drained tells the two apart.
HRESULT AudioDecoder::Receive(PcmChunk* out) {
    if (!out) return E_POINTER;
    Impl& m = *impl_;
    for (;;) {
        // Silence goes before the pending sound because it fills the gap ahead of it. A long gap
        // leaves in several chunks of at most kMaxChunkFrames.
        if (m.silenceLeft > 0) {
            const int n = static_cast<int>(std::min<std::int64_t>(m.silenceLeft, kMaxChunkFrames));
            out->start = m.TimeOf(m.outIndex);
            out->frames = n;
            out->samples.assign(static_cast<std::size_t>(n) * m.channels, 0);
            m.silenceLeft -= n;
            m.outIndex += n;
            return S_OK;
        }
        if (m.havePending) {
            m.havePending = false;
            out->start = m.TimeOf(m.outIndex);
            out->frames = m.pending.frames;
            // Swapping avoids a copy and leaves the caller's old buffer to be reused by the next
            // conversion.
            out->samples.swap(m.pending.samples);
            m.outIndex += out->frames;
            return S_OK;
        }
        if (m.drained) return S_FALSE;
        const int err = avcodec_receive_frame(m.ctx.get(), m.frame.get());
        if (const HRESULT hr = m.MemoryStatus(); FAILED(hr)) return hr;
        if (err == AVERROR(EAGAIN)) return S_FALSE;
        if (err == AVERROR(ENOMEM)) {
            win32::log::Error(Category::Decode, "audio decoding: out of memory");
            return E_OUTOFMEMORY;
        }
        if (err == AVERROR_EOF) {
            // The resampler's remainder becomes pending, and the next turn of the loop hands it
            // out before drained ends the stream.
            const HRESULT hr = m.ConvertFrame(nullptr, true);
            if (FAILED(hr)) return hr;
            m.drained = true;
            continue;
        }
        // A damaged frame is passed over and the codec asked again.
        if (err < 0) continue;
        const HRESULT hr = m.ConvertFrame(m.frame.get(), false);
        // Released before the status is looked at, so a failed conversion does not hold the
        // frame's buffer.
        av_frame_unref(m.frame.get());
        if (FAILED(hr)) return hr;
    }
}

// The codec stays open and the output format unchanged. The resampler is dropped because it may
// hold sound from the old position, which would otherwise come out ahead of the new.
void AudioDecoder::Flush() {
    Impl& m = *impl_;
    avcodec_flush_buffers(m.ctx.get());
    m.swr.reset();
    m.swrFormat = -1;
    m.silenceLeft = 0;
    m.havePending = false;
    m.ended = false;
    m.drained = false;
    m.outIndex = 0;
    m.timeline.reset();
}

}  // namespace dshow::ff
