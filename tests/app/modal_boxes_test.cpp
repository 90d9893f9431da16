// The program on a desktop with a window manager (openbox on a private Xvfb), driven as
// a user drives it: real pointer clicks and keys through the X server, close requests
// that the window manager turns into the close message it sends a window. A modal box
// disables its owner only: the player's close box works while the main window runs, the
// chooser (opened without an owner) leaves the main window usable, and the About box and
// message boxes block the main window but not the player.
#include <dirent.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "desktop.h"
#include "openbox.h"
#include "platform/mfc/afxwin.h"
#include "platform/mfc/qt_bridge.h"
#include "platform/vfw/compressor_chooser.h"
#include "platform/vfw/player_facts.h"
#include "platform/win32/codepage.h"
#include "tests/fixtures/fixtures.h"
#include "tests/support/thread_count.h"
#include "tesvano-drive-probe.h"
#include "tesvano-drive-session.h"
#include "ui/about_dialog.h"
#include "ui/converter_dialog.h"
#include "ui/resource_ids.h"
#include "x_server.h"

namespace {

using Probe = ConverterDialogProbe;

using xserver::TheDesktop;

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new xserver::DesktopEnvironment("modal_boxes_test"));

QString Display() {
    return TheDesktop()->Display();
}

// xdotool on the private server, in the background: the X server delivers its input
// while this thread goes on running the program's loops. The process goes once it has
// finished, its input sent.
int& InputOnItsWay() {
    static int tools = 0;
    return tools;
}

QProcess* Xdotool(const QStringList& arguments) {
    auto* tool = new QProcess;
    ++InputOnItsWay();
    QObject::connect(tool, &QProcess::finished, tool, [tool] {
        --InputOnItsWay();
        tool->deleteLater();
    });
    tool->start(QStringLiteral("xdotool"), arguments);
    return tool;
}

// A click at `at` in `window`'s own coordinates, placed by the X server (where the window
// manager put the window, whatever Qt has heard of it yet).
void ClickIn(QWidget* window, QPoint at) {
    Xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"),
             QString::number(window->winId()), QString::number(at.x()), QString::number(at.y()),
             QStringLiteral("click"), QStringLiteral("1")});
}

void ClickOn(QWidget* widget) {
    ClickIn(widget->window(), widget->mapTo(widget->window(), widget->rect().center()));
}

// The user asks the window manager to close `window` (its close box, its menu, the task
// bar) and asks again should nothing happen for a while; the window manager sends the
// window its close message.
bool ClosedOnRequest(QWidget* window) {
    static QElapsedTimer lastAsked;
    if (!window || !window->isVisible()) return true;
    if (!lastAsked.isValid() || lastAsked.elapsed() > 1000) {
        xserver::AskToClose(Display(), window->winId());
        lastAsked.restart();
    }
    return false;
}

// A key pressed on the keyboard: it goes to the window that has the focus.
QProcess* Press(const char* key) {
    return Xdotool({QStringLiteral("key"), QString::fromLatin1(key)});
}

// With TESVANO_TEST_DUMP set, keeps a picture of the whole screen, frames and all, for a
// person to look at.
void DumpScreen(const char* name) {
    const char* folder = std::getenv("TESVANO_TEST_DUMP");
    if (!folder || !*folder) return;
    QProcess xwd;
    xwd.start(QStringLiteral("xwd"), {QStringLiteral("-display"), Display(),
                                      QStringLiteral("-root"), QStringLiteral("-silent")});
    if (!xwd.waitForFinished(120000)) return;
    xserver::ReadXwd(xwd.readAllStandardOutput())
        .save(QDir(QString::fromLocal8Bit(folder)).filePath(QLatin1String(name)), "PNG");
}

ConverterDialog* MainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<ConverterDialog*>(
                CWnd::FromHandlePermanent(mfc::bridge::HwndFromWidget(w))))
            return w->isVisible() ? d : nullptr;
    return nullptr;
}

QWidget* Widget(HWND hwnd) {
    return mfc::bridge::WidgetFromHwnd(hwnd);
}

QWidget* Control(ConverterDialog* d, int id) {
    return Widget(::GetDlgItem(d->m_hWnd, id));
}

template <class T>
T* Shown() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) return t;
    return nullptr;
}

QWidget* ShownChooser() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(vfw::kChooserObjectName) && w->isVisible()) return w;
    return nullptr;
}

HWND ShownAbout() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const HWND h = mfc::bridge::HwndFromWidget(w);
        if (w->isVisible() && dynamic_cast<AboutDialog*>(CWnd::FromHandlePermanent(h))) return h;
    }
    return nullptr;
}

// Shown and framed by the window manager: ready for the user's clicks.
bool Ready(QWidget* window) {
    xserver::FrameExtents frame;
    return window && window->isVisible() && xserver::FrameOf(Display(), window->winId(), &frame);
}

// Whether `window` has the keyboard (as the program and the X server both see it); if
// not, the user clicks on an empty spot of it, as one does to give a window the focus,
// and looks again a moment later.
bool HasKeys(QWidget* window) {
    static QElapsedTimer lastClick;
    if (!Ready(window)) return false;
    if (QApplication::activeWindow() == window &&
        xserver::HasInputFocus(Display(), window->winId()))
        return true;
    if (!lastClick.isValid() || lastClick.elapsed() > 500) {
        ClickIn(window, QPoint(2, 2));
        lastClick.restart();
    }
    return false;
}

// The user presses `key` in `window` until the window goes: he gives it the keyboard
// first, and presses again only should the window still be there well after his last
// press reached the server. A press sent while the last one is still on its way (a busy
// machine may take seconds to start xdotool, and the program to take the key) would
// reach the window beneath once the first has closed this one.
bool GoneByKey(QWidget* window, const char* key) {
    static QPointer<QProcess> pressing;   // the last press, until its xdotool has finished
    static QPointer<QWidget> pressedIn;   // the window it was meant for
    static QElapsedTimer sinceDelivered;  // since it finished
    if (!window || !window->isVisible()) return true;
    if (!HasKeys(window) || pressing) return false;
    if (pressedIn == window && sinceDelivered.isValid() && sinceDelivered.elapsed() < 5000)
        return false;
    pressedIn = window;
    sinceDelivered.invalidate();
    pressing = Press(key);
    QObject::connect(pressing, &QProcess::finished, [] { sinceDelivered.start(); });
    return false;
}

bool Checked(ConverterDialog* d, int id) {
    return ::SendMessage(::GetDlgItem(d->m_hWnd, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// What the user does, one step at a time: each step waits until its condition holds,
// then acts. The steps run from a timer, so they go on inside whatever loop is running
// (the main window's, a box's, the conversion's own pump). A step that does not come
// about within a minute fails the test and every box is closed, so the run still ends.
struct Step {
    const char* name;
    std::function<bool()> ready;
    std::function<void()> act;
};

class Script {
  public:
    explicit Script(std::vector<Step> steps) : steps_(std::move(steps)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start(20);
        since_.start();
    }
    bool Finished() const { return next_ == steps_.size(); }
    std::string failed;

    // Looks at the next step: runs it when it is ready, fails it when it has waited too
    // long (the timer does this; the end of the program looks once more). While the input
    // a step sent is still on its way to the server, nothing is judged by what it would
    // change.
    void Tick(bool programEnded = false) {
        if (Finished() || !failed.empty()) return;
        if (!programEnded && InputOnItsWay() > 0 && since_.elapsed() < 60000) return;
        const Step& step = steps_[next_];
        if (step.ready()) {
            ++next_;
            since_.restart();
            step.act();
            return;
        }
        if (since_.elapsed() < 60000) return;
        failed = step.name;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                failed +=
                    " | shown: " + std::string(w->metaObject()->className()) + " '" +
                    w->windowTitle().toStdString() + "'" +
                    (w->windowHandle() && w->windowHandle()->transientParent() ? " (transient)"
                                                                               : "") +
                    (QApplication::activeWindow() == w ? " (active)" : "");
        timer_.stop();
        Abort();
    }

  private:
    static void Abort() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || dynamic_cast<ConverterDialog*>(
                                       CWnd::FromHandlePermanent(mfc::bridge::HwndFromWidget(w))))
                continue;
            const HWND h = mfc::bridge::HwndFromWidget(w);
            if (CWnd::FromHandlePermanent(h))
                ::SendMessage(h, WM_COMMAND, IDCANCEL, 0);
            else if (auto* box = qobject_cast<QDialog*>(w))
                box->reject();
            else
                ::SendMessage(h, WM_CLOSE, 0, 0);
        }
        if (ConverterDialog* d = MainWindow()) ::PostMessage(d->m_hWnd, WM_CLOSE, 0, 0);
    }

    std::vector<Step> steps_;
    std::size_t next_ = 0;
    QTimer timer_;
    QElapsedTimer since_;
};

void RunProgram(Script& script) {
    char name[] = "modal_boxes_test";
    char* argv[] = {name, nullptr};
    AfxWinMain(1, argv);
    script.Tick(true);  // the last step may be the end of the program itself
    EXPECT_TRUE(script.failed.empty()) << "stuck at: " << script.failed;
    EXPECT_TRUE(script.Finished());
}

class ModalBoxes : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(Display().isEmpty()) << "Xvfb could not be started";
        ASSERT_TRUE(TheDesktop()->ManagerRunning()) << "openbox could not be started";
        // The film lies in the test's own folder, so the default output goes there too.
        QFile::remove(QString::fromStdString(source_));
        ASSERT_TRUE(QFile::copy(QString::fromStdString(fixtures::Path("clip.avi")),
                                QString::fromStdString(source_)));
        seams_.fileAnswer = source_;
    }
    drive::Seams seams_;
    std::string source_ =
        QDir::current().absoluteFilePath(QStringLiteral("film.avi")).toStdString();
    ConverterDialog* d_ = nullptr;
    HWND player_ = nullptr;
    int threadsBeforePlay_ = 0;

    // Steps shared by the tests: the window comes up, a film is opened and played.
    std::vector<Step> OpenAndPlay() {
        return {
            {"the main window comes up",
             [this] { return Ready(Widget((d_ = MainWindow()) ? d_->m_hWnd : nullptr)); },
             [this] { ClickOn(Control(d_, IDC_OPEN_SOURCE)); }},
            {"the film is opened",
             [this] {
                 return ::IsWindowEnabled(::GetDlgItem(d_->m_hWnd, IDC_PLAY_SOURCE)) != FALSE;
             },
             [this] {
                 threadsBeforePlay_ = ThreadCount();
                 ClickOn(Control(d_, IDC_PLAY_SOURCE));
             }},
            {"the film plays in a framed player",
             [this] {
                 player_ = Probe::PlayerWindow(*d_);
                 vfw::PlayerFacts facts;
                 xserver::FrameExtents frame;
                 return player_ && vfw::GetPlayerFacts(player_, &facts) && facts.framesShown > 2 &&
                        xserver::FrameOf(Display(), Widget(player_)->winId(), &frame);
             },
             [] {}},
        };
    }

    // The main window's own close box ends the program.
    Step CloseTheMainWindow() {
        return {"the main window closes",
                [this] {
                    if (!main_) main_ = Widget(d_->m_hWnd);
                    return ClosedOnRequest(main_);
                },
                [] {}};
    }
    QPointer<QWidget> main_;
};

// The close box of the player, clicked while the main window's own loop runs: the
// player goes with its threads, and the main window then takes the user's clicks and
// converts.
TEST_F(ModalBoxes, ThePlayersCloseBoxClosesItAndTheMainWindowStillConverts) {
    std::vector<Step> steps = OpenAndPlay();
    int threadsWhilePlaying = 0;
    std::string output;
    steps.push_back({"the close box is clicked", [] { return true; },
                     [&] {
                         DumpScreen("player-playing.png");
                         threadsWhilePlaying = ThreadCount();
                         QWidget* player = Widget(player_);
                         xserver::FrameExtents f;
                         xserver::FrameOf(Display(), player->winId(), &f);
                         // The close box is the last button of the title bar, at its right.
                         ClickIn(player, QPoint(player->width() + f.right - f.top / 2, -f.top / 2));
                     }});
    steps.push_back({"the player is gone", [this] { return !::IsWindow(player_); },
                     [&] {
                         EXPECT_GT(threadsWhilePlaying, threadsBeforePlay_);
                         EXPECT_EQ(ThreadCount(), threadsBeforePlay_)
                             << "the player's threads live on";
                         output = Probe::OutputPath(*d_).GetString();
                         ClickOn(Control(d_, IDC_START_CONVERSION));
                     }});
    steps.push_back(
        {"the conversion ends",
         [this] { return Probe::StatusBar(*d_).GetText(0).str() == win32::Utf8ToGbk("压缩完成"); },
         [] { DumpScreen("converted.png"); }});
    steps.push_back(CloseTheMainWindow());
    Script script(std::move(steps));
    RunProgram(script);
    ASSERT_FALSE(output.empty());
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("format=duration"), QStringLiteral("-of"),
                 QStringLiteral("csv=p=0"), QString::fromStdString(output)});
    ASSERT_TRUE(probe.waitForFinished(60000));
    EXPECT_NEAR(probe.readAllStandardOutput().trimmed().toDouble(), 2.0, 0.2) << output;
}

// The chooser, opened without an owner, ends by Escape; it leaves the main window
// usable: a click on the main window's check box takes effect while the chooser is open;
// the chooser's close request (sent by the window manager) closes it, and Enter then ends
// the main window.
TEST_F(ModalBoxes, TheChooserLeavesTheMainWindowUsableAndClosesByItsCloseBox) {
    bool ticked = false;
    QPointer<QWidget> chooser;
    Script script({
        {"the main window comes up",
         [this] { return Ready(Widget((d_ = MainWindow()) ? d_->m_hWnd : nullptr)); },
         [this] { ClickOn(Control(d_, IDC_COMPRESSOR_SETTINGS)); }},
        {"the chooser is up", [&] { return Ready(chooser = ShownChooser()); }, [] {}},
        {"Escape cancels the chooser",
         [&] {
             return GoneByKey(chooser, "Escape") &&
                    mfc::bridge::InnermostLoop() == mfc::bridge::LoopKind::Dialog;
         },
         [this] { ClickOn(Control(d_, IDC_COMPRESSOR_SETTINGS)); }},
        {"the chooser is up again", [] { return Ready(ShownChooser()); },
         [&] {
             ticked = Checked(d_, IDC_SAVE_AUDIO);
             ClickOn(Control(d_, IDC_SAVE_AUDIO));
         }},
        {"the main window took the click", [&] { return Checked(d_, IDC_SAVE_AUDIO) != ticked; },
         [&] {
             chooser = ShownChooser();
             EXPECT_TRUE(chooser);
         }},
        {"the chooser is closed",
         [&] {
             return ClosedOnRequest(chooser) &&
                    mfc::bridge::InnermostLoop() == mfc::bridge::LoopKind::Dialog;
         },
         [] {}},
        // The focus is on the check box, no push button: Enter ends the window.
        {"Enter ends the main window",
         [this] { return GoneByKey(main_ ? main_ : (main_ = Widget(d_->m_hWnd)), "Return"); },
         [] {}},
    });
    RunProgram(script);
}

// The About box and a message box block the main window, their owner, and nothing else:
// clicks on the main window are lost while they are up, the player closes by the window
// manager's close message, and each box ends by its own keys.
TEST_F(ModalBoxes, TheAboutBoxAndMessageBoxesBlockOnlyTheirOwner) {
    win32::seams::ScopedMessageBox realBoxes(nullptr);
    bool ticked = false;
    QPointer<QWidget> about;
    QPointer<QMessageBox> box;
    std::vector<Step> steps = OpenAndPlay();
    steps.push_back({"the About box is opened", [] { return true; },
                     [this] { ClickOn(Control(d_, IDC_RELATED_HELP)); }});
    steps.push_back({"the About box is up", [] { return Ready(Widget(ShownAbout())); },
                     [&] {
                         about = Widget(ShownAbout());
                         ticked = Checked(d_, IDC_SAVE_AUDIO);
                         ClickOn(Control(d_, IDC_SAVE_AUDIO));  // lost: the About box owns it
                     }});
    steps.push_back(
        {"the player closes under the About box",
         [this] { return !::IsWindow(player_) || (ClosedOnRequest(Widget(player_)) && false); },
         [] {}});
    steps.push_back({"Enter ends the About box", [&] { return GoneByKey(about, "Return"); },
                     [&] {
                         EXPECT_EQ(Checked(d_, IDC_SAVE_AUDIO), ticked) << "the click went through";
                         ClickOn(Control(d_, IDC_AUTO_SHUTDOWN));
                     }});
    steps.push_back({"the message box is up",
                     [&] {
                         // Framed, and on the screen as it paints itself.
                         return Ready(box = Shown<QMessageBox>()) &&
                                xserver::SameShare(xserver::CaptureWindow(Display(), box->winId()),
                                                   box->grab().toImage()) >= 0.98;
                     },
                     [&] {
                         DumpScreen("message-box.png");
                         EXPECT_EQ(box->parentWidget(), Widget(d_->m_hWnd));
                         ASSERT_TRUE(box->windowHandle());
                         EXPECT_EQ(box->windowHandle()->modality(), Qt::WindowModal);
                         ClickOn(Control(d_, IDC_SAVE_AUDIO));  // lost: the box owns it
                     }});
    steps.push_back({"Enter ends the message box", [&] { return GoneByKey(box, "Return"); },
                     [&] {
                         EXPECT_EQ(Checked(d_, IDC_SAVE_AUDIO), ticked) << "the click went through";
                         EXPECT_EQ(Probe::ShutdownWhenDone(*d_), TRUE);
                     }});
    steps.push_back(CloseTheMainWindow());
    Script script(std::move(steps));
    RunProgram(script);
    EXPECT_EQ(seams_.power->powerOffRequests, 0);
}

}  // namespace
