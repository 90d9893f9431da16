// The real sound output: the default output device of Qt Multimedia, found, opened and
// written from a thread of its own that the audio sink lives on. Nothing of it waits on
// the window's thread: a device that is slow to start (a sound server waking up) or that
// cannot be opened only leaves the player's clock to the system.
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/vfw/player_audio.h"

namespace vfw {

namespace {

// How much sound waits in the device: enough to ride out a busy machine, little enough
// that stop and play act at once.
constexpr int kDeviceBufferMs = 200;
constexpr int kTickMs = 10;

std::mutex& HookMutex() {
    static std::mutex mutex;
    return mutex;
}
std::function<void()>& StartHook() {
    static std::function<void()> hook;
    return hook;
}

class SinkThread final : public QThread {
  public:
    SinkThread(PcmFormat format, PcmRing* ring) : format_(format), ring_(ring) {}
    // Freed only once run() has returned (after wait(), or from the finished signal).
    // QThread's own hand-off is made of futexes that a thread checker cannot follow; the
    // flag states it in the language's terms.
    ~SinkThread() override { (void)ended_.load(std::memory_order_acquire); }

    // Lets go of the ring, which its owner is about to free: the thread takes nothing
    // from it any more. Any thread.
    void Abandon() {
        std::lock_guard lock(ringMutex_);
        ring_ = nullptr;
    }
    // Still finding or opening the device (a sound server may take its time).
    std::atomic<bool> starting{true};
    std::atomic<bool> paused{true};
    std::atomic<bool> failed{false};
    std::atomic<std::int64_t> handed{0};
    std::atomic<std::int64_t> played{0};

  protected:
    void run() override {
        Play();
        ended_.store(true, std::memory_order_release);
    }

  private:
    void Play() {
        std::function<void()> hook;
        {
            std::lock_guard lock(HookMutex());
            hook = StartHook();
        }
        if (hook) hook();
        QAudioFormat f;
        f.setSampleRate(format_.sampleRate);
        f.setChannelCount(format_.channels);
        f.setSampleFormat(QAudioFormat::Int16);
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull() || !device.isFormatSupported(f)) {
            Discard();
            return;
        }
        const int blockAlign = f.bytesPerFrame();
        QAudioSink sink(device, f);
        sink.setBufferSize(f.bytesForDuration(kDeviceBufferMs * 1000));
        QIODevice* io = sink.start();
        if (!io || sink.error() != QAudio::NoError || blockAlign <= 0) {
            Discard();
            return;
        }
        sink.suspend();
        bool suspended = true;
        std::vector<std::int16_t> buffer;
        QTimer tick;
        tick.setInterval(kTickMs);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (failed) {
                DiscardWaiting(&buffer);
                return;
            }
            if (paused != suspended) {
                suspended = paused;
                if (suspended)
                    sink.suspend();
                else
                    sink.resume();
            }
            if (!suspended) {
                const int frames = static_cast<int>(sink.bytesFree()) / blockAlign;
                if (frames > 0) {
                    buffer.resize(static_cast<std::size_t>(frames) * f.channelCount());
                    const int got = ReadRing(buffer.data(), frames);
                    if (got > 0) {
                        io->write(reinterpret_cast<const char*>(buffer.data()),
                                  static_cast<qint64>(got) * blockAlign);
                        handed += got;
                    }
                }
            }
            const std::int64_t waiting =
                std::max<qint64>(0, sink.bufferSize() - sink.bytesFree()) / blockAlign;
            played = std::max(played.load(), handed.load() - waiting);
            const QAudio::Error e = sink.error();
            if (e == QAudio::OpenError || e == QAudio::IOError || e == QAudio::FatalError)
                failed = true;
        });
        tick.start();
        starting = false;
        exec();
        tick.stop();
        sink.stop();
    }

  private:
    // Without a device the sound still leaves the ring, so that the player's decoding
    // (and the reading of the file behind it) goes on while its clock is the system's.
    void Discard() {
        failed = true;
        std::vector<std::int16_t> buffer;
        QTimer tick;
        tick.setInterval(kTickMs);
        QObject::connect(&tick, &QTimer::timeout, [&] { DiscardWaiting(&buffer); });
        tick.start();
        starting = false;
        exec();
    }
    void DiscardWaiting(std::vector<std::int16_t>* buffer) {
        constexpr int kFrames = 4096;
        buffer->resize(static_cast<std::size_t>(kFrames) * std::max(format_.channels, 1));
        while (ReadRing(buffer->data(), kFrames) > 0) {
        }
    }
    int ReadRing(std::int16_t* out, int frames) {
        std::lock_guard lock(ringMutex_);
        return ring_ ? ring_->Read(out, frames) : 0;
    }

    std::atomic<bool> ended_{false};
    PcmFormat format_;
    std::mutex ringMutex_;
    PcmRing* ring_;
};

class DeviceAudioOutput final : public AudioOutput {
  public:
    ~DeviceAudioOutput() override {
        if (!thread_) return;
        thread_->Abandon();
        thread_->quit();
        if (thread_->starting) {
            // A device still starting is not waited for either: the thread ends by itself
            // once the device answers (its loop then ends at once) and is freed after.
            SinkThread* t = thread_.release();
            QObject::connect(t, &QThread::finished, t, &QObject::deleteLater);
            if (t->isFinished()) t->deleteLater();
            return;
        }
        thread_->wait();
    }

    bool Start(const PcmFormat& format, PcmRing* ring) override {
        if (thread_ || !ring || format.sampleRate <= 0 || format.channels <= 0) return false;
        thread_ = std::make_unique<SinkThread>(format, ring);
        thread_->start();
        return true;
    }
    void SetPaused(bool paused) override {
        if (thread_) thread_->paused = paused;
    }
    std::int64_t PlayedFrames() override { return thread_ ? thread_->played.load() : 0; }
    std::int64_t HandedFrames() override { return thread_ ? thread_->handed.load() : 0; }
    bool Failed() override { return !thread_ || thread_->failed; }

  private:
    std::unique_ptr<SinkThread> thread_;
};

}  // namespace

void SetSoundDeviceStartHook(std::function<void()> hook) {
    std::lock_guard lock(HookMutex());
    StartHook() = std::move(hook);
}

std::unique_ptr<AudioOutput> MakeDeviceAudioOutput() {
    return std::make_unique<DeviceAudioOutput>();
}

}  // namespace vfw
