// Shared pieces of the player's tests: the application, the recording sound output, and
// waiting on the event loop.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "platform/mfc/qt_bridge.h"
#include "platform/vfw/mci_window.h"
#include "platform/vfw/player_audio.h"
#include "platform/vfw/player_facts.h"
#include "platform/win32/codepage.h"

namespace player_test {

inline QApplication& App() {
    static int argc = 1;
    static char name[] = "player_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// What a test waits for at most, in milliseconds: a bound against a hang, never a
// measure of the machine's speed.
constexpr int kPatience = 120000;

// One turn of the event loop, windows closed meanwhile deleted as a running loop would.
inline void Turn() {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Lets the event loop run for `ms` milliseconds of real time.
inline void RunFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) Turn();
}

// Runs the event loop until `done` or `ms` have passed; returns `done()`.
inline bool RunUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) Turn();
    return done();
}

// Every player made while it lives plays its sound into a recording output.
class RecordedSound {
  public:
    RecordedSound()
        : previous_(vfw::SetAudioOutputFactory([this] {
              log = std::make_shared<vfw::RecordingAudioOutput::Log>();
              return std::make_unique<vfw::RecordingAudioOutput>(log);
          })) {}
    ~RecordedSound() { vfw::SetAudioOutputFactory(std::move(previous_)); }
    std::shared_ptr<vfw::RecordingAudioOutput::Log> log;

  private:
    vfw::AudioOutputFactory previous_;
};

inline vfw::PlayerFacts Facts(HWND player) {
    vfw::PlayerFacts f;
    vfw::GetPlayerFacts(player, &f);
    return f;
}

inline QImage Grab(HWND hwnd) {
    QWidget* w = mfc::bridge::WidgetFromHwnd(hwnd);
    return w ? w->grab().toImage().convertToFormat(QImage::Format_RGB32) : QImage();
}

inline std::string WindowText(HWND hwnd) {
    char buffer[512] = {};
    GetWindowText(hwnd, buffer, sizeof buffer);
    return buffer;
}

constexpr DWORD kPlayerStyle = WS_POPUP | WS_VISIBLE | WS_SYSMENU | MCIWNDF_NOPLAYBAR;

inline HWND OpenPlayer(const std::string& utf8Path) {
    App();
    return MCIWndCreateA(nullptr, nullptr, kPlayerStyle, win32::Utf8ToGbk(utf8Path).c_str());
}

// Makes `name` in `dir` with the ffmpeg tool from `args` (inputs and codecs); the path.
inline std::string MakeMedia(const std::string& dir, const std::string& name,
                             const std::string& args) {
    const std::string path = dir + "/" + name;
    const std::string cmd =
        "ffmpeg -hide_banner -loglevel error -nostdin -y " + args + " '" + path + "'";
    if (std::system(cmd.c_str()) != 0) return std::string();
    return path;
}

}  // namespace player_test
