// The PCM ring, the output factory and the recording output.
#include "platform/vfw/player_audio.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/dshow/ffmpeg/guarded_thread.h"

namespace vfw {

std::unique_ptr<AudioOutput> MakeDeviceAudioOutput();  // player_audio_device.cpp

// Blocks of an eighth of the ring: small enough that the writer never waits for the
// reader to finish a large one, large enough that a block is not a handful of frames.
PcmRing::PcmRing(int channels, int capacityFrames)
    : channels_(std::max(channels, 1)),
      blockFrames_(std::max(std::max(capacityFrames, 1) / 8, 1)),
      blocks_(dshow::BoundedQueue<Block>::kUnbounded,
              static_cast<std::size_t>(std::max(capacityFrames, 1)) * channels_ *
                  sizeof(std::int16_t)) {}

bool PcmRing::WriteFrames(const std::int16_t* samples, int frames) {
    while (frames > 0) {
        const int n = std::min(frames, blockFrames_);
        const std::size_t count = static_cast<std::size_t>(n) * channels_;
        Block block(count);
        if (samples) {
            std::memcpy(block.data(), samples, count * sizeof(std::int16_t));
            samples += count;
        }
        waiting_ += n;
        if (!blocks_.Push(std::move(block), count * sizeof(std::int16_t))) {
            waiting_ -= n;
            return false;
        }
        frames -= n;
    }
    return true;
}

bool PcmRing::Write(const std::int16_t* samples, int frames) {
    return samples ? WriteFrames(samples, frames) : false;
}

bool PcmRing::WriteSilence(int frames) {
    return WriteFrames(nullptr, frames);
}

void PcmRing::MarkEnd() {
    ended_ = true;
}

void PcmRing::Close() {
    ended_ = true;
    blocks_.Abort();
    std::lock_guard lock(readMutex_);
    reading_.clear();
    readAt_ = 0;
    waiting_ = 0;
}

int PcmRing::Read(std::int16_t* out, int maxFrames) {
    std::lock_guard lock(readMutex_);
    std::size_t want = static_cast<std::size_t>(std::max(maxFrames, 0)) * channels_;
    std::size_t copied = 0;
    while (want > 0) {
        if (readAt_ == reading_.size()) {
            std::optional<Block> next = blocks_.TryPop();
            if (!next) break;
            reading_ = std::move(*next);
            readAt_ = 0;
            continue;
        }
        const std::size_t n = std::min(want, reading_.size() - readAt_);
        std::memcpy(out + copied, reading_.data() + readAt_, n * sizeof(std::int16_t));
        readAt_ += n;
        copied += n;
        want -= n;
    }
    const int frames = static_cast<int>(copied / channels_);
    waiting_ -= frames;
    return frames;
}

bool PcmRing::Finished() {
    return ended_ && waiting_ <= 0;
}

int PcmRing::Waiting() {
    return static_cast<int>(std::max<std::int64_t>(waiting_, 0));
}

namespace {
AudioOutputFactory& Factory() {
    static AudioOutputFactory factory;
    return factory;
}
}  // namespace

AudioOutputFactory SetAudioOutputFactory(AudioOutputFactory factory) {
    AudioOutputFactory previous = std::move(Factory());
    Factory() = std::move(factory);
    return previous;
}

std::unique_ptr<AudioOutput> MakeAudioOutput() {
    if (Factory()) return Factory()();
    return MakeDeviceAudioOutput();
}

RecordingAudioOutput::RecordingAudioOutput(std::shared_ptr<Log> log) : log_(std::move(log)) {}

RecordingAudioOutput::~RecordingAudioOutput() {
    quit_ = true;
    if (thread_.joinable()) thread_.join();
}

bool RecordingAudioOutput::Start(const PcmFormat& format, PcmRing* ring) {
    if (thread_.joinable() || !ring || format.sampleRate <= 0 || format.channels <= 0) return false;
    format_ = format;
    ring_ = ring;
    log_->sampleRate = format.sampleRate;
    log_->channels = format.channels;
    // Without a thread there is no output: the picture runs on the system clock.
    return SUCCEEDED(dshow::ff::StartThread(win32::log::Category::Player, "the recording output",
                                            &thread_, [this] { Run(); }));
}

void RecordingAudioOutput::SetPaused(bool paused) {
    std::lock_guard lock(clockMutex_);
    if (paused == paused_) return;
    const auto now = std::chrono::steady_clock::now();
    if (paused)
        playedBefore_ += std::chrono::duration<double>(now - playingSince_).count();
    else
        playingSince_ = now;
    paused_ = paused;
}

double RecordingAudioOutput::PlayTime() {
    std::lock_guard lock(clockMutex_);
    if (paused_) return playedBefore_;
    return playedBefore_ +
           std::chrono::duration<double>(std::chrono::steady_clock::now() - playingSince_).count();
}

// Takes what a device would have played since the last step; what the ring cannot
// give yet is lost time, as on a device that runs dry (it plays nothing meanwhile).
// A step that a loaded machine wakes late takes all the playing time it missed, and
// none of the time paused.
void RecordingAudioOutput::Run() {
    constexpr auto kStep = std::chrono::milliseconds(10);
    std::vector<std::int16_t> buffer;
    double last = PlayTime();
    double owed = 0;  // frames a device would have asked for by now
    while (!quit_) {
        std::this_thread::sleep_for(kStep);
        Step(buffer, last, owed);
        ++log_->steps;
    }
}

void RecordingAudioOutput::Step(std::vector<std::int16_t>& buffer, double& last, double& owed) {
    const double now = PlayTime();
    const double elapsed = now - last;
    last = now;
    if (elapsed <= 0) {
        owed = 0;
        return;
    }
    owed += elapsed * format_.sampleRate;
    const int want = static_cast<int>(owed);
    if (want <= 0) return;
    buffer.resize(static_cast<std::size_t>(want) * format_.channels);
    const int got = ring_->Read(buffer.data(), want);
    owed = got < want ? 0 : owed - got;
    std::int64_t audible = 0;
    int peak = log_->peak;
    for (int f = 0; f < got; ++f) {
        bool loud = false;
        for (int c = 0; c < format_.channels; ++c) {
            const int v = std::abs(static_cast<int>(buffer[f * format_.channels + c]));
            loud = loud || v > 0;
            peak = std::max(peak, v);
        }
        audible += loud;
    }
    log_->peak = peak;
    log_->audibleFrames += audible;
    log_->frames += got;
}

}  // namespace vfw
