// The video decoder filter: compressed video packets in, decoded frames out, on its own
// worker thread (libavcodec adds its frame and slice threads, as many as the run's budget
// gives). The decoder lives only while the graph runs.
#include "platform/dshow/base_filter.h"
#include "platform/dshow/ffmpeg/thread_budget.h"
#include "platform/dshow/ffmpeg/video_decoder.h"
#include "platform/dshow/filters.h"

namespace dshow {
namespace {

class VideoDecoderFilter : public BaseFilter {
  public:
    VideoDecoderFilter() : BaseFilter(CLSID_TesvanoVideoDecoder) {
        // About a second of packets lets the splitter run ahead over audio; more only
        // holds memory, as the pictures they become wait for the encoder anyway.
        input_ = AddInputPin(u"Input", true, 32, 64u << 20);
        output_ = AddOutputPin(u"Output");
    }
    ~VideoDecoderFilter() override { StopThreads(); }

    HRESULT CheckInputType(InputPin*, const AM_MEDIA_TYPE& mt) override {
        if (mt.majortype != MEDIATYPE_Video || mt.subtype != MEDIASUBTYPE_TesvanoCompressed)
            return VFW_E_TYPE_NOT_ACCEPTED;
        auto info = CodecOf(mt);
        // Refuses a codec libavcodec has no decoder for while connecting, rather than failing once
        // data flows.
        return info && avcodec_find_decoder(info->par->codec_id) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

    HRESULT OnInputConnected(InputPin* pin) override {
        type_ = pin->ConnectedType();
        return S_OK;
    }

    std::vector<MediaType> OutputTypes(OutputPin*) override {
        std::vector<MediaType> types;
        auto info = CodecOf(type_.get());
        // type_ stays set after a disconnect, so the connection itself has to be asked too.
        if (!input_->IsConnected() || !info) return types;
        MediaType t;
        t.get().majortype = MEDIATYPE_Video;
        t.get().subtype = MEDIASUBTYPE_TesvanoFrame;
        t.get().formattype = FORMAT_TesvanoCodec;
        if (AttachCodec(t, *info)) types.push_back(std::move(t));
        return types;
    }

    HRESULT MakeEngines() override {
        auto info = CodecOf(type_.get());
        if (!info) return VFW_E_NOT_CONNECTED;
        const int threads = Budget().DecoderThreads(info->par->width, info->par->height);
        return ff::VideoDecoder::Create(info->par, info->timeBase, threads, &decoder_);
    }
    void ReleaseEngines() override { decoder_.reset(); }

    HRESULT Process(InputPin*, SamplePtr s) override {
        HRESULT hr = decoder_->Send(s->IsEndOfStream() ? nullptr : s->packet.get());
        if (FAILED(hr)) return hr;
        for (;;) {
            ff::Frame frame = ff::MakeFrame();
            if (!frame) return E_OUTOFMEMORY;
            hr = decoder_->Receive(frame.get());
            if (FAILED(hr)) return hr;
            if (hr == S_FALSE) break;
            auto out = std::make_unique<Sample>();
            out->start = frame->pts;
            out->frame = std::move(frame);
            hr = PushStatus(output_->Deliver(std::move(out)));
            if (hr != S_OK) return hr;
        }
        if (s->IsEndOfStream()) return PushStatus(output_->DeliverEndOfStream(s->stop));
        return S_OK;
    }

  private:
    InputPin* input_;
    OutputPin* output_;
    MediaType type_;                             // the controlling thread's, set at connect
    std::unique_ptr<ff::VideoDecoder> decoder_;  // the run's: made and let go by its steps
};

}  // namespace

HRESULT CreateVideoDecoder(IBaseFilter** out) {
    if (!out) return E_POINTER;
    *out = new VideoDecoderFilter;
    return S_OK;
}

}  // namespace dshow
