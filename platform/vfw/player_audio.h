// Sound of the player window: the PCM the player's audio thread decodes waits in a
// PcmRing, from which an AudioOutput takes it on a thread of its own. What the output
// has played is the player's clock while there is sound; the picture follows it.
//
// The real output is the default device of Qt Multimedia. A test installs another
// output through SetAudioOutputFactory (a RecordingAudioOutput takes the sound at the
// pace of a device and counts it, without a device).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dshow/bounded_queue.h"

namespace vfw {

// Interleaved signed 16-bit PCM.
struct PcmFormat {
    int sampleRate = 0;
    int channels = 0;
};

// The bounded hand-off of PCM sample frames between one writer (the player's audio
// thread) and one reader (the output's thread): blocks of frames on the framework's one
// BoundedQueue, bounded by the bytes of `capacityFrames` frames. The reader takes any
// number of frames at a time, across blocks.
class PcmRing {
  public:
    PcmRing(int channels, int capacityFrames);

    // Appends `frames` frames, waiting while the ring is full; false once it is closed.
    bool Write(const std::int16_t* samples, int frames);
    // Appends silence, in the same way.
    bool WriteSilence(int frames);
    // No more sound will be written; what is in the ring still comes out.
    void MarkEnd();
    // Ends the ring for both sides: writers return at once, readers get nothing more.
    void Close();

    // Copies up to `maxFrames` frames into `out`; returns the count (0 when none waits).
    // Never waits.
    int Read(std::int16_t* out, int maxFrames);
    // Everything written has been read and nothing more will come.
    bool Finished();
    // Sample frames written and not yet read.
    int Waiting();
    int Channels() const { return channels_; }
    // Writers waiting for room right now.
    int BlockedWriters() const { return blocks_.PushWaiters(); }

  private:
    using Block = std::vector<std::int16_t>;
    bool WriteFrames(const std::int16_t* samples, int frames);
    const int channels_;
    const int blockFrames_;  // most frames one block holds
    dshow::BoundedQueue<Block> blocks_;
    std::mutex readMutex_;  // the block being read
    Block reading_;
    std::size_t readAt_ = 0;                // samples of `reading_` already read
    std::atomic<std::int64_t> waiting_{0};  // frames written, not yet read
    std::atomic<bool> ended_{false};
};

// A sound output. Every call comes from the player's owner thread; the output reads
// the ring on a thread of its own.
class AudioOutput {
  public:
    virtual ~AudioOutput() = default;
    // Starts the output, paused, reading from `ring` (which outlives the output), without
    // waiting for a device. False only for a format it cannot take at all; a device that
    // is missing, refuses the format or fails later shows as Failed(), and the player's
    // clock then falls back to the system's.
    virtual bool Start(const PcmFormat& format, PcmRing* ring) = 0;
    virtual void SetPaused(bool paused) = 0;
    // Sample frames heard so far: taken from the ring, less what still waits in the
    // device. Never decreases. Any thread.
    virtual std::int64_t PlayedFrames() = 0;
    // Sample frames taken from the ring so far. Any thread.
    virtual std::int64_t HandedFrames() = 0;
    // The device has failed since Start: its clock no longer moves. Any thread.
    virtual bool Failed() = 0;
};

// Makes the output of each new player; an empty function restores the real device.
// Returns the factory it replaces. User-interface thread.
using AudioOutputFactory = std::function<std::unique_ptr<AudioOutput>()>;
AudioOutputFactory SetAudioOutputFactory(AudioOutputFactory factory);
// The output a new player gets: the installed factory's, else the default device's.
std::unique_ptr<AudioOutput> MakeAudioOutput();

// Runs on the device output's own thread before it looks for the default device, in
// every player started after the call: a device that is slow to start, for tests. An
// empty function removes it. Any thread.
void SetSoundDeviceStartHook(std::function<void()> hook);

// An output without a device: a thread of its own takes the sound from the ring in
// steps of 10 ms at the pace of the format's rate, as a device would, with no latency,
// and counts what it took. What it heard is kept in a Log that outlives the output.
class RecordingAudioOutput final : public AudioOutput {
  public:
    struct Log {
        std::atomic<std::int64_t> frames{0};         // sample frames taken
        std::atomic<std::int64_t> audibleFrames{0};  // of which not silent
        std::atomic<int> peak{0};                    // largest absolute sample value
        std::atomic<int> sampleRate{0};
        std::atomic<int> channels{0};
        // Steps its thread has made, each whole (what it took counted): a test that saw
        // two more steps knows the output has looked at its clock since.
        std::atomic<std::int64_t> steps{0};
    };
    explicit RecordingAudioOutput(std::shared_ptr<Log> log = std::make_shared<Log>());
    ~RecordingAudioOutput() override;

    bool Start(const PcmFormat& format, PcmRing* ring) override;
    void SetPaused(bool paused) override;
    std::int64_t PlayedFrames() override { return log_->frames.load(); }
    std::int64_t HandedFrames() override { return log_->frames.load(); }
    bool Failed() override { return false; }

  private:
    void Run();
    void Step(std::vector<std::int16_t>& buffer, double& last, double& owed);
    // Seconds it has been unpaused since Start, counted from the instants SetPaused was
    // called, not from when its thread next wakes up.
    double PlayTime();
    std::shared_ptr<Log> log_;
    PcmFormat format_;
    PcmRing* ring_ = nullptr;
    std::mutex clockMutex_;
    bool paused_ = true;
    double playedBefore_ = 0;  // seconds unpaused up to the last pause
    std::chrono::steady_clock::time_point playingSince_;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

}  // namespace vfw
