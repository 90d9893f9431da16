// The real sound output: the default output device of Qt Multimedia, written from a
// thread of its own that the audio sink lives on.
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <future>
#include <vector>

#include "platform/vfw/player_audio.h"

namespace vfw {

namespace {

// How much sound waits in the device: enough to ride out a busy machine, little enough
// that stop and play act at once.
constexpr int kDeviceBufferMs = 200;
constexpr int kTickMs = 10;

class SinkThread final : public QThread {
  public:
    SinkThread(QAudioDevice device, QAudioFormat format, PcmRing* ring)
        : device_(std::move(device)), format_(format), ring_(ring) {}

    std::future<bool> Started() { return started_.get_future(); }
    std::atomic<bool> paused{true};
    std::atomic<bool> failed{false};
    std::atomic<std::int64_t> handed{0};
    std::atomic<std::int64_t> played{0};

  protected:
    void run() override {
        const int blockAlign = format_.bytesPerFrame();
        QAudioSink sink(device_, format_);
        sink.setBufferSize(format_.bytesForDuration(kDeviceBufferMs * 1000));
        QIODevice* io = sink.start();
        if (!io || sink.error() != QAudio::NoError || blockAlign <= 0) {
            started_.set_value(false);
            return;
        }
        sink.suspend();
        bool suspended = true;
        started_.set_value(true);
        std::vector<std::int16_t> buffer;
        QTimer tick;
        tick.setInterval(kTickMs);
        QObject::connect(&tick, &QTimer::timeout, [&] {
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
                    buffer.resize(static_cast<std::size_t>(frames) * format_.channelCount());
                    const int got = ring_->Read(buffer.data(), frames);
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
        exec();
        tick.stop();
        sink.stop();
    }

  private:
    QAudioDevice device_;
    QAudioFormat format_;
    PcmRing* ring_;
    std::promise<bool> started_;
};

class DeviceAudioOutput final : public AudioOutput {
  public:
    ~DeviceAudioOutput() override {
        if (!thread_) return;
        thread_->quit();
        thread_->wait();
    }

    bool Start(const PcmFormat& format, PcmRing* ring) override {
        if (thread_ || !ring) return false;
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) return false;
        QAudioFormat f;
        f.setSampleRate(format.sampleRate);
        f.setChannelCount(format.channels);
        f.setSampleFormat(QAudioFormat::Int16);
        if (!device.isFormatSupported(f)) return false;
        auto thread = std::make_unique<SinkThread>(device, f, ring);
        std::future<bool> started = thread->Started();
        thread->start();
        if (!started.get()) {
            thread->wait();
            return false;
        }
        thread_ = std::move(thread);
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

std::unique_ptr<AudioOutput> MakeDeviceAudioOutput() {
    return std::make_unique<DeviceAudioOutput>();
}

}  // namespace vfw
