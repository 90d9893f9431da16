// Audio encoder engine: s16 interleaved PCM in, libavcodec packets out.
#include "platform/dshow/ffmpeg/audio_encoder.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/dshow/ffmpeg/channel_mixer.h"
#include "platform/dshow/ffmpeg/codec_errors.h"
#include "platform/dshow/ffmpeg/ffmpeg_log.h"
#include "platform/dshow/ffmpeg/packet_drain.h"
#include "platform/win32/log.h"

namespace dshow::ff {
namespace {

using win32::log::Category;

// Lets the unique_ptr in Impl release the FIFO with the call that matches av_audio_fifo_alloc.
struct FifoDeleter {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

// Walks the encoder's AV_SAMPLE_FMT_NONE-terminated format list. A codec without a list names no
// limits, so the answer is true. A false answer therefore means the list exists, and Create relies
// on that when it falls back to sample_fmts[0].
bool EncoderTakes(const AVCodec* codec, AVSampleFormat fmt) {
    if (!codec->sample_fmts) return true;
    for (const AVSampleFormat* p = codec->sample_fmts; *p != AV_SAMPLE_FMT_NONE; ++p)
        if (*p == fmt) return true;
    return false;
}

}  // namespace

void AudioEncoder::OutputFormat(const CompressorEntry& entry, int sampleRate, int channels,
                                int* outRate, int* outChannels) {
    int rate = sampleRate;
    // An empty rate list means the compressor sets no limit, so the source rate is kept.
    if (!entry.audio.sampleRates.empty()) {
        auto& rates = entry.audio.sampleRates;
        if (std::find(rates.begin(), rates.end(), sampleRate) == rates.end()) {
            // The nearest rate keeps the resampling step small; ties go to the higher.
            rate = rates.front();
            for (int r : rates) {
                long d = std::labs(static_cast<long>(r) - sampleRate);
                long best = std::labs(static_cast<long>(rate) - sampleRate);
                // The tie rule makes the result independent of the list's order: for 40000 Hz with
                // 32000 and 48000 allowed, both are 8000 away and 48000 wins whichever comes
                // first.
                if (d < best || (d == best && r > rate)) rate = r;
            }
        }
    }
    *outRate = rate;
    *outChannels = std::clamp(channels, 1, std::max(1, entry.audio.maxChannels));
}

// The working state behind AudioEncoder. Samples pass through the optional mixer, then swr, which
// sets the rate and sample format, then fifo, which regroups them into frames of frameSize, and
// then ctx. Convert fills the FIFO and SendFrames empties it, so each Convert is followed by a
// SendFrames.
class AudioEncoder::Impl {
  public:
    CodecContext ctx;
    Swr swr;
    std::unique_ptr<AVAudioFifo, FifoDeleter> fifo;
    Frame frame;
    int frameSize = 0;          // samples per packet fed to the encoder
    bool variableLast = false;  // the encoder takes a short last frame
    // Counts the samples handed to the encoder so far, silence padding included, in units of 1 /
    // output rate.
    int64_t nextPts = 0;
    int inRate = 0, inChannels = 0;
    // Resampler output, laid out as av_samples_alloc_array_and_samples makes it: an array of plane
    // pointers, with conv[0] owning the one block that holds the samples. convCapacity is its size
    // in samples per channel.
    uint8_t** conv = nullptr;
    int convCapacity = 0;
    // Fewer output channels than input ones: mixed down here, ahead of the resampler.
    std::unique_ptr<ChannelMixer> mixer;
    // Kept between calls so that the mixer's output buffer is not allocated anew for each piece.
    std::vector<float> mixed;
    bool flushed = false;

    ~Impl() {
        // The sample block goes first, because its address is stored in the pointer array freed
        // next.
        if (conv) av_freep(&conv[0]);
        av_freep(&conv);
    }

    // libavcodec starts the packets at minus the encoder's priming samples. An AVI
    // cannot say that a stream starts before 0 (the muxer would shift every stream, the
    // picture by whole frames, to make up for it), so the stream starts at 0 with its
    // priming, as every player plays it.
    HRESULT SendAndDrain(const AVFrame* f, AVRational tb, std::vector<Packet>* packets) {
        // The ff:: is needed: inside the class the plain name finds this member, not the free
        // function.
        return ff::SendAndDrain(ctx.get(), f, tb, packets, ctx->initial_padding);
    }

    // Cuts the FIFO into encoder frames. With frameSize 1152 and 3000 samples waiting, two full
    // frames go out and 696 samples stay for the next call; with `final` they go too, either as a
    // short frame or padded with 456 samples of silence.
    HRESULT SendFrames(bool final, AVRational tb, std::vector<Packet>* packets) {
        while (av_audio_fifo_size(fifo.get()) >= frameSize ||
               (final && av_audio_fifo_size(fifo.get()) > 0)) {
            int avail = av_audio_fifo_size(fifo.get());
            int n = std::min(avail, frameSize);
            AVFrame* f = frame.get();
            // The same AVFrame is used on each pass. The unref drops the last buffer, which the
            // encoder may still hold a reference to, and clears every field, so format, rate and
            // layout are set again below.
            av_frame_unref(f);
            f->format = ctx->sample_fmt;
            f->sample_rate = ctx->sample_rate;
            if (av_channel_layout_copy(&f->ch_layout, &ctx->ch_layout) < 0) return E_OUTOFMEMORY;
            // A short last frame is padded with silence unless the encoder takes it.
            f->nb_samples = (n < frameSize && !variableLast) ? frameSize : n;
            if (av_frame_get_buffer(f, 0) < 0) return E_OUTOFMEMORY;
            if (f->nb_samples > n)
                av_samples_set_silence(f->data, n, f->nb_samples - n, ctx->ch_layout.nb_channels,
                                       ctx->sample_fmt);
            if (av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(f->data), n) != n)
                return E_FAIL;
            f->pts = nextPts;
            // Advances by what the encoder was given, padding included, so timestamps stay
            // contiguous.
            nextPts += f->nb_samples;
            HRESULT hr = SendAndDrain(f, tb, packets);
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }

    // Runs the resampler over `frames` input frames (nullptr drains it) into the FIFO.
    HRESULT Convert(const int16_t* samples, int frames) {
        // An upper bound that includes what the resampler still holds from earlier calls, so one
        // swr_convert call can deliver everything.
        int need = swr_get_out_samples(swr.get(), frames);
        if (need < 0) return E_FAIL;
        // The buffer only ever grows; its old contents have already been copied to the FIFO and
        // need not be kept.
        if (need > convCapacity) {
            if (conv) av_freep(&conv[0]);
            av_freep(&conv);
            int lines = 0;
            if (av_samples_alloc_array_and_samples(&conv, &lines, ctx->ch_layout.nb_channels, need,
                                                   ctx->sample_fmt, 0) < 0)
                return E_OUTOFMEMORY;
            convCapacity = need;
        }
        // One plane pointer is enough because both possible inputs, s16 and the mixer's float, are
        // interleaved.
        const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(samples)};
        // When draining there is no input to mix; only the resampler's own remainder is left to
        // fetch.
        if (mixer && samples) {
            mixed.resize(static_cast<size_t>(frames) * mixer->OutputChannels());
            mixer->Mix(samples, frames, mixed.data());
            in[0] = reinterpret_cast<const uint8_t*>(mixed.data());
        }
        int got = swr_convert(swr.get(), conv, convCapacity, samples ? in : nullptr, frames);
        if (got < 0) {
            win32::log::Error(Category::Convert, "resampling for the %s encoder failed: %s",
                              ctx->codec->name, ErrorText(got).c_str());
            return HresultFromAverror(got);
        }
        // The FIFO enlarges itself when needed, so a short write means that memory ran out.
        if (got > 0 && av_audio_fifo_write(fifo.get(), reinterpret_cast<void**>(conv), got) != got)
            return E_OUTOFMEMORY;
        return S_OK;
    }
};

AudioEncoder::AudioEncoder() = default;
// Defined here, where Impl is complete, as the unique_ptr's deleter requires. params_ is a raw
// pointer and needs its own free, which accepts null when Create stopped early.
AudioEncoder::~AudioEncoder() {
    avcodec_parameters_free(&params_);
}

// Builds the chain from the encoder backwards: the opened codec settles sample format and frame
// size, and the resampler and FIFO are then made to fit. Everything hangs on a local `enc` until
// the end, so an early return frees it all and leaves *out empty.
HRESULT AudioEncoder::Create(const CompressorEntry& entry, const AudioEncoderConfig& config,
                             std::unique_ptr<AudioEncoder>* out) {
    if (out == nullptr) return E_POINTER;
    out->reset();
    if (entry.kind != CompressorKind::Audio || entry.encoderName == nullptr) return E_INVALIDARG;
    RouteFfmpegLog();
    if (config.sampleRate <= 0 || config.sampleRate > 768'000 || config.channels <= 0 ||
        config.channels > 64) {
        win32::log::Error(Category::Encode, "%s: %d Hz with %d channels is not sound it takes",
                          entry.encoderName, config.sampleRate, config.channels);
        return E_INVALIDARG;
    }
    const AVCodec* codec = avcodec_find_encoder_by_name(entry.encoderName);
    if (!codec) {
        win32::log::Error(Category::Encode, "no encoder \"%s\" in this libavcodec",
                          entry.encoderName);
        return REGDB_E_CLASSNOTREG;
    }

    std::unique_ptr<AudioEncoder> enc(new AudioEncoder());
    // Only the address is kept, so the catalogue entry must outlive the encoder.
    enc->entry_ = &entry;
    enc->impl_ = std::make_unique<Impl>();
    Impl& im = *enc->impl_;
    OutputFormat(entry, config.sampleRate, config.channels, &enc->outRate_, &enc->outChannels_);
    im.inRate = config.sampleRate;
    im.inChannels = config.channels;

    im.ctx.reset(avcodec_alloc_context3(codec));
    if (!im.ctx) return E_OUTOFMEMORY;
    AVCodecContext* c = im.ctx.get();
    c->sample_rate = enc->outRate_;
    av_channel_layout_default(&c->ch_layout, enc->outChannels_);
    c->sample_fmt = EncoderTakes(codec, entry.audio.sampleFormat) ? entry.audio.sampleFormat
                                                                  : codec->sample_fmts[0];
    c->time_base = AVRational{1, enc->outRate_};
    c->thread_count = 1;  // none of libavcodec's threads: sound encodes fast enough alone
    if (entry.audio.bitRateStereo > 0) {
        // The catalogue's rate is for two channels and is scaled by the count: 192000 gives 96000
        // for mono.
        int64_t rate = entry.audio.bitRateStereo * enc->outChannels_ / 2;
        // MPEG-2 and 2.5 rates (below 32 kHz) have a lower ceiling for Layer-3.
        if (entry.codecId == AV_CODEC_ID_MP3 && enc->outRate_ < 32000)
            rate = std::min<int64_t>(rate, 64'000 * enc->outChannels_ / 2 + 32'000);
        c->bit_rate = rate;
    }
    AVDictionary* opts = nullptr;
    if (entry.audio.options && *entry.audio.options)
        av_dict_parse_string(&opts, entry.audio.options, "=", ":", 0);
    // ADPCM cannot end on a short block, so the last one is padded with silence; the
    // encoders' default 1024-byte block lasts a quarter second at 8 kHz, too long to stay
    // in sync. They take power-of-two blocks: the largest one within 40 ms.
    if (entry.codecId == AV_CODEC_ID_ADPCM_IMA_WAV || entry.codecId == AV_CODEC_ID_ADPCM_MS) {
        const int ch = enc->outChannels_, limit = std::max(1, enc->outRate_ / 25);
        auto samplesIn = [&](int block) {
            return entry.codecId == AV_CODEC_ID_ADPCM_IMA_WAV ? (block - 4 * ch) * 2 / ch + 1
                                                              : (block - 7 * ch) * 2 / ch + 2;
        };
        // For mono IMA at 8 kHz the limit is 320 samples: 64 bytes hold 121, 128 hold 249, and 256
        // would hold 505, so the block is 128 bytes, about 31 ms.
        int block = 32 * ch;
        while (block * 2 <= 8192 && samplesIn(block * 2) <= limit) block *= 2;
        // Set after the entry's own options, so it replaces any block_size given there.
        av_dict_set_int(&opts, "block_size", block, 0);
    }
    int ret = avcodec_open2(c, codec, &opts);
    // avcodec_open2 leaves the options it did not recognise in the dictionary, so it is freed on
    // success and failure alike.
    av_dict_free(&opts);
    if (ret < 0) {
        win32::log::Error(
            Category::Encode, "cannot open the %s encoder at %d Hz, %d channels, %lld bit/s: %s",
            codec->name, c->sample_rate, c->ch_layout.nb_channels,
            static_cast<long long>(c->bit_rate), CodecErrorText(ret, CodecCall::Open).c_str());
        return CodecStatus(ret, CodecCall::Open) == E_OUTOFMEMORY ? E_OUTOFMEMORY : E_FAIL;
    }

    // A codec that takes any frame length reports 0, and the catalogue's size is used. It must be
    // at least 1, or the loop in SendFrames would never end.
    im.frameSize = c->frame_size > 0 ? c->frame_size : std::max(1, entry.audio.frameSamples);
    im.variableLast = c->frame_size <= 0 ||
                      (codec->capabilities &
                       (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;

    enc->params_ = avcodec_parameters_alloc();
    if (!enc->params_) return E_OUTOFMEMORY;
    // Done after avcodec_open2, since opening fills in the extradata, block align and frame size
    // that the file's headers need.
    ret = avcodec_parameters_from_context(enc->params_, c);
    if (ret < 0) return HresultFromAverror(ret);
    enc->params_->codec_tag = entry.waveTag;

    AVChannelLayout inLayout;
    av_channel_layout_default(&inLayout, config.channels);
    AVSampleFormat inFormat = AV_SAMPLE_FMT_S16;
    // Six source channels with a cap of two come here. Otherwise the counts are equal, and the
    // resampler reads the caller's s16 directly.
    if (config.channels > enc->outChannels_) {
        // libswresample would scale a down-mix by the sum of its weights (a centre-only
        // 5.1 source ends 11 dB down) or let it clip in float: ours does neither.
        im.mixer = std::make_unique<ChannelMixer>(inLayout, c->ch_layout, config.sampleRate);
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_copy(&inLayout, &c->ch_layout);
        // From here on the resampler sees the mixer's output: the encoder's own layout in float,
        // so it has only rate and sample format left to change.
        inFormat = AV_SAMPLE_FMT_FLT;
    }
    SwrContext* s = nullptr;
    ret = swr_alloc_set_opts2(&s, &c->ch_layout, c->sample_fmt, c->sample_rate, &inLayout, inFormat,
                              config.sampleRate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    // Ownership is taken before the result is checked, so the failure path below frees the context
    // too.
    im.swr.reset(s);
    if (ret >= 0 && im.swr) ret = swr_init(im.swr.get());
    if (ret < 0 || !im.swr) {
        win32::log::Error(Category::Convert,
                          "no resampler from %d Hz, %d channels to the %s "
                          "encoder's %d Hz, %d channels: %s",
                          config.sampleRate, config.channels, codec->name, c->sample_rate,
                          c->ch_layout.nb_channels,
                          ret < 0 ? ErrorText(ret).c_str() : "out of memory");
        return E_FAIL;
    }
    // Two frames is only a starting size; the FIFO grows when a piece brings more.
    im.fifo.reset(av_audio_fifo_alloc(c->sample_fmt, c->ch_layout.nb_channels, im.frameSize * 2));
    im.frame = MakeFrame();
    if (!im.fifo || !im.frame) return E_OUTOFMEMORY;
    win32::log::Note(Category::Encode,
                     "%s encoder: %d Hz, %d channels, %lld bit/s (from %d Hz, %d)", codec->name,
                     c->sample_rate, c->ch_layout.nb_channels, static_cast<long long>(c->bit_rate),
                     config.sampleRate, config.channels);
    *out = std::move(enc);
    return S_OK;
}

HRESULT AudioEncoder::Encode(const int16_t* samples, size_t frames, std::vector<Packet>* packets) {
    Impl& im = *impl_;
    if (im.flushed) return E_UNEXPECTED;
    if (packets == nullptr || (samples == nullptr && frames > 0)) return E_POINTER;
    // Large buffers are taken in pieces so that the resampler's int counts never overflow.
    constexpr size_t kPiece = 1 << 16;
    while (frames > 0) {
        size_t n = std::min(frames, kPiece);
        HRESULT hr = im.Convert(samples, static_cast<int>(n));
        if (FAILED(hr)) return hr;
        hr = im.SendFrames(false, TimeBase(), packets);
        if (FAILED(hr)) return hr;
        // The pointer moves by source channels, not output ones, because the caller's buffer is
        // still unmixed.
        samples += n * static_cast<size_t>(im.inChannels);
        frames -= n;
    }
    return S_OK;
}

HRESULT AudioEncoder::Flush(std::vector<Packet>* packets) {
    Impl& im = *impl_;
    if (packets == nullptr) return E_POINTER;
    if (im.flushed) return S_OK;
    // Set before the work, so a repeated call returns at once: the encoder must not be sent its
    // end twice.
    im.flushed = true;
    // The stages are emptied in the order the sound passes them: the resampler's tail into the
    // FIFO, the FIFO's remainder into a last frame, and then a null frame that makes the encoder
    // give up its delayed packets. Any other order would lose the end of the sound.
    HRESULT hr = im.Convert(nullptr, 0);
    if (FAILED(hr)) return hr;
    hr = im.SendFrames(true, TimeBase(), packets);
    if (FAILED(hr)) return hr;
    return im.SendAndDrain(nullptr, TimeBase(), packets);
}

}  // namespace dshow::ff
