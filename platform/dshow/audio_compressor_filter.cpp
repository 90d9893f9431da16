// The audio compressor filter around one catalogue entry: 16-bit PCM in, the encoder's
// packets out (resampled, remixed and re-framed inside the engine as the codec needs).
// The encoder lives only while the graph runs; what the stream will be (the output's
// media type) is found when the input connects, by an encoder opened and closed again.
#include "platform/dshow/base_filter.h"
#include "platform/dshow/ffmpeg/audio_encoder.h"
#include "platform/dshow/filters.h"

namespace dshow {
namespace {

class AudioCompressorFilter : public BaseFilter {
  public:
    explicit AudioCompressorFilter(const ff::CompressorEntry& entry)
        : BaseFilter(entry.clsid), entry_(entry) {
        input_ = AddInputPin(u"Input", InputThread::StageWorker, 64, 16u << 20);
        output_ = AddOutputPin(u"Output");
    }
    ~AudioCompressorFilter() override { StopThreads(); }

    HRESULT CheckInputType(InputPin*, const AM_MEDIA_TYPE& mt) override {
        MediaType t(mt);
        const WAVEFORMATEX* wf = t.Wave();
        if (mt.majortype != MEDIATYPE_Audio || mt.subtype != MEDIASUBTYPE_PCM || !wf)
            return VFW_E_TYPE_NOT_ACCEPTED;
        if (wf->wFormatTag != WAVE_FORMAT_PCM || wf->wBitsPerSample != 16 || wf->nChannels == 0 ||
            wf->nSamplesPerSec == 0)
            return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }

    HRESULT OnInputConnected(InputPin* pin) override {
        MediaType t = pin->ConnectedType();
        config_.sampleRate = static_cast<int>(t.Wave()->nSamplesPerSec);
        config_.channels = t.Wave()->nChannels;
        std::unique_ptr<ff::AudioEncoder> probe;
        HRESULT hr = ff::AudioEncoder::Create(entry_, config_, &probe);
        if (FAILED(hr)) return hr;
        params_.reset(avcodec_parameters_alloc());
        if (!params_ || avcodec_parameters_copy(params_.get(), probe->Parameters()) < 0)
            return E_OUTOFMEMORY;
        outRate_ = probe->OutputRate();
        outChannels_ = probe->OutputChannels();
        return S_OK;
    }

    std::vector<MediaType> OutputTypes(OutputPin*) override {
        std::vector<MediaType> types;
        if (!input_->IsConnected() || !params_) return types;
        const AVCodecParameters* par = params_.get();
        MediaType t;
        AM_MEDIA_TYPE& mt = t.get();
        mt.majortype = MEDIATYPE_Audio;
        mt.subtype = MediaSubtypeFromFourcc(entry_.waveTag);
        mt.formattype = FORMAT_WaveFormatEx;
        mt.bFixedSizeSamples = entry_.waveTag == WAVE_FORMAT_PCM;
        mt.lSampleSize = static_cast<ULONG>(std::max(1, par->block_align));
        auto* wf = reinterpret_cast<WAVEFORMATEX*>(t.AllocFormat(sizeof(WAVEFORMATEX)));
        if (!wf) return types;
        wf->wFormatTag = entry_.waveTag;
        wf->nChannels = static_cast<WORD>(outChannels_);
        wf->nSamplesPerSec = static_cast<DWORD>(outRate_);
        wf->nBlockAlign = static_cast<WORD>(std::max(1, par->block_align));
        wf->wBitsPerSample = static_cast<WORD>(par->bits_per_coded_sample);
        wf->nAvgBytesPerSec = static_cast<DWORD>(par->bit_rate / 8);
        CodecInfo info;
        info.par = par;
        info.timeBase = AVRational{1, outRate_};
        if (AttachCodec(t, info)) types.push_back(std::move(t));
        return types;
    }

    HRESULT MakeEngines() override {
        HRESULT hr = ff::AudioEncoder::Create(entry_, config_, &encoder_);
        if (FAILED(hr)) return hr;
        // The stream the multiplexer was told of at connect time is the one that comes.
        const AVCodecParameters& p = *encoder_->Parameters();
        if (p.codec_id != params_->codec_id || p.sample_rate != params_->sample_rate ||
            p.ch_layout.nb_channels != params_->ch_layout.nb_channels ||
            p.block_align != params_->block_align || p.frame_size != params_->frame_size)
            return E_UNEXPECTED;
        return S_OK;
    }
    void ReleaseEngines() override { encoder_.reset(); }

    HRESULT Process(InputPin*, SamplePtr s) override {
        std::vector<ff::Packet> packets;
        HRESULT hr;
        if (s->IsEndOfStream()) {
            hr = encoder_->Flush(&packets);
        } else {
            std::size_t frames = s->bytes.size() / (2 * static_cast<std::size_t>(config_.channels));
            hr = encoder_->Encode(reinterpret_cast<const std::int16_t*>(s->bytes.data()), frames,
                                  &packets);
        }
        if (FAILED(hr)) return hr;
        hr = PushStatus(output_->DeliverPackets(packets, encoder_->TimeBase()));
        if (hr != S_OK) return hr;
        if (s->IsEndOfStream()) return PushStatus(output_->DeliverEndOfStream());
        return S_OK;
    }

  private:
    const ff::CompressorEntry& entry_;
    InputPin* input_;
    OutputPin* output_;
    // The controlling thread's, set at connect:
    ff::AudioEncoderConfig config_;
    ff::CodecParameters params_;  // the stream the encoder makes
    int outRate_ = 0, outChannels_ = 0;
    // The run's: made and let go by its steps, used by the worker in between.
    std::unique_ptr<ff::AudioEncoder> encoder_;
};

}  // namespace

HRESULT CreateAudioCompressor(const ff::CompressorEntry& entry, IBaseFilter** out) {
    if (!out) return E_POINTER;
    *out = new AudioCompressorFilter(entry);
    return S_OK;
}

}  // namespace dshow
