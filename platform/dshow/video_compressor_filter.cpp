// The video compressor filter around one catalogue entry: RGB24 DIB images in, the
// encoder's packets out (one stream for the AVI multiplexer). A frame size the encoder
// cannot take refuses the connection. A sample whose rows nobody has made yet is
// encoded from the picture it carries when the encoder takes pictures (YUV formats),
// so the picture is not turned into RGB24 and back. The encoder, its threads and its
// pools live only while the graph runs; what the stream will be (the output's media
// type) is found when the input connects, with a context of no threads opened and closed
// again.
#include <cstring>

#include "platform/dshow/base_filter.h"
#include "platform/dshow/describe.h"
#include "platform/dshow/ffmpeg/deferred_rgb.h"
#include "platform/dshow/ffmpeg/ref_time.h"
#include "platform/dshow/ffmpeg/thread_budget.h"
#include "platform/dshow/ffmpeg/video_encoder.h"
#include "platform/dshow/filters.h"
#include "platform/win32/log.h"

namespace dshow {
namespace {

class VideoCompressorFilter : public BaseFilter {
  public:
    explicit VideoCompressorFilter(const ff::CompressorEntry& entry)
        : BaseFilter(entry.clsid), entry_(entry) {
        // Each sample holds a decoded picture (and its RGB24 rows once someone reads
        // them). The encoder's own thread takes pictures a step behind this one, so one
        // waiting here keeps it busy; deeper queues only hold the decoder's buffers.
        input_ = AddInputPin(u"Input", InputThread::StageWorker, 1, 16u << 20);
        output_ = AddOutputPin(u"Output");
    }
    ~VideoCompressorFilter() override { StopThreads(); }

    HRESULT CheckInputType(InputPin*, const AM_MEDIA_TYPE& mt) override {
        MediaType t(mt);
        const VIDEOINFOHEADER* vih = t.Video();
        if (mt.majortype != MEDIATYPE_Video || mt.subtype != MEDIASUBTYPE_RGB24 || !vih)
            return VFW_E_TYPE_NOT_ACCEPTED;
        const BITMAPINFOHEADER& bih = vih->bmiHeader;
        // Only bottom-up 24-bit rows, as the RGB24 type lays them out.
        if (bih.biBitCount != 24 || bih.biWidth <= 0 || bih.biHeight <= 0 ||
            bih.biCompression != BI_RGB)
            return VFW_E_TYPE_NOT_ACCEPTED;
        if (!ff::VideoEncoder::AcceptsFrameSize(entry_, bih.biWidth, bih.biHeight)) {
            NoteRefusal(std::string(entry_.friendlyName) + " cannot encode pictures of " +
                        std::to_string(bih.biWidth) + "x" + std::to_string(bih.biHeight) +
                        (entry_.video.sizePolicy == ff::SizePolicy::FixedDv
                             ? " (only 720x576 and 720x480)"
                             : ""));
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
        return S_OK;
    }

    HRESULT OnInputConnected(InputPin* pin) override {
        MediaType t = pin->ConnectedType();
        const VIDEOINFOHEADER* vih = t.Video();
        config_.width = vih->bmiHeader.biWidth;
        config_.height = vih->bmiHeader.biHeight;
        config_.frameRate = ff::FrameRateFromAvgTimePerFrame(vih->AvgTimePerFrame);
        config_.sampleAspect = SampleAspectOf(t.get());
        return ff::VideoEncoder::Describe(entry_, config_, &format_);
    }

    std::vector<MediaType> OutputTypes(OutputPin*) override {
        std::vector<MediaType> types;
        if (!input_->IsConnected() || !format_.params) return types;
        MediaType t;
        AM_MEDIA_TYPE& mt = t.get();
        mt.majortype = MEDIATYPE_Video;
        mt.subtype = entry_.fourcc ? MediaSubtypeFromFourcc(entry_.fourcc) : MEDIASUBTYPE_RGB24;
        mt.formattype = FORMAT_VideoInfo;
        mt.bTemporalCompression = entry_.fourcc != 0;
        auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(t.AllocFormat(sizeof(VIDEOINFOHEADER)));
        if (!vih) return types;
        int w = format_.encodedWidth, h = format_.encodedHeight;
        vih->rcSource = RECT{0, 0, w, h};
        vih->rcTarget = vih->rcSource;
        AVRational fr = format_.frameRate;
        vih->AvgTimePerFrame = av_rescale(ff::kRefTimePerSecond, fr.den, fr.num);
        vih->dwBitRate = static_cast<DWORD>(format_.params->bit_rate);
        vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        vih->bmiHeader.biWidth = w;
        vih->bmiHeader.biHeight = h;
        vih->bmiHeader.biPlanes = 1;
        vih->bmiHeader.biBitCount = static_cast<WORD>(format_.BitCount());
        vih->bmiHeader.biCompression = entry_.fourcc;
        vih->bmiHeader.biSizeImage = static_cast<DWORD>(ff::DibImageSize24(w, h));
        CodecInfo info;
        info.par = format_.params.get();
        info.timeBase = format_.timeBase;
        info.frameRate = fr;
        if (AttachCodec(t, info)) types.push_back(std::move(t));
        return types;
    }

    HRESULT MakeEngines() override {
        ff::VideoEncoderConfig config = config_;
        config.cores = Budget().Cores();
        HRESULT hr = ff::VideoEncoder::Create(entry_, config, &encoder_);
        if (FAILED(hr)) return hr;
        // The stream the multiplexer was told of at connect time is the one that comes.
        if (!SameStream(*encoder_->Parameters(), *format_.params)) {
            win32::log::Error(win32::log::Category::Encode,
                              "the %s encoder made for the run gives another stream than the "
                              "one its output connected with",
                              entry_.friendlyName);
            return E_UNEXPECTED;
        }
        lastIndex_ = -1;
        return S_OK;
    }
    void ReleaseEngines() override { encoder_.reset(); }

    HRESULT Process(InputPin*, SamplePtr s) override {
        std::vector<ff::Packet> packets;
        HRESULT hr;
        const AVFrame* picture = nullptr;
        if (s->deferred && encoder_->TakesPicture(s->deferred->Picture()))
            picture = s->deferred->Picture();
        else if (hr = s->MakeBytes(); FAILED(hr))
            return hr;
        if (s->IsEndOfStream()) {
            hr = encoder_->Flush(&packets);
        } else if (av_cmp_q(encoder_->FrameRate(), config_.frameRate) != 0) {
            hr = Resample(*s, picture, &packets);
        } else {
            AVRational fr = encoder_->FrameRate();
            // Frame number from the sample's start time on the constant-rate grid.
            std::int64_t index =
                av_rescale_rnd(s->start, fr.num, ff::kRefTimePerSecond * fr.den, AV_ROUND_NEAR_INF);
            if (index <= lastIndex_) index = lastIndex_ + 1;
            lastIndex_ = index;
            hr = picture ? encoder_->EncodePicture(picture, index, &packets)
                         : encoder_->Encode(s->bytes.data(), s->bytes.size(), index, &packets);
        }
        if (FAILED(hr)) return hr;
        hr = PushStatus(output_->DeliverPackets(packets, encoder_->TimeBase()));
        if (hr != S_OK) return hr;
        if (s->IsEndOfStream()) return PushStatus(output_->DeliverEndOfStream());
        return S_OK;
    }

  private:
    // For an encoder at another rate than its input (DV at its standard's rate): every
    // output frame shows the picture that covers its start, so frames are repeated or
    // dropped and the timing stays.
    HRESULT Resample(const Sample& s, const AVFrame* picture, std::vector<ff::Packet>* packets) {
        const AVRational out = encoder_->FrameRate(), in = config_.frameRate;
        const REFERENCE_TIME stop =
            s.stop > s.start ? s.stop : s.start + av_rescale(ff::kRefTimePerSecond, in.den, in.num);
        auto slotTime = [&](std::int64_t k) {
            return av_rescale(k, out.den * ff::kRefTimePerSecond, out.num);
        };
        for (std::int64_t k = lastIndex_ + 1; slotTime(k) < stop; ++k) {
            HRESULT hr = picture ? encoder_->EncodePicture(picture, k, packets)
                                 : encoder_->Encode(s.bytes.data(), s.bytes.size(), k, packets);
            if (FAILED(hr)) return hr;
            lastIndex_ = k;
        }
        return S_OK;
    }

    static bool SameStream(const AVCodecParameters& a, const AVCodecParameters& b) {
        return a.codec_id == b.codec_id && a.codec_tag == b.codec_tag && a.width == b.width &&
               a.height == b.height && a.format == b.format &&
               a.bits_per_coded_sample == b.bits_per_coded_sample &&
               a.extradata_size == b.extradata_size &&
               (a.extradata_size == 0 ||
                std::memcmp(a.extradata, b.extradata, static_cast<size_t>(a.extradata_size)) == 0);
    }

    const ff::CompressorEntry& entry_;
    InputPin* input_;
    OutputPin* output_;
    // The controlling thread's, set at connect:
    ff::VideoEncoderConfig config_;
    ff::VideoStreamFormat format_;
    // The run's: made and let go by its steps, used by the worker in between.
    std::unique_ptr<ff::VideoEncoder> encoder_;
    std::int64_t lastIndex_ = -1;
};

}  // namespace

HRESULT CreateVideoCompressor(const ff::CompressorEntry& entry, IBaseFilter** out) {
    if (!out) return E_POINTER;
    *out = new VideoCompressorFilter(entry);
    return S_OK;
}

}  // namespace dshow
