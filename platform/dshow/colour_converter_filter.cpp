// The colour converter filter: decoded frames in, RGB24 DIB images out at the stream's
// constant frame rate (frames repeated or dropped by their presentation times, so that
// variable rates, gaps and restarts keep their timing), converted over several cores.
// On the way the pictures are turned as the stream's rotation says and interlaced
// frames are deinterlaced; the output type carries the display's pixel shape beside its
// VIDEOINFOHEADER, for the compressor to write into the stream. The RGB24 rows are made
// only when someone reads them: each sample carries its picture (ff::DeferredRgb), so a
// compressor that encodes YUV takes the picture itself and nothing converts it twice.
// Its engines (the converter and its band pool, the turning and deinterlacing graph)
// live only while the graph runs, sized by the run's budget.
#include "platform/dshow/base_filter.h"
#include "platform/dshow/ffmpeg/deferred_rgb.h"
#include "platform/dshow/ffmpeg/frame_rate_mapper.h"
#include "platform/dshow/ffmpeg/picture_filter.h"
#include "platform/dshow/ffmpeg/thread_budget.h"
#include "platform/dshow/filters.h"

namespace dshow {
namespace {

// How far apart the ends of a source's streams may lie and still be the same end.
constexpr REFERENCE_TIME kMaxEndSkew = 5 * ff::kRefTimePerSecond;

class ColourConverterFilter : public BaseFilter {
  public:
    ColourConverterFilter() : BaseFilter(CLSID_TesvanoColourConverter) {
        // Decoded pictures hold the decoder's buffers, which it cannot use again until
        // they come back. One waiting while one is converted keeps the converter as busy
        // as a deeper queue (measured from 576p to 2160p on 2 to 15 cores), and every
        // picture more is memory the decoder's pool keeps for the whole run.
        input_ = AddInputPin(u"Input", InputThread::StageWorker, 1, 16u << 20);
        output_ = AddOutputPin(u"Output");
    }
    ~ColourConverterFilter() override { StopThreads(); }

    HRESULT CheckInputType(InputPin*, const AM_MEDIA_TYPE& mt) override {
        if (mt.majortype != MEDIATYPE_Video || mt.subtype != MEDIASUBTYPE_TesvanoFrame)
            return VFW_E_TYPE_NOT_ACCEPTED;
        auto info = CodecOf(mt);
        return info && info->par->width > 0 && info->par->height > 0 ? S_OK
                                                                     : VFW_E_TYPE_NOT_ACCEPTED;
    }

    HRESULT OnInputConnected(InputPin* pin) override {
        auto info = CodecOf(pin->ConnectedType().get());
        info_ = *info;
        ff::PictureFilter shape(info->rotation);
        shape.OutputSize(info->par->width, info->par->height, &width_, &height_);
        sampleAspect_ = info->sampleAspect;
        if (sampleAspect_.num > 0 && sampleAspect_.den > 0 && width_ != info->par->width)
            sampleAspect_ = AVRational{sampleAspect_.den, sampleAspect_.num};
        return S_OK;
    }

    std::vector<MediaType> OutputTypes(OutputPin*) override {
        std::vector<MediaType> types;
        if (!input_->IsConnected()) return types;
        REFERENCE_TIME avg =
            info_.frameRate.num > 0
                ? av_rescale(ff::kRefTimePerSecond, info_.frameRate.den, info_.frameRate.num)
                : 400000;
        MediaType t = MakeRgb24Type(width_, height_, avg);
        if (t.empty()) return types;
        if (sampleAspect_.num > 0 && sampleAspect_.den > 0) AttachSampleAspect(t, sampleAspect_);
        types.push_back(std::move(t));
        return types;
    }

    HRESULT MakeEngines() override {
        converter_ = std::make_shared<ff::SharedConverter>(width_, height_,
                                                           Budget().ConverterBands(height_));
        picture_ = std::make_unique<ff::PictureFilter>(info_.rotation, Budget().FilterThreads());
        mapper_ = std::make_unique<ff::FrameRateMapper>(info_.frameRate);
        lastFrame_.reset();
        lastDuration_ = 0;
        return S_OK;
    }
    // Samples carry the converter too (ff::DeferredRgb), but once every thread of the run
    // has stopped the queues that held them are empty: this is its last holder, and its
    // pool's threads end here.
    void ReleaseEngines() override {
        converter_.reset();
        picture_.reset();
        mapper_.reset();
        lastFrame_.reset();
    }

    HRESULT Process(InputPin*, SamplePtr s) override {
        if (s->IsEndOfStream() || s->frame) {
            HRESULT hr = picture_->Push(s->IsEndOfStream() ? nullptr : s->frame.get());
            if (FAILED(hr)) return hr;
            for (;;) {
                ff::Frame f = ff::MakeFrame();
                if (!f) return E_OUTOFMEMORY;
                hr = picture_->Pull(f.get());
                if (FAILED(hr)) return hr;
                if (hr == S_FALSE) break;
                hr = Picture(std::move(f));
                if (FAILED(hr)) return hr;
            }
        }
        if (s->IsEndOfStream()) {
            // The stream ends where its data ends: the last picture lasts its own
            // duration, never up to a length the headers claim (a cut file, a
            // timestamp jump or a file that shrank would freeze it for the rest).
            if (lastFrame_) {
                // ... and up to where the data of the other streams ended, when that
                // is near (a file cut short stops its streams where their
                // interleaving left them, up to a second or so apart).
                std::int64_t n = mapper_->Hold(lastDuration_);
                n += mapper_->HoldUntil(s->stop, kMaxEndSkew);
                if (n > 0) {
                    ff::Frame again(av_frame_clone(lastFrame_.get()));
                    if (!again) return E_OUTOFMEMORY;
                    HRESULT hr = Emit(std::move(again), n, mapper_->FramesOut() - n);
                    if (FAILED(hr)) return hr;
                }
            }
            return PushStatus(output_->DeliverEndOfStream());
        }
        return S_OK;
    }

  private:
    // One picture, turned and deinterlaced, onto the constant-rate output.
    HRESULT Picture(ff::Frame frame) {
        std::int64_t first = mapper_->FramesOut();
        std::int64_t n = mapper_->Map(frame->pts);
        // A frame that says how long it lasts may hold the picture past its slot (the
        // still end of a variable-rate clip); one that does not lasts its slot.
        lastDuration_ = frame->pkt_duration;
        if (n <= 0) return S_OK;  // falls into a slot already filled
        // The last picture is kept as a reference too: a stream that ends early repeats it.
        if (!lastFrame_) lastFrame_ = ff::MakeFrame();
        if (!lastFrame_) return E_OUTOFMEMORY;
        av_frame_unref(lastFrame_.get());
        if (av_frame_ref(lastFrame_.get(), frame.get()) < 0) return E_OUTOFMEMORY;
        return Emit(std::move(frame), n, first);
    }

    // `count` samples of one picture; repeats share it.
    HRESULT Emit(ff::Frame picture, std::int64_t count, std::int64_t firstSlot) {
        auto image = std::make_shared<const ff::DeferredRgb>(std::move(picture), converter_);
        for (std::int64_t i = 0; i < count; ++i) {
            auto out = std::make_unique<Sample>();
            out->start = mapper_->SlotTime(firstSlot + i);
            out->stop = mapper_->SlotTime(firstSlot + i + 1);
            out->flags = Sample::kSyncPoint;
            out->deferred = image;
            HRESULT hr = PushStatus(output_->Deliver(std::move(out)));
            if (hr != S_OK) return hr;
        }
        return S_OK;
    }

    InputPin* input_;
    OutputPin* output_;
    // The controlling thread's, set at connect:
    CodecInfo info_;
    int width_ = 0, height_ = 0;
    AVRational sampleAspect_{0, 1};
    // The run's: made and let go by its steps, used by the worker in between.
    std::shared_ptr<ff::SharedConverter> converter_;
    std::unique_ptr<ff::PictureFilter> picture_;
    std::unique_ptr<ff::FrameRateMapper> mapper_;
    ff::Frame lastFrame_;
    ff::RefTime lastDuration_ = 0;  // how long the last picture lasts, when it says
};

}  // namespace

HRESULT CreateColourConverter(IBaseFilter** out) {
    if (!out) return E_POINTER;
    *out = new ColourConverterFilter;
    return S_OK;
}

}  // namespace dshow
