// The splitter: demultiplexes the byte stream of a file source into one output pin per
// video and audio stream (video first), on its own thread. It reads only through the
// source's reader, and the demuxer it drives admits only the supported formats and
// never opens anything else (see ff::Demuxer).
//
// Threads: the graph's controlling thread connects, prepares, starts and stops; the
// streaming thread (Loop) alone reads while a run runs, the rewind of a second run
// included, so no read ever waits on the controlling thread. A stop cancels the reader
// (SignalStop, any state of the read), so the streaming thread ends at once however
// the source answers; a read the source never answers is left behind on the reader's
// own thread, and the next run fails instead of reading a source that still holds it.
#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "platform/dshow/base_filter.h"
#include "platform/dshow/ffmpeg/demuxer.h"
#include "platform/dshow/ffmpeg/packet_pump.h"
#include "platform/dshow/file_source.h"
#include "platform/dshow/filters.h"
#include "platform/win32/log.h"

namespace dshow {
namespace {

class Splitter : public BaseFilter {
  public:
    Splitter() : BaseFilter(CLSID_TesvanoSplitter) { input_ = AddInputPin(u"Input", false); }
    ~Splitter() override { StopThreads(); }

    HRESULT CheckInputType(InputPin*, const AM_MEDIA_TYPE& mt) override {
        return mt.majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

    HRESULT OnInputConnected(InputPin* pin) override {
        FileSource* source = FileSource::Behind(pin->Peer().get());
        if (!source) return VFW_E_TYPE_NOT_ACCEPTED;
        HRESULT hr = S_OK;
        auto reader = source->OpenReader(&hr);
        if (!reader) return FAILED(hr) ? hr : E_FAIL;
        std::unique_ptr<ff::Demuxer> demuxer;
        hr = ff::Demuxer::Open(std::move(reader), &demuxer);
        if (FAILED(hr)) return VFW_E_UNKNOWN_FILE_TYPE;
        const auto& streams = demuxer->Streams();
        if (!outputs_.empty() && outputs_.size() != streams.size()) return VFW_E_UNKNOWN_FILE_TYPE;
        if (outputs_.empty()) {
            int v = 0, a = 0;
            for (const auto& s : streams) {
                bool video = s.kind == ff::StreamKind::Video;
                std::u16string name = video ? u"Video" : u"Audio";
                int n = video ? v++ : a++;
                if (n > 0) name += u" " + std::u16string(1, static_cast<char16_t>(u'0' + n % 10));
                outputs_.push_back(AddOutputPin(name));
            }
        }
        demuxer_ = std::move(demuxer);
        used_ = false;
        return S_OK;
    }

    std::vector<MediaType> OutputTypes(OutputPin* pin) override {
        std::vector<MediaType> types;
        if (!demuxer_) return types;
        for (std::size_t i = 0; i < outputs_.size(); ++i)
            if (outputs_[i] == pin) {
                const ff::StreamInfo& s = demuxer_->Streams()[i];
                CodecInfo info;
                info.par = s.params;
                info.timeBase = s.timeBase;
                info.frameRate = s.frameRate;
                info.sampleAspect = s.sampleAspect;
                info.rotation = s.rotation;
                info.duration = s.duration > 0 ? s.duration : demuxer_->Duration();
                MediaType t = MakeCodecType(info);
                if (!t.empty()) types.push_back(std::move(t));
            }
        return types;
    }

    REFERENCE_TIME Duration() override { return demuxer_ ? demuxer_->Duration() : 0; }

    HRESULT Prepare() override {
        if (!demuxer_) return VFW_E_NOT_CONNECTED;
        stopping_ = false;
        // The demuxer logs why it cannot: a read of the last run is still unanswered.
        if (!demuxer_->Rearm()) return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
        return BaseFilter::Prepare();
    }

    HRESULT StartStreaming() override {
        const bool rewind = used_;
        used_ = true;
        return StartThread("the splitter's reading thread", &thread_,
                           [this, rewind] { Loop(rewind); });
    }

    void SignalStop() override {
        stopping_ = true;
        if (demuxer_) demuxer_->Cancel();
        BaseFilter::SignalStop();
    }
    void JoinStop() override {
        if (thread_.joinable()) thread_.join();
        if (demuxer_) demuxer_->Park();
        BaseFilter::JoinStop();
    }

  private:
    // `rewind`: a run after the first reads from the start again.
    void Loop(bool rewind) {
        demuxer_->Stream();
        if (rewind) {
            const HRESULT hr = demuxer_->Seek(0);
            if (FAILED(hr)) {
                if (!stopping_) ReportError(hr);
                return;
            }
        }
        // Map FFmpeg stream indices to our pins once.
        std::vector<OutputPin*> byIndex;
        std::vector<AVRational> timeBases;
        for (std::size_t i = 0; i < outputs_.size(); ++i) {
            const ff::StreamInfo& s = demuxer_->Streams()[i];
            if (s.index >= static_cast<int>(byIndex.size())) {
                byIndex.resize(s.index + 1, nullptr);
                timeBases.resize(s.index + 1);
            }
            if (outputs_[i]->IsConnected()) byIndex[s.index] = outputs_[i];
            timeBases[s.index] = s.timeBase;
        }
        REFERENCE_TIME contentEnd = 0;  // end of the latest packet read, of any stream
        bool failed = false;            // a stage failed (and has reported why)
        const HRESULT readResult = ff::PumpPackets(*demuxer_, stopping_, [&](ff::Packet pkt) {
            int idx = pkt->stream_index;
            if (idx < 0 || idx >= static_cast<int>(byIndex.size()) || !byIndex[idx]) return true;
            pkt->time_base = timeBases[idx];
            auto sample = std::make_unique<Sample>();
            sample->start = ff::ToRefTime(pkt->pts, pkt->time_base);
            if (sample->start != ff::kNoTime) {
                const REFERENCE_TIME length =
                    pkt->duration > 0 ? ff::ToRefTime(pkt->duration, pkt->time_base) : 0;
                contentEnd = std::max(contentEnd, sample->start + length);
            }
            if (pkt->flags & AV_PKT_FLAG_KEY) sample->flags |= Sample::kSyncPoint;
            sample->packet = std::move(pkt);
            switch (byIndex[idx]->Deliver(std::move(sample))) {
                case Push::Taken:
                    return true;
                case Push::Ended:
                    // That stream is done with; the others go on while any is left.
                    byIndex[idx] = nullptr;
                    return std::any_of(byIndex.begin(), byIndex.end(),
                                       [](OutputPin* p) { return p != nullptr; });
                case Push::Stopping:
                    return false;
                case Push::Failed:
                    // The run ends on that failure: reading on would feed nothing.
                    failed = true;
                    return false;
            }
            return false;
        });
        // Stopped, failed downstream, or every stage has ended: nothing to tell downstream.
        if (readResult == S_FALSE || readResult == E_ABORT || stopping_ || failed) return;
        if (FAILED(readResult)) {
            // Data that cannot be read any further fails the run; what was read before
            // still goes on into the output, which is finished as at an end.
            if (IGraphEvents* events = Events())
                events->SourceFailed(readResult);
            else
                ReportError(readResult);
        }
        for (OutputPin* p : byIndex)
            if (p) p->DeliverEndOfStream(contentEnd);
    }

    // Set while stopped, by the controlling thread; read by the streaming thread while
    // a run runs (its start and join order the two). The demuxer is the streaming
    // thread's while it runs, but for its Cancel, which SignalStop calls meanwhile.
    InputPin* input_;
    std::vector<OutputPin*> outputs_;
    std::unique_ptr<ff::Demuxer> demuxer_;
    std::thread thread_;  // the controlling thread's
    std::atomic<bool> stopping_{false};
    bool used_ = false;  // the controlling thread's: a run has read, the next rewinds
};

}  // namespace

HRESULT CreateSplitter(IBaseFilter** out) {
    if (!out) return E_POINTER;
    *out = new Splitter;
    return S_OK;
}

}  // namespace dshow
