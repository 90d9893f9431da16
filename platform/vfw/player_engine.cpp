// The player's threads and clock over the media framework's engines.
#include "platform/vfw/player_engine.h"

#include <QTransform>
#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "platform/dshow/ffmpeg/colour_converter.h"
#include "platform/dshow/ffmpeg/ffmpeg_log.h"
#include "platform/dshow/ffmpeg/guarded_thread.h"
#include "platform/dshow/ffmpeg/packet_pump.h"
#include "platform/win32/log.h"

namespace vfw {

namespace ff = dshow::ff;

namespace {

// Decoding for a preview needs no more threads than this.
constexpr int kDecoderThreads = 4;
// Half a second of sound waits decoded for the output.
constexpr int kRingMilliseconds = 500;
// Longest wait between two looks at the clock.
constexpr RefTime kClockPoll = 10 * 10'000;  // 10 ms
// Sound that stays away this long while playing (a stream that starts late in a file,
// or one that decodes to nothing) hands the clock to the system: waiting for it would
// stop the picture, and the reading of the file with it.
constexpr auto kSoundStarved = std::chrono::milliseconds(750);
// Most the sound clock runs on by itself between two reports of the device.
constexpr RefTime kSoundSmoothing = 100 * 10'000;  // 100 ms
// A device that takes no sound for this long while sound waits for it has failed; one
// that is only slow to start (a sound server waking up) is waited for until then.
constexpr auto kDeviceStuck = std::chrono::seconds(3);

}  // namespace

HRESULT PlayerEngine::Open(const std::string& utf8Path, std::unique_ptr<PlayerEngine>* out) {
    if (!out) return E_POINTER;
    out->reset();
    ff::RouteFfmpegLog();
    HRESULT hr = S_OK;
    std::unique_ptr<ff::Reader> reader = ff::OpenSourceReader(utf8Path, &hr);
    if (!reader) return FAILED(hr) ? hr : E_FAIL;
    std::unique_ptr<PlayerEngine> e(new PlayerEngine());
    // The player needs no duration: the scan that reads a program or transport stream
    // for it would only keep the window waiting.
    hr = ff::Demuxer::Open(std::move(reader), &e->demuxer_, true);
    if (FAILED(hr)) return hr;
    for (const ff::StreamInfo& s : e->demuxer_->Streams()) {
        if (s.kind == ff::StreamKind::Video && e->videoIndex_ < 0) {
            if (FAILED(ff::VideoDecoder::Create(s.params, s.timeBase, kDecoderThreads,
                                                &e->videoDecoder_)))
                continue;
            e->videoIndex_ = s.index;
            e->frameTime_ = s.avgTimePerFrame > 0 ? s.avgTimePerFrame : e->frameTime_;
            double width = s.width;
            const AVRational sar = s.params->sample_aspect_ratio;
            if (sar.num > 0 && sar.den > 0) {
                const double ratio = av_q2d(sar);
                if (ratio >= 0.25 && ratio <= 4.0) width *= ratio;
            }
            e->pictureWidth_ = std::max(1, static_cast<int>(std::lround(width)));
            e->pictureHeight_ = s.height;
            e->rotation_ = s.rotation;
            if (s.rotation == 90 || s.rotation == 270)
                std::swap(e->pictureWidth_, e->pictureHeight_);
        } else if (s.kind == ff::StreamKind::Audio && e->audioIndex_ < 0) {
            if (FAILED(ff::AudioDecoder::Create(s.params, s.timeBase, &e->audioDecoder_))) continue;
            e->audioIndex_ = s.index;
        }
    }
    if (e->videoIndex_ < 0 && e->audioIndex_ < 0) {
        win32::log::Error(win32::log::Category::Player,
                          "\"%s\": neither its picture nor its sound can be decoded",
                          utf8Path.c_str());
        return E_FAIL;
    }
    win32::log::Note(win32::log::Category::Player, "playing \"%s\"%s%s", utf8Path.c_str(),
                     e->videoIndex_ >= 0 ? ", picture" : "", e->audioIndex_ >= 0 ? ", sound" : "");
    *out = std::move(e);
    return S_OK;
}

PlayerEngine::~PlayerEngine() {
    Shutdown();
}

HRESULT PlayerEngine::Start(int width, int height, std::function<void()> pictureReady,
                            std::unique_ptr<AudioOutput> output) {
    if (started_) return S_FALSE;
    started_ = true;
    outWidth_ = std::max(width, 1);
    outHeight_ = std::max(height, 1);
    pictureReady_ = std::move(pictureReady);
    if (audioDecoder_ && output) {
        const PcmFormat format{audioDecoder_->SampleRate(), audioDecoder_->Channels()};
        ring_ = std::make_unique<PcmRing>(format.channels,
                                          format.sampleRate * kRingMilliseconds / 1000);
        if (output->Start(format, ring_.get())) {
            output_ = std::move(output);
            sampleRate_ = format.sampleRate;
            soundClock_ = true;
        } else {
            win32::log::Warning(win32::log::Category::Player,
                                "no sound output for %d Hz, %d channels: the picture runs on "
                                "the system clock",
                                format.sampleRate, format.channels);
            ring_.reset();
        }
    }
    // Without an output the sound is not decoded at all.
    if (!output_) {
        audioIndex_ = -1;
        audioDecoder_.reset();
    }
    stats_.soundPlaying = soundClock_;
    anchor_ = std::chrono::steady_clock::now();
    if (!videoDecoder_) {
        VideoItem none;
        none.end = true;
        frames_.Push(std::move(none), 0);
    }
    using win32::log::Category;
    HRESULT hr = dshow::ff::StartThread(
        Category::Player, "the player's reading", &demuxThread_,
        [this] { RunLoop("the player's reading", [this] { DemuxLoop(); }); });
    if (SUCCEEDED(hr) && videoDecoder_)
        hr = dshow::ff::StartThread(
            Category::Player, "the player's picture", &videoThread_,
            [this] { RunLoop("the player's picture", [this] { VideoLoop(); }); });
    if (SUCCEEDED(hr) && audioDecoder_)
        hr = dshow::ff::StartThread(Category::Player, "the player's sound", &audioThread_, [this] {
            RunLoop("the player's sound", [this] { AudioLoop(); });
        });
    if (SUCCEEDED(hr))
        hr = dshow::ff::StartThread(
            Category::Player, "the player's display", &presentThread_,
            [this] { RunLoop("the player's display", [this] { PresentLoop(); }); });
    if (FAILED(hr)) Shutdown();
    return hr;
}

template <class Loop>
void PlayerEngine::RunLoop(const char* what, Loop loop) {
    const HRESULT hr = dshow::ff::Guarded(win32::log::Category::Player, what, [&] {
        loop();
        return S_OK;
    });
    if (FAILED(hr)) {
        // The other loops end as they would at a close; the window keeps what it shows.
        videoPackets_.Abort();
        audioPackets_.Abort();
        frames_.Abort();
        std::lock_guard lock(mutex_);
        wake_.notify_all();
    }
}

void PlayerEngine::Shutdown() {
    if (quit_.exchange(true)) return;
    // The demux thread may wait for a source that does not answer: the cancel ends that
    // wait at once (the read itself is left behind on the reader's thread).
    if (demuxer_) demuxer_->Cancel();
    {
        std::lock_guard lock(mutex_);
        base_ = PositionLocked();
        soundClock_ = false;
        playing_ = false;
        if (output_) stats_.audioFramesHanded = output_->HandedFrames();
        wake_.notify_all();
    }
    videoPackets_.Abort();
    audioPackets_.Abort();
    frames_.Abort();
    if (ring_) ring_->Close();
    // The output reads the ring on its own thread: it goes first.
    std::unique_ptr<AudioOutput> output;
    {
        std::lock_guard lock(mutex_);
        output = std::move(output_);
    }
    output.reset();
    for (std::thread* t : {&demuxThread_, &videoThread_, &audioThread_, &presentThread_})
        if (t->joinable()) t->join();
}

// ---- clock -------------------------------------------------------------------------------

RefTime PlayerEngine::PositionLocked() {
    if (atEnd_) return base_;
    const auto now = std::chrono::steady_clock::now();
    if (soundClock_) {
        const std::int64_t played = output_->PlayedFrames();
        if (played != lastPlayed_ || !playing_) {
            lastPlayed_ = played;
            soundMoved_ = now;
        }
        // A sound server reports what it played in steps of tens of milliseconds; between
        // two reports the clock runs on by the system's time (a little at most), so that
        // frames come at an even pace instead of in pairs. It never runs back.
        const RefTime since =
            std::chrono::duration_cast<std::chrono::nanoseconds>(now - soundMoved_).count() / 100;
        RefTime heard = av_rescale(played, ff::kRefTimePerSecond, sampleRate_) +
                        (playing_ ? std::min(since, kSoundSmoothing) : 0);
        heard = std::max(heard, lastHeard_);
        lastHeard_ = heard;
        // Once the sound has all been heard, has stayed away too long, or the device has
        // failed, the system clock goes on from where the sound stood.
        const bool allHeard = ring_->Finished() && played >= output_->HandedFrames();
        const auto still = now - soundMoved_;
        const bool starved =
            (still > kSoundStarved && ring_->Waiting() == 0) || still > kDeviceStuck;
        if (!allHeard && !starved && !output_->Failed()) return heard;
        if (allHeard) soundEnd_ = av_rescale(played, ff::kRefTimePerSecond, sampleRate_);
        soundClock_ = false;
        base_ = heard;
        anchor_ = now;
    }
    if (!playing_) return base_;
    return base_ +
           std::chrono::duration_cast<std::chrono::nanoseconds>(now - anchor_).count() / 100;
}

RefTime PlayerEngine::Position() {
    std::lock_guard lock(mutex_);
    return PositionLocked();
}

bool PlayerEngine::Playing() {
    std::lock_guard lock(mutex_);
    return playing_;
}

bool PlayerEngine::AtEnd() {
    std::lock_guard lock(mutex_);
    return atEnd_;
}

void PlayerEngine::Play() {
    std::lock_guard lock(mutex_);
    if (!started_ || quit_ || atEnd_ || playing_) return;
    base_ = PositionLocked();
    anchor_ = std::chrono::steady_clock::now();
    playing_ = true;
    if (output_) output_->SetPaused(false);
    wake_.notify_all();
}

void PlayerEngine::Pause() {
    std::lock_guard lock(mutex_);
    if (!playing_) return;
    base_ = PositionLocked();
    playing_ = false;
    // The present thread looks at the stopped clock again before it says it waits.
    stats_.waitingForClock = false;
    if (output_) output_->SetPaused(true);
    wake_.notify_all();
}

void PlayerEngine::SetWaitingForClock(bool waiting) {
    std::lock_guard lock(mutex_);
    stats_.waitingForClock = waiting;
}

void PlayerEngine::WaitFor(RefTime span) {
    std::unique_lock lock(mutex_);
    if (quit_) return;
    const RefTime wait = std::clamp<RefTime>(span, 10'000, kClockPoll);
    wake_.wait_for(lock, std::chrono::microseconds(wait / 10));
}

// Stops on the last frame: the position stays where the film ended, its picture's end or
// its sound's, however late a busy machine let this thread see the clock pass it.
void PlayerEngine::FinishAtEnd(RefTime lastVideoEnd) {
    std::lock_guard lock(mutex_);
    base_ = std::max(lastVideoEnd, soundEnd_);
    atEnd_ = true;
    playing_ = false;
    if (output_) output_->SetPaused(true);
}

Picture PlayerEngine::CurrentPicture() {
    std::lock_guard lock(mutex_);
    return current_;
}

PlayerStats PlayerEngine::Stats() {
    std::lock_guard lock(mutex_);
    PlayerStats s = stats_;
    s.position = PositionLocked();
    // The output starts without being waited for: whether its clock leads is known only
    // as it plays (or fails to).
    s.soundPlaying = soundClock_;
    if (output_) s.audioFramesHanded = output_->HandedFrames();
    return s;
}

// ---- threads -----------------------------------------------------------------------------

void PlayerEngine::DemuxLoop() {
    demuxer_->Stream();
    // A read error ends the film where it is, as the end of the data does.
    const HRESULT hr = ff::PumpPackets(*demuxer_, quit_, [this](ff::Packet pkt) {
        const int index = pkt->stream_index;
        const std::size_t bytes = static_cast<std::size_t>(std::max(pkt->size, 0)) + 128;
        if (index == videoIndex_) return videoPackets_.Push(std::move(pkt), bytes);
        if (index == audioIndex_) return audioPackets_.Push(std::move(pkt), bytes);
        return true;
    });
    if (hr == S_FALSE) return;  // shut down
    // End of stream travels as a null packet.
    videoPackets_.Push(nullptr, 0);
    audioPackets_.Push(nullptr, 0);
}

bool PlayerEngine::DrawFrame(const AVFrame* f, QImage* out) {
    if (f->width <= 0 || f->height <= 0) return false;
    // A turned picture is drawn upright at the output size: scaled first, then turned.
    const bool across = rotation_ == 90 || rotation_ == 270;
    const int width = across ? outHeight_ : outWidth_;
    const int height = across ? outWidth_ : outHeight_;
    sws_.reset(sws_getCachedContext(sws_.release(), f->width, f->height,
                                    static_cast<AVPixelFormat>(f->format), width, height,
                                    AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!sws_) return false;
    const int colourspace = ff::SwsColourspace(f->colorspace);
    const int fullRange = ff::IsFullRange(f) ? 1 : 0;
    if (sws_.get() != swsFor_ || colourspace != swsColourspace_ || fullRange != swsFullRange_) {
        sws_setColorspaceDetails(sws_.get(), sws_getCoefficients(colourspace), fullRange,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        swsFor_ = sws_.get();
        swsColourspace_ = colourspace;
        swsFullRange_ = fullRange;
    }
    // libswscale writes whole vectors: rows are padded to 64 bytes, and the buffer
    // ends with room for one more vector.
    const int stride = (width * 4 + 63) & ~63;
    auto* bits = static_cast<uchar*>(av_malloc(static_cast<std::size_t>(stride) * height + 64));
    if (!bits) return false;
    QImage image(bits, width, height, stride, QImage::Format_RGB32, av_free, bits);
    if (image.isNull()) {
        av_free(bits);
        return false;
    }
    std::uint8_t* planes[4] = {bits, nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
    if (sws_scale(sws_.get(), f->data, f->linesize, 0, f->height, planes, strides) <= 0)
        return false;
    *out = rotation_ ? image.transformed(QTransform().rotate(rotation_)) : std::move(image);
    return true;
}

void PlayerEngine::VideoLoop() {
    ff::Frame frame = ff::MakeFrame();
    RefTime next = 0;  // time of a frame that carries none
    bool first = true;
    auto deliver = [&](AVFrame* f) {
        const RefTime start = f->pts != ff::kNoTime ? f->pts : next;
        const RefTime duration = f->pkt_duration > 0 ? f->pkt_duration : frameTime_;
        next = start + duration;
        // A frame already too late is not drawn at all (the first one always is).
        if (!first && Playing() && Position() > start + 2 * frameTime_) {
            std::lock_guard lock(mutex_);
            ++stats_.framesDropped;
            return true;
        }
        VideoItem item;
        if (!DrawFrame(f, &item.picture.image)) return true;
        first = false;
        item.picture.start = start;
        item.duration = duration;
        const std::size_t bytes = static_cast<std::size_t>(item.picture.image.sizeInBytes());
        return frames_.Push(std::move(item), bytes);
    };
    for (;;) {
        std::optional<ff::Packet> pkt = videoPackets_.Pop();
        if (!pkt) return;  // shut down
        const bool end = !*pkt;
        if (FAILED(videoDecoder_->Send(pkt->get()))) {
            if (!end) videoDecoder_->Send(nullptr);
        }
        while (videoDecoder_->Receive(frame.get()) == S_OK)
            if (!deliver(frame.get())) return;
        if (end || videoDecoder_->Drained()) break;
    }
    // The end carries where the picture ends, frames dropped as too late included.
    VideoItem last;
    last.end = true;
    last.picture.start = next;
    frames_.Push(std::move(last), 0);
}

void PlayerEngine::AudioLoop() {
    const int rate = audioDecoder_->SampleRate();
    const int channels = audioDecoder_->Channels();
    std::int64_t written = 0;  // sample frames in the ring since the start of the file
    ff::PcmChunk chunk;
    // Lays a chunk on the ring's timeline, which starts at the start of the file: a
    // first chunk that starts later is preceded by silence, overlap is cut off.
    auto place = [&]() {
        const std::int64_t at =
            av_rescale(std::max<RefTime>(chunk.start, 0), rate, ff::kRefTimePerSecond);
        while (written < at) {
            const int gap = static_cast<int>(std::min<std::int64_t>(at - written, 8192));
            if (!ring_->WriteSilence(gap)) return false;
            written += gap;
        }
        const std::int64_t skip = std::min<std::int64_t>(written - at, chunk.frames);
        const int frames = chunk.frames - static_cast<int>(skip);
        if (frames <= 0) return true;
        if (!ring_->Write(chunk.samples.data() + skip * channels, frames)) return false;
        written += frames;
        return true;
    };
    for (;;) {
        std::optional<ff::Packet> pkt = audioPackets_.Pop();
        if (!pkt) return;
        const bool end = !*pkt;
        if (FAILED(audioDecoder_->Send(pkt->get()))) {
            if (!end) audioDecoder_->Send(nullptr);
        }
        while (audioDecoder_->Receive(&chunk) == S_OK)
            if (!place()) return;
        if (end || audioDecoder_->Drained()) break;
    }
    ring_->MarkEnd();
}

void PlayerEngine::PresentLoop() {
    bool shown = false;
    RefTime lastEnd = 0;
    for (;;) {
        std::optional<VideoItem> item = frames_.Pop();
        if (!item) return;
        if (item->end) {
            lastEnd = std::max(lastEnd, item->picture.start);
            break;
        }
        const RefTime start = item->picture.start;
        // The first frame is shown at once, while stopped; the others at their time.
        while (shown && !quit_) {
            RefTime now = 0;
            {
                // Told with the look at the clock that decides it, so that nobody sees
                // this thread waiting once it has found the frame due.
                std::lock_guard lock(mutex_);
                now = PositionLocked();
                stats_.waitingForClock = now < start;
            }
            if (now >= start) break;
            WaitFor(start - now);
        }
        SetWaitingForClock(false);
        if (quit_) return;
        lastEnd = std::max(lastEnd, start + item->duration);
        // Two frames due at once: only the later one is worth showing.
        bool laterDue = false;
        const RefTime now = Position();
        frames_.Peek([&](const VideoItem& n) { laterDue = !n.end && n.picture.start <= now; });
        {
            std::lock_guard lock(mutex_);
            if (shown && laterDue) {
                ++stats_.framesDropped;
                continue;
            }
            item->picture.serial = current_.serial + 1;
            current_ = std::move(item->picture);
            ++stats_.framesPublished;
            if (shown && playing_ && now - start > frameTime_) ++stats_.framesLate;
        }
        shown = true;
        if (pictureReady_) pictureReady_();
    }
    // The last frame stays; the film ends when the clock has passed it and the sound has
    // all been heard.
    while (!quit_) {
        bool soundLeft = false;
        RefTime now = 0;
        {
            std::lock_guard lock(mutex_);
            now = PositionLocked();
            soundLeft = soundClock_;
            stats_.waitingForClock = true;  // no frame is left to show
        }
        if (!soundLeft && now >= lastEnd) {
            FinishAtEnd(lastEnd);
            return;
        }
        WaitFor(kClockPoll);
    }
}

}  // namespace vfw
