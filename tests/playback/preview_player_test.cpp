// The play and stop buttons of the main window on real player windows: which file each
// button plays and how the window is made, replacing, stopping, the empty path, and a
// player the user closed himself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QWidget>
#include <filesystem>
#include <functional>

#include "platform/mfc/qt_bridge.h"
#include "platform/vfw/mci_window.h"
#include "platform/vfw/player_facts.h"
#include "settings_folder.h"
#include "tests/fixtures/fixtures.h"
#include "tesvano-drive-probe.h"
#include "tesvano-drive-session.h"
#include "ui/resource_ids.h"
#include "window_harness.h"

namespace {

using harness::G;
using Probe = ConverterDialogProbe;

// What a test waits for at most, in milliseconds: a bound against a hang only.
constexpr int kPatience = 120000;

// One turn of the event loop, windows closed meanwhile deleted as a running loop would.
void Turn() {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Runs the event loop until `done` or `ms` have passed; returns `done()`.
bool RunUntil(const std::function<bool()>& done, int ms = kPatience) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) Turn();
    return done();
}

vfw::PlayerFacts Facts(HWND player) {
    vfw::PlayerFacts f;
    vfw::GetPlayerFacts(player, &f);
    return f;
}

// The player plays and its film moves.
bool Moving(HWND player) {
    return RunUntil([&] { return Facts(player).positionSeconds > 0.1; });
}

std::string Caption(HWND hwnd) {
    char text[512] = {};
    ::GetWindowText(hwnd, text, sizeof text);
    return text;
}

void Click(HWND dialog, int id) {
    drive::ClickButton(dialog, id);
}

// The main window with a source and an output in its state, as the file selections
// leave them, and the action buttons enabled; `body` runs inside its modal loop.
class PlayButtons : public ::testing::Test {
  protected:
    void Run(const std::function<void(ConverterDialog&, HWND)>& body) {
        harness::RunModal(dialog_, [&](HWND hwnd) {
            Probe::SourcePath(dialog_) = source_.c_str();
            Probe::OutputPath(dialog_) = output_.c_str();
            dialog_.EnableActionButtons(TRUE);
            body(dialog_, hwnd);
            ::SendMessage(hwnd, WM_CLOSE, 0, 0);
        });
    }
    codecstest::SettingsFolder settings_;
    drive::Seams seams_;
    ConverterDialog dialog_;
    std::string source_ = fixtures::Path("clip.avi");
    std::string output_ = fixtures::Path("odd.avi");
};

TEST_F(PlayButtons, EachPlaysItsFileInATopLevelWindowOfThePlayersStyle) {
    struct Case {
        int button;
        std::string caption;
        QSize client;
    };
    std::vector<Case> seen;
    Run([&](ConverterDialog& dialog, HWND hwnd) {
        for (int button : {IDC_PLAY_SOURCE, IDC_PLAY_OUTPUT}) {
            Click(hwnd, button);
            const HWND player = Probe::PlayerWindow(dialog);
            QWidget* w = mfc::bridge::WidgetFromHwnd(player);
            ASSERT_NE(w, nullptr);
            EXPECT_TRUE(w->isWindow());
            EXPECT_EQ(w->parentWidget(), nullptr);  // owned by no window
            EXPECT_TRUE(w->isVisible());
            EXPECT_TRUE(w->windowFlags() & Qt::WindowSystemMenuHint);
            EXPECT_TRUE(Moving(player));
            EXPECT_TRUE(Facts(player).playing);
            seen.push_back({button, Caption(player), w->size()});
        }
    });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].caption, "clip.avi");
    EXPECT_EQ(seen[0].client, QSize(160, 128));
    EXPECT_EQ(seen[1].caption, "odd.avi");
    EXPECT_EQ(seen[1].client, QSize(97, 71));
    EXPECT_TRUE(seams_.record.messages.empty());
}

// The paths are the state's: what the path fields show is not read first.
TEST_F(PlayButtons, PlayTheStatesPathNotTheFieldsText) {
    std::string caption;
    Run([&](ConverterDialog& dialog, HWND hwnd) {
        dialog.SetDlgItemText(IDC_SOURCE_PATH, fixtures::Path("odd.avi").c_str());
        Click(hwnd, IDC_PLAY_SOURCE);
        caption = Caption(Probe::PlayerWindow(dialog));
    });
    EXPECT_EQ(caption, "clip.avi");
}

TEST_F(PlayButtons, ASecondPressReplacesThePlayerWithOneFromTheStart) {
    HWND first = nullptr, second = nullptr;
    double before = 0, after = -1, afterAtMost = 0;
    bool firstAlive = true;
    Run([&](ConverterDialog& dialog, HWND hwnd) {
        Click(hwnd, IDC_PLAY_SOURCE);
        first = Probe::PlayerWindow(dialog);
        // Half a second into the film (a loaded machine may take longer to get there).
        RunUntil([&] { return Facts(first).positionSeconds >= 0.5; });
        before = Facts(first).positionSeconds;
        QElapsedTimer sincePress;
        sincePress.start();
        Click(hwnd, IDC_PLAY_SOURCE);
        second = Probe::PlayerWindow(dialog);
        firstAlive = ::IsWindow(first);
        after = Facts(second).positionSeconds;
        afterAtMost = sincePress.nsecsElapsed() / 1e9;
    });
    EXPECT_GE(before, 0.5);
    EXPECT_FALSE(firstAlive);
    EXPECT_NE(second, first);
    // From the start: no further than the time since the press (and the tenth of a
    // second the sound's clock may run on), however long this thread was kept waiting.
    EXPECT_LE(after, afterAtMost + 0.105);
}

TEST_F(PlayButtons, StopClosesThePlayerAndWithNoneDoesNothing) {
    HWND player = nullptr;
    bool alive = true;
    HWND afterStop = reinterpret_cast<HWND>(1), afterSecondStop = reinterpret_cast<HWND>(1);
    Run([&](ConverterDialog& dialog, HWND hwnd) {
        Click(hwnd, IDC_PLAY_SOURCE);
        player = Probe::PlayerWindow(dialog);
        EXPECT_TRUE(Moving(player));
        Click(hwnd, IDC_STOP_PLAY);
        alive = ::IsWindow(player);
        afterStop = Probe::PlayerWindow(dialog);
        Click(hwnd, IDC_STOP_PLAY);
        afterSecondStop = Probe::PlayerWindow(dialog);
    });
    EXPECT_NE(player, nullptr);
    EXPECT_FALSE(alive);
    EXPECT_EQ(afterStop, nullptr);
    EXPECT_EQ(afterSecondStop, nullptr);
    EXPECT_TRUE(seams_.record.messages.empty());
}

TEST_F(PlayButtons, AnEmptyPathGivesTheMessageAndLeavesAnOpenPlayerPlaying) {
    output_.clear();
    HWND before = nullptr, after = nullptr;
    bool playing = false;
    Run([&](ConverterDialog& dialog, HWND hwnd) {
        Click(hwnd, IDC_PLAY_SOURCE);
        before = Probe::PlayerWindow(dialog);
        Click(hwnd, IDC_PLAY_OUTPUT);
        after = Probe::PlayerWindow(dialog);
        playing = Moving(after) && Facts(after).playing;
    });
    ASSERT_EQ(seams_.record.messages.size(), 1u);
    EXPECT_EQ(seams_.record.messages[0].text, G("没有要播放的视频文件!"));
    EXPECT_EQ(seams_.record.messages[0].type & 0xF, static_cast<UINT>(MB_OK));
    EXPECT_EQ(after, before);
    EXPECT_TRUE(playing);
}

// The output before any conversion names a file that does not exist: the player says so
// inside its own window, and no message box is shown.
TEST_F(PlayButtons, AnOutputNotYetWrittenOpensThePlayerThatSaysItCannotPlay) {
    output_ = (std::filesystem::temp_directory_path() / "i-was-never-written.avi").string();
    bool open = false, opened = true;
    Run([&](ConverterDialog& dialog, HWND hwnd) {
        Click(hwnd, IDC_PLAY_OUTPUT);
        open = ::IsWindow(Probe::PlayerWindow(dialog));
        opened = Facts(Probe::PlayerWindow(dialog)).opened;
        Click(hwnd, IDC_STOP_PLAY);
    });
    EXPECT_TRUE(open);
    EXPECT_FALSE(opened);
    EXPECT_TRUE(seams_.record.messages.empty());
}

// The dialog is not told when the user closes the player: it keeps the handle, which
// names nothing any more; stop then empties it, play opens a new player.
TEST_F(PlayButtons, APlayerClosedThroughItsSystemMenuThenStopOrPlay) {
    HWND stale = nullptr, kept = nullptr, afterStop = reinterpret_cast<HWND>(1), fresh = nullptr;
    bool freshPlaying = false;
    Run([&](ConverterDialog& dialog, HWND hwnd) {
        Click(hwnd, IDC_PLAY_SOURCE);
        stale = Probe::PlayerWindow(dialog);
        ::SendMessage(stale, WM_SYSCOMMAND, SC_CLOSE, 0);
        Turn();
        kept = Probe::PlayerWindow(dialog);
        Click(hwnd, IDC_STOP_PLAY);
        afterStop = Probe::PlayerWindow(dialog);

        Click(hwnd, IDC_PLAY_SOURCE);
        ::SendMessage(Probe::PlayerWindow(dialog), WM_SYSCOMMAND, SC_CLOSE, 0);
        Turn();
        Click(hwnd, IDC_PLAY_SOURCE);
        fresh = Probe::PlayerWindow(dialog);
        freshPlaying = Moving(fresh) && Facts(fresh).playing;
    });
    EXPECT_EQ(kept, stale);
    EXPECT_FALSE(::IsWindow(stale));
    EXPECT_EQ(afterStop, nullptr);
    EXPECT_TRUE(freshPlaying);
}

// Closing the main window stops and closes a real player before the dialog ends.
TEST_F(PlayButtons, ClosingTheMainWindowClosesThePlayer) {
    HWND player = nullptr;
    Run([&](ConverterDialog& dialog, HWND hwnd) {
        Click(hwnd, IDC_PLAY_SOURCE);
        player = Probe::PlayerWindow(dialog);
    });
    EXPECT_NE(player, nullptr);
    EXPECT_FALSE(::IsWindow(player));
    EXPECT_EQ(Probe::PlayerWindow(dialog_), nullptr);
}

}  // namespace

// A large film opens in a player that keeps the stop button in view, inside the screen's
// free area, in the film's display shape (a DVD's 720 x 576 is shown 16:9).
TEST(PlayerPlacement, ALargeFilmKeepsTheStopButtonInViewAndItsDisplayShape) {
    const struct {
        const char* name;
        const char* picture;
    } films[] = {{"wide.avi", "size=1280x720"}, {"dvd.avi", "size=720x576,setsar=64/45"}};
    for (const auto& f : films) {
        const std::string path = std::filesystem::current_path().string() + "/" + f.name;
        const std::string source = std::string("testsrc=duration=1:rate=25:") + f.picture;
        ASSERT_EQ(std::system(("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i '" +
                               source + "' -c:v mpeg4 '" + path + "'")
                                  .c_str()),
                  0);
        codecstest::SettingsFolder settings;
        drive::Seams seams;
        ConverterDialog dialog;
        QRect player, stop, free;
        QSize picture;
        harness::RunModal(dialog, [&](HWND hwnd) {
            Probe::SourcePath(dialog) = path.c_str();
            dialog.EnableActionButtons(TRUE);
            Click(hwnd, IDC_PLAY_SOURCE);
            QWidget* w = mfc::bridge::WidgetFromHwnd(Probe::PlayerWindow(dialog));
            ASSERT_NE(w, nullptr);
            player = w->frameGeometry();
            picture = w->size();
            QWidget* button = mfc::bridge::WidgetFromHwnd(::GetDlgItem(hwnd, IDC_STOP_PLAY));
            stop = QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
            free = w->screen()->availableGeometry();
            ::SendMessage(hwnd, WM_CLOSE, 0, 0);
        });
        EXPECT_TRUE(free.contains(player)) << f.name;
        EXPECT_FALSE(player.intersects(stop)) << f.name;
        EXPECT_LE(std::abs(picture.width() * 9 - picture.height() * 16), 16)
            << f.name << " " << picture.width() << "x" << picture.height();
    }
}
