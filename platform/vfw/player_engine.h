// The player window's engine: one file opened through the media framework's own file
// reader and demuxer (the splitter's opener, with its format and protocol whitelists
// and no nested opens), decoded by the framework's decoder engines, and presented on
// a clock.
//
// Threads, all the engine's own, meeting only through bounded queues:
//   demux    reads packets and hands them to the video and the audio queue;
//   video    decodes and draws each frame at the output size (RGB32);
//   audio    decodes into the PcmRing that the AudioOutput plays from;
//   present  waits for each frame's time on the clock and publishes it.
// The clock is what the audio output has played while there is sound; without an
// output, without sound in the file, once the sound has ended, or when it stays away
// while playing, it is the system clock. The engine starts stopped, with the first frame published
// at once; Play and Pause move the clock; at the end of the file it stops by itself on the last
// frame. Shutdown (also the destructor) ends and joins every thread. Open, Start, Play, Pause and
// Shutdown come from one thread (the window's); the queries from any thread.
#pragma once

#include <QImage>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/dshow/bounded_queue.h"
#include "platform/dshow/ffmpeg/audio_decoder.h"
#include "platform/dshow/ffmpeg/demuxer.h"
#include "platform/dshow/ffmpeg/ref_time.h"
#include "platform/dshow/ffmpeg/video_decoder.h"
#include "platform/vfw/player_audio.h"
#include "platform/win32/types.h"

namespace vfw {

using dshow::BoundedQueue;
using dshow::ff::RefTime;

// One picture as the window paints it.
struct Picture {
    QImage image;              // RGB32, at the output size; null: nothing yet
    RefTime start = 0;         // presentation time, 100 ns from the start of the file
    std::uint64_t serial = 0;  // 1 for the first picture published, then counting up
};

struct PlayerStats {
    std::int64_t framesPublished = 0;
    std::int64_t framesDropped = 0;      // too late to be shown
    std::int64_t audioFramesHanded = 0;  // sample frames taken by the output
    bool soundPlaying = false;           // the clock is an audio output's
    RefTime position = 0;                // the clock, read with the sound handed
    // Frames published more than a frame time behind the clock: a starved thread makes a
    // few of them, a picture that trails the sound makes them all.
    std::int64_t framesLate = 0;
    // Every frame due has been published or dropped: the present thread waits for the
    // clock to reach the next one, or has shown the last.
    bool waitingForClock = false;
};

class PlayerEngine {
  public:
    // Opens `utf8Path`. Fails for a missing or unreadable file, data of no supported
    // format, or a file with neither a decodable video nor audio stream.
    static HRESULT Open(const std::string& utf8Path, std::unique_ptr<PlayerEngine>* out);
    ~PlayerEngine();
    PlayerEngine(const PlayerEngine&) = delete;
    PlayerEngine& operator=(const PlayerEngine&) = delete;

    bool HasVideo() const { return static_cast<bool>(videoDecoder_); }
    // The picture's size as it is meant to be seen (the sample aspect applied, a turned
    // picture upright), or 0.
    int PictureWidth() const { return pictureWidth_; }
    int PictureHeight() const { return pictureHeight_; }

    // Starts the threads, stopped, drawing frames at `width` x `height`. `pictureReady`
    // is called on the present thread after each publication. `output` plays the sound
    // (null, or one that does not start: silence on the system clock). Fails (the
    // engine then shut down) when the system gives no thread for it.
    HRESULT Start(int width, int height, std::function<void()> pictureReady,
                  std::unique_ptr<AudioOutput> output);
    void Play();
    void Pause();
    void Shutdown();

    RefTime Position();
    bool Playing();
    bool AtEnd();
    Picture CurrentPicture();
    PlayerStats Stats();

  private:
    PlayerEngine() = default;
    // Runs one of the loops below; what it throws (memory that cannot be had) ends the
    // playback where it is instead of the process.
    template <class Loop>
    void RunLoop(const char* what, Loop loop);
    void DemuxLoop();
    void VideoLoop();
    void AudioLoop();
    void PresentLoop();
    bool DrawFrame(const AVFrame* frame, QImage* out);
    RefTime PositionLocked();
    void WaitFor(RefTime span);
    void SetWaitingForClock(bool waiting);
    void FinishAtEnd(RefTime lastVideoEnd);

    struct VideoItem {
        Picture picture;
        RefTime duration = 0;
        bool end = false;
    };

    std::unique_ptr<dshow::ff::Demuxer> demuxer_;
    std::unique_ptr<dshow::ff::VideoDecoder> videoDecoder_;
    std::unique_ptr<dshow::ff::AudioDecoder> audioDecoder_;
    int videoIndex_ = -1;
    int audioIndex_ = -1;
    RefTime frameTime_ = 400000;
    int rotation_ = 0;  // clockwise degrees the frames are turned for display
    int pictureWidth_ = 0;
    int pictureHeight_ = 0;
    int outWidth_ = 0;
    int outHeight_ = 0;
    dshow::ff::Sws sws_;
    const SwsContext* swsFor_ = nullptr;  // the context the colour details were set on
    int swsColourspace_ = -1;
    int swsFullRange_ = -1;

    // Packets for some seconds of a badly interleaved file; a few frames ready to show.
    BoundedQueue<dshow::ff::Packet> videoPackets_{512, 24u << 20};
    BoundedQueue<dshow::ff::Packet> audioPackets_{1024, 4u << 20};
    BoundedQueue<VideoItem> frames_{3, 64u << 20};
    std::unique_ptr<PcmRing> ring_;
    std::function<void()> pictureReady_;

    // The clock and what the window reads, under `mutex_`.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::unique_ptr<AudioOutput> output_;
    int sampleRate_ = 0;
    bool soundClock_ = false;
    bool playing_ = false;
    bool atEnd_ = false;
    RefTime base_ = 0;  // system clock: position at `anchor_`, or while stopped
    std::chrono::steady_clock::time_point anchor_;
    RefTime lastHeard_ = 0;                             // the sound clock's last answer
    RefTime soundEnd_ = 0;                              // where the sound ended, all heard
    std::int64_t lastPlayed_ = -1;                      // the sound output's count ...
    std::chrono::steady_clock::time_point soundMoved_;  // ... and when it last moved
    Picture current_;
    PlayerStats stats_;

    std::atomic<bool> quit_{false};
    bool started_ = false;
    std::thread demuxThread_;
    std::thread videoThread_;
    std::thread audioThread_;
    std::thread presentThread_;
};

}  // namespace vfw
