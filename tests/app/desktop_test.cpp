// The program on a desktop as a new user meets it: a private X server (Xvfb) with a
// window manager (openbox), a film dragged from a file manager (another X client that
// speaks XDND, tests/support/xdnd_drop.cpp) and dropped on the main window, converted,
// and the new film played in a player that opens beside the main window. While the
// conversion runs, a second drag is refused and changes nothing. The screen's pictures
// (xwd) go to TESVANO_TEST_DUMP when it is set.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "openbox.h"
#include "platform/mfc/afxwin.h"
#include "platform/mfc/qt_bridge.h"
#include "tesvano-drive-probe.h"
#include "tesvano-drive-session.h"
#include "ui/converter_dialog.h"
#include "ui/resource_ids.h"
#include "x_server.h"

namespace {

constexpr int kScreenWidth = 1600;
constexpr int kScreenHeight = 900;

xserver::ScreenApplication*& Screen() {
    static xserver::ScreenApplication* screen = nullptr;
    return screen;
}

// Lets the event loop run until `done`, looking every 20 ms; the limit only bounds a hang.
bool WaitFor(const std::function<bool()>& done, int limitMs = 120000) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < limitMs) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

QString Tool(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, arguments);
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

xserver::Openbox*& Manager() {
    static xserver::Openbox* wm = nullptr;
    return wm;
}

struct DesktopEnvironment : ::testing::Environment {
    void SetUp() override {
        Screen() = new xserver::ScreenApplication("desktop_test", kScreenWidth, kScreenHeight);
        if (!Screen()->Display().isEmpty()) Manager() = new xserver::Openbox(Screen()->Display());
    }
    void TearDown() override {
        delete Manager();
        Manager() = nullptr;
        delete Screen();
        Screen() = nullptr;
    }
};
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

// A drag from the file manager onto the middle of `over`, as the pointer does it; the
// event loop runs meanwhile, so the window answers. Returns what the file manager saw.
QString DragFileOnto(QWidget* over, const std::string& file, const char* action = "copy") {
    const QPoint at = over->mapToGlobal(over->rect().center());
    QProcess source;
    source.start(QStringLiteral(TESVANO_BUILD_DIR_DEFAULT "/tests/xdnd_drop"),
                 {Screen()->Display(), QString::number(over->window()->winId()),
                  QString::number(at.x()), QString::number(at.y()), QString::fromLatin1(action),
                  QUrl::fromLocalFile(QString::fromStdString(file)).toString(QUrl::FullyEncoded)});
    if (!source.waitForStarted(10000)) return QStringLiteral("not started");
    WaitFor([&] { return source.state() == QProcess::NotRunning; });
    return QString::fromUtf8(source.readAllStandardOutput()).trimmed();
}

bool Framed(const QWidget* w) {
    return w && w->isVisible() && w->frameGeometry() != w->geometry();
}

// The screen as a person sees it, kept for a person to look at.
void KeepScreen(const char* name) {
    const char* dump = std::getenv("TESVANO_TEST_DUMP");
    if (!dump) return;
    QProcess xwd;
    xwd.start(QStringLiteral("xwd"), {QStringLiteral("-display"), Screen()->Display(),
                                      QStringLiteral("-root"), QStringLiteral("-silent")});
    xwd.waitForFinished(120000);
    xserver::ReadXwd(xwd.readAllStandardOutput())
        .save(QDir(QString::fromUtf8(dump)).filePath(QString::fromUtf8(name)));
}

bool Overlap(const QRect& a, const QRect& b) {
    return a.intersects(b);
}

// Where a player came to lie, with the main window and its stop button then.
struct Placed {
    QRect main, player, picture, stop;
    QPoint place;
    bool small = false;
};

constexpr QSize kFilm(1280, 720), kSmallFilm(320, 240);

// The picture of a player for a film `film` wide and high: a film that fits keeps its
// size, a large one its shape.
bool PictureFits(const QRect& picture, const QSize& film) {
    if (film.width() <= 320) return picture.size() == film;
    // Within a row of the film's shape.
    return std::abs(picture.width() * film.height() - picture.height() * film.width()) <=
               film.width() &&
           picture.height() >= 120;
}

// Presses a play button and waits until the window manager has done what the program
// asked of the new player: framed it, with the picture the film asks for, beside the
// main window and its stop button, on the screen; then until its frame stays put. A
// busy machine may first show states on the way there, which are waited past, never
// measured: the frame before its estimate is corrected, or the window where it was
// created, reported by a window manager that has not yet come to the move asked for
// right after. A player that never gets there is measured where it stays.
Placed PlayAndMeasure(ConverterDialog& dialog, HWND main, int button, const QSize& film) {
    drive::ClickButton(main, button);
    QPointer<QWidget> player =
        mfc::bridge::WidgetFromHwnd(ConverterDialogProbe::PlayerWindow(dialog));
    QWidget* mainWindow = mfc::bridge::WidgetFromHwnd(main);
    QWidget* stop = mfc::bridge::WidgetFromHwnd(::GetDlgItem(main, IDC_STOP_PLAY));
    const QRect screen(0, 0, kScreenWidth, kScreenHeight);
    WaitFor([&] {
        if (!Framed(player) || !PictureFits(player->geometry(), film)) return false;
        const QRect outer = player->frameGeometry();
        return screen.contains(outer) && !Overlap(outer, mainWindow->frameGeometry()) &&
               !Overlap(outer, QRect(stop->mapToGlobal(QPoint(0, 0)), stop->size()));
    });
    QRect last;
    WaitFor([&] {
        const QRect now = player ? player->frameGeometry() : QRect();
        const bool still = now == last;
        last = now;
        return still;
    });
    Placed p;
    if (player) {
        p.player = player->frameGeometry();
        p.picture = player->geometry();
    }
    p.main = mainWindow->frameGeometry();
    p.stop = QRect(stop->mapToGlobal(QPoint(0, 0)), stop->size());
    return p;
}

std::string Text(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
           "x" + std::to_string(r.height());
}

TEST(Desktop, AFilmDroppedOnTheWindowIsConvertedAndPlaysBesideIt) {
    ASSERT_FALSE(Screen()->Display().isEmpty()) << "Xvfb could not be started";
    ASSERT_TRUE(Manager() && Manager()->Running()) << "openbox did not start";
    const std::string film = (QDir::currentPath() + "/holiday.avi").toStdString();
    const std::string other = (QDir::currentPath() + "/other.mov").toStdString();
    const std::string ff = "ffmpeg -hide_banner -loglevel error -nostdin -y ";
    ASSERT_EQ(
        std::system((ff + "-f lavfi -i testsrc2=size=1280x720:rate=25:duration=2 -f lavfi " +
                     "-i sine=frequency=440:duration=2 -c:v mpeg4 -c:a mp3 '" + film + "' && " +
                     ff + "-f lavfi -i testsrc=size=320x240:rate=25:duration=1 '" + other + "'")
                        .c_str()),
        0);

    drive::Seams seams;  // nothing may wait for a person, nothing may power off
    QString moveDrag, folderDrag, firstDrag, dragDuringRun, statusDuringRun, sourceDuringRun;
    bool untouchedByRefusals = false;
    std::string sourceAfterDrop;
    QRect mainFrame, playerFrame, playerPicture, stopButton, freeArea;
    std::vector<Placed> table;
    drive::WhenShown(
        [](HWND h) { return dynamic_cast<ConverterDialog*>(CWnd::FromHandlePermanent(h)); },
        [&](HWND main) {
            auto& dialog = *dynamic_cast<ConverterDialog*>(CWnd::FromHandlePermanent(main));
            QPointer<QWidget> window = mfc::bridge::WidgetFromHwnd(main);
            QWidget* sourceField = mfc::bridge::WidgetFromHwnd(::GetDlgItem(main, IDC_SOURCE_PATH));
            WaitFor([&] { return Framed(window); });

            // A file manager that would move the film away, and a folder: both refused.
            moveDrag = DragFileOnto(sourceField, film, "move");
            folderDrag = DragFileOnto(sourceField, QDir::currentPath().toStdString());
            untouchedByRefusals = ConverterDialogProbe::SourcePath(dialog).IsEmpty();

            firstDrag = DragFileOnto(sourceField, film);
            WaitFor([&] { return !ConverterDialogProbe::SourcePath(dialog).IsEmpty(); });
            sourceAfterDrop = ConverterDialogProbe::SourcePath(dialog).str();
            KeepScreen("desktop-dropped.png");

            // From the conversion's own message pump, at its first pass.
            QTimer::singleShot(0, [&] {
                statusDuringRun = QString::fromStdU16String(
                    win32::GbkToUtf16(ConverterDialogProbe::StatusBar(dialog).GetText(0).str()));
                dragDuringRun = DragFileOnto(sourceField, other);
                sourceDuringRun =
                    QString::fromStdString(ConverterDialogProbe::SourcePath(dialog).str());
                KeepScreen("desktop-refused-during-run.png");
            });
            drive::ClickButton(main, IDC_START_CONVERSION);  // returns when the run has ended

            const Placed first = PlayAndMeasure(dialog, main, IDC_PLAY_OUTPUT, kFilm);
            mainFrame = first.main;
            playerFrame = first.player;
            playerPicture = first.picture;
            stopButton = first.stop;
            freeArea = window->screen()->availableGeometry();
            KeepScreen("desktop-player-beside.png");

            // The main window against each edge of the screen, with the large film and
            // with a small one.
            const QSize mainSize = window->frameGeometry().size();
            const QPoint places[] = {
                {0, 100},
                {kScreenWidth - mainSize.width(), 100},
                {(kScreenWidth - mainSize.width()) / 2, kScreenHeight - mainSize.height()},
                {(kScreenWidth - mainSize.width()) / 2, 0}};
            for (const QPoint& place : places) {
                window->move(place);
                WaitFor([&] { return window->frameGeometry().topLeft() == place; });
                for (const std::string& path : {film, other}) {
                    ConverterDialogProbe::SourcePath(dialog) = path.c_str();
                    Placed p = PlayAndMeasure(dialog, main, IDC_PLAY_SOURCE,
                                              path == other ? kSmallFilm : kFilm);
                    p.place = place;
                    p.small = path == other;
                    table.push_back(p);
                    KeepScreen(("desktop-place-" + std::to_string(table.size()) + ".png").c_str());
                }
            }
            ::PostMessage(main, WM_CLOSE, 0, 0);
        });
    char name[] = "desktop_test";
    char* argv[] = {name, nullptr};
    AfxWinMain(1, argv);

    EXPECT_EQ(moveDrag, QStringLiteral("refused"));
    EXPECT_EQ(folderDrag, QStringLiteral("refused"));
    EXPECT_TRUE(untouchedByRefusals);
    EXPECT_TRUE(std::filesystem::exists(film)) << "a drop never moves the file away";
    EXPECT_EQ(firstDrag, QStringLiteral("dropped XdndActionCopy"));
    EXPECT_EQ(sourceAfterDrop, film);
    EXPECT_EQ(dragDuringRun, QStringLiteral("refused"));
    EXPECT_EQ(statusDuringRun, QString::fromUtf8("正在转换..."));
    EXPECT_EQ(sourceDuringRun.toStdString(), film);
    EXPECT_TRUE(seams.record.messages.empty());

    // The conversion wrote the film's picture into the default output beside it.
    const std::string output = film.substr(0, film.size() - 4) + "NewFile.avi";
    const QString probe =
        Tool(QStringLiteral("ffprobe"),
             {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
              QStringLiteral("stream=width,height"), QStringLiteral("-of"),
              QStringLiteral("csv=p=0"), QString::fromStdString(output)});
    EXPECT_TRUE(probe.contains(QStringLiteral("1280,720"))) << probe.toStdString();

    // The player lies beside the main window, inside the free area, clear of the stop
    // button, the film's 16:9 kept.
    ASSERT_FALSE(playerFrame.isEmpty()) << "no player appeared";
    EXPECT_FALSE(Overlap(playerFrame, mainFrame))
        << "player " << playerFrame.x() << "," << playerFrame.y() << " " << playerFrame.width()
        << "x" << playerFrame.height() << " main " << mainFrame.x() << "," << mainFrame.y() << " "
        << mainFrame.width() << "x" << mainFrame.height();
    EXPECT_FALSE(Overlap(playerFrame, stopButton));
    EXPECT_TRUE(freeArea.contains(playerFrame))
        << "free " << freeArea.x() << "," << freeArea.y() << " " << freeArea.width() << "x"
        << freeArea.height() << " player " << playerFrame.x() << "," << playerFrame.y() << " "
        << playerFrame.width() << "x" << playerFrame.height();
    EXPECT_LE(std::abs(playerPicture.width() * 9 - playerPicture.height() * 16), 16)
        << playerPicture.width() << "x" << playerPicture.height();
    EXPECT_GE(playerPicture.height(), 120);

    ASSERT_EQ(table.size(), 8u);
    const QRect screen(0, 0, kScreenWidth, kScreenHeight);
    for (const Placed& p : table) {
        const std::string what = "main at " + Text(p.main) + (p.small ? ", small film" : "") +
                                 ": player " + Text(p.player);
        EXPECT_EQ(p.main.topLeft(), p.place) << what;
        EXPECT_FALSE(p.player.isEmpty()) << what;
        EXPECT_TRUE(screen.contains(p.player)) << what;
        EXPECT_FALSE(Overlap(p.player, p.main)) << what;
        EXPECT_FALSE(Overlap(p.player, p.stop)) << what;
        if (p.small) {
            EXPECT_EQ(p.picture.size(), QSize(320, 240)) << what << ": a small film keeps its size";
        } else {
            EXPECT_LE(std::abs(p.picture.width() * 9 - p.picture.height() * 16), 16) << what;
            EXPECT_GE(p.picture.height(), 120) << what;
        }
    }
}

}  // namespace
