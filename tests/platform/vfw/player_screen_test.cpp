// What a real screen shows of the player window: on a private X server (Xvfb), the
// server's own pixels (xwd) show the film moving while it plays, the frame the window
// paints once it is stopped, and the text of a file that cannot be played.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "platform/mfc/qt_bridge.h"
#include "platform/vfw/mci_window.h"
#include "platform/vfw/player_audio.h"
#include "platform/vfw/player_facts.h"
#include "tests/fixtures/fixtures.h"
#include "x_server.h"

namespace {

xserver::ScreenApplication*& Screen() {
    static xserver::ScreenApplication* screen = nullptr;
    return screen;
}

struct ScreenEnvironment : ::testing::Environment {
    void SetUp() override {
        Screen() = new xserver::ScreenApplication("player_screen_test");
        // No sound device here: the system clock drives the picture, as on such a machine.
        vfw::SetAudioOutputFactory([] { return std::make_unique<vfw::RecordingAudioOutput>(); });
    }
    void TearDown() override {
        vfw::SetAudioOutputFactory(nullptr);
        delete Screen();
        Screen() = nullptr;
    }
};
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ScreenEnvironment);

// Runs the event loop until `done`, at most two minutes (a bound against a hang only);
// returns `done()`.
bool RunUntil(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 120000) QApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

vfw::PlayerFacts Facts(HWND player) {
    vfw::PlayerFacts f;
    vfw::GetPlayerFacts(player, &f);
    return f;
}

QImage OnScreen(HWND player) {
    QWidget* w = mfc::bridge::WidgetFromHwnd(player);
    return xserver::CaptureWindow(Screen()->Display(), w->winId());
}

// Whether the server shows what the window paints.
bool Shown(HWND player) {
    const QImage painted = mfc::bridge::WidgetFromHwnd(player)->grab().toImage();
    return xserver::SameShare(OnScreen(player), painted, 24) >= 0.98;
}

int Lit(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += qGray(image.pixel(x, y)) > 40;
    return n;
}

HWND Open(const std::string& path) {
    return MCIWndCreateA(nullptr, nullptr, WS_POPUP | WS_VISIBLE | WS_SYSMENU | MCIWNDF_NOPLAYBAR,
                         path.c_str());
}

TEST(PlayerScreen, TheFilmMovesOnTheScreenAndStopsOnTheFramePainted) {
    ASSERT_FALSE(Screen()->Display().isEmpty()) << "Xvfb could not be started";
    const HWND player = Open(fixtures::Path("clip.avi"));
    MCIWndPlay(player);
    ASSERT_TRUE(RunUntil([&] { return Facts(player).positionSeconds >= 0.6; }));
    const QImage a = OnScreen(player);
    // Ten frames on, painted.
    const std::int64_t shown = Facts(player).framesShown;
    ASSERT_TRUE(RunUntil([&] { return Facts(player).framesShown >= shown + 10; }));
    const QImage b = OnScreen(player);
    ASSERT_EQ(a.size(), QSize(160, 128));
    EXPECT_GT(Lit(a), 160 * 128 / 2);
    EXPECT_LT(xserver::SameShare(a, b), 0.97);  // the picture moved on

    // Stopped, the frame the window paints reaches the screen and stays there.
    MCIWndStop(player);
    ASSERT_TRUE(RunUntil([&] {
        const vfw::PlayerFacts f = Facts(player);
        return !f.playing && f.waitingForClock && f.latestShown;
    }));
    EXPECT_TRUE(RunUntil([&] { return Shown(player); }));
    MCIWndDestroy(player);
}

TEST(PlayerScreen, AFileThatCannotBePlayedShowsItsTextOnTheScreen) {
    ASSERT_FALSE(Screen()->Display().isEmpty()) << "Xvfb could not be started";
    QTemporaryDir dir;
    const HWND player = Open(dir.filePath("missing.avi").toStdString());
    MCIWndPlay(player);
    // Once the server shows the text the window paints.
    EXPECT_TRUE(RunUntil([&] { return Lit(OnScreen(player)) > 20 && Shown(player); }));
    const QImage screen = OnScreen(player);
    ASSERT_FALSE(screen.isNull());
    EXPECT_GT(Lit(screen), 20);
    EXPECT_LT(Lit(screen), screen.width() * screen.height() / 4);
    MCIWndDestroy(player);
}

}  // namespace
