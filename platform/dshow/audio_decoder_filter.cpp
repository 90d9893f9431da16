// The audio decoder filter: compressed audio packets in, interleaved 16-bit PCM out on
// a continuous timeline (gaps filled with silence, overlaps trimmed), on its own thread.
// It is also the framework's audio converter: whatever the codec's sample format, the
// output is PCM. The decoder lives only while the graph runs; the output's rate and
// channels are found when the input connects, by a decoder opened and closed again.
#include "platform/dshow/base_filter.h"
#include "platform/dshow/ffmpeg/audio_decoder.h"
#include "platform/dshow/filters.h"

namespace dshow {
namespace {

class AudioDecoderFilter : public BaseFilter {
  public:
    AudioDecoderFilter() : BaseFilter(CLSID_TesvanoAudioDecoder) {
        input_ = AddInputPin(u"Input", true, 512, 32u << 20);
        output_ = AddOutputPin(u"Output");
    }
    ~AudioDecoderFilter() override { StopThreads(); }

    HRESULT CheckInputType(InputPin*, const AM_MEDIA_TYPE& mt) override {
        if (mt.majortype != MEDIATYPE_Audio || mt.subtype != MEDIASUBTYPE_TesvanoCompressed)
            return VFW_E_TYPE_NOT_ACCEPTED;
        auto info = CodecOf(mt);
        return info && avcodec_find_decoder(info->par->codec_id) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

    HRESULT OnInputConnected(InputPin* pin) override {
        type_ = pin->ConnectedType();
        std::unique_ptr<ff::AudioDecoder> probe;
        HRESULT hr = MakeDecoder(&probe);
        if (FAILED(hr)) return hr;
        rate_ = probe->SampleRate();
        channels_ = probe->Channels();
        return S_OK;
    }

    std::vector<MediaType> OutputTypes(OutputPin*) override {
        std::vector<MediaType> types;
        if (!input_->IsConnected() || rate_ <= 0) return types;
        types.push_back(MakePcmType(rate_, channels_));
        return types;
    }

    HRESULT MakeEngines() override {
        HRESULT hr = MakeDecoder(&decoder_);
        if (FAILED(hr)) return hr;
        // The connection's type is what comes out.
        if (decoder_->SampleRate() != rate_ || decoder_->Channels() != channels_)
            return E_UNEXPECTED;
        return S_OK;
    }
    void ReleaseEngines() override { decoder_.reset(); }

    HRESULT Prepare() override {
        end_ = ff::kNoTime;
        return BaseFilter::Prepare();
    }

    HRESULT Process(InputPin*, SamplePtr s) override {
        HRESULT hr = decoder_->Send(s->IsEndOfStream() ? nullptr : s->packet.get());
        if (FAILED(hr)) return hr;
        for (;;) {
            ff::PcmChunk chunk;
            hr = decoder_->Receive(&chunk);
            if (FAILED(hr)) return hr;
            if (hr == S_FALSE) break;
            auto out = std::make_unique<Sample>();
            out->start = chunk.start;
            out->stop = chunk.start +
                        av_rescale(chunk.frames, ff::kRefTimePerSecond, decoder_->SampleRate());
            end_ = out->stop;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(chunk.samples.data());
            out->bytes.assign(bytes, bytes + chunk.samples.size() * sizeof(std::int16_t));
            hr = PushStatus(output_->Deliver(std::move(out)));
            if (hr != S_OK) return hr;
        }
        if (s->IsEndOfStream()) {
            hr = PadTo(s->stop);
            if (FAILED(hr)) return hr;
            return PushStatus(output_->DeliverEndOfStream(s->stop));
        }
        return S_OK;
    }

  private:
    // Silence from the end of the sound to where the source's data ended, when that
    // is near: a file cut short stops its streams where their interleaving left them,
    // and the picture holds its last frame up to the same point.
    HRESULT PadTo(REFERENCE_TIME contentEnd) {
        constexpr REFERENCE_TIME kMaxEndSkew = 5 * ff::kRefTimePerSecond;
        if (end_ == ff::kNoTime || contentEnd <= end_ || contentEnd > end_ + kMaxEndSkew)
            return S_OK;
        const int rate = decoder_->SampleRate(), channels = decoder_->Channels();
        std::int64_t frames = av_rescale(contentEnd - end_, rate, ff::kRefTimePerSecond);
        std::int64_t done = 0;
        while (done < frames) {
            const std::int64_t n = std::min<std::int64_t>(frames - done, rate / 10 + 1);
            auto out = std::make_unique<Sample>();
            out->start = end_ + av_rescale(done, ff::kRefTimePerSecond, rate);
            out->stop = end_ + av_rescale(done + n, ff::kRefTimePerSecond, rate);
            out->bytes.assign(static_cast<std::size_t>(n * channels) * sizeof(std::int16_t), 0);
            HRESULT hr = PushStatus(output_->Deliver(std::move(out)));
            if (hr != S_OK) return hr;
            done += n;
        }
        end_ = contentEnd;
        return S_OK;
    }

    HRESULT MakeDecoder(std::unique_ptr<ff::AudioDecoder>* out) {
        auto info = CodecOf(type_.get());
        if (!info) return VFW_E_TYPE_NOT_ACCEPTED;
        return ff::AudioDecoder::Create(info->par, info->timeBase, out);
    }

    InputPin* input_;
    OutputPin* output_;
    // The controlling thread's, set at connect:
    MediaType type_;
    int rate_ = 0, channels_ = 0;  // of the PCM that comes out
    // The run's: made and let go by its steps, used by the worker in between.
    std::unique_ptr<ff::AudioDecoder> decoder_;
    REFERENCE_TIME end_ = ff::kNoTime;  // where the sound delivered so far ends
};

}  // namespace

HRESULT CreateAudioDecoder(IBaseFilter** out) {
    if (!out) return E_POINTER;
    *out = new AudioDecoderFilter;
    return S_OK;
}

}  // namespace dshow
