// What a real screen shows of the program's modal windows. The program runs on a private
// X server (Xvfb) as main runs it, a user's click opens the About box or the compressor
// chooser, the main window opens a message box and a file dialog in its own loop, a
// conversion on a nearly full disk brings up the disk watch's message box inside the
// conversion's own message pump, and the server's own pixels (captured with xwd) must be
// what each window paints, with and without the skin.
// Offscreen pictures (grab) cannot show this: they paint the widget on request, whether
// or not the window's loop ever puts it on the screen.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

#include "platform/mfc/afxwin.h"
#include "platform/mfc/qt_bridge.h"
#include "platform/win32/seams.h"
#include "source_hold.h"
#include "tests/fixtures/fixtures.h"
#include "tesvano-drive-session.h"
#include "ui/about_dialog.h"
#include "ui/converter_dialog.h"
#include "ui/resource_ids.h"
#include "x_server.h"

namespace {

xserver::ScreenApplication*& Screen() {
    static xserver::ScreenApplication* screen = nullptr;
    return screen;
}

// The application on a private X server, made before any test runs.
struct ScreenEnvironment : ::testing::Environment {
    void SetUp() override { Screen() = new xserver::ScreenApplication("screen_test"); }
    void TearDown() override {
        delete Screen();
        Screen() = nullptr;
    }
};
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ScreenEnvironment);

enum class Modal { About, MessageBox, FileDialog, Chooser, DiskWatchBox };

struct Seen {
    bool opened = false;
    double sameShare = 0;
    QImage screen, painted;
};

// Every 100 ms while the window's own loop runs, compares the server's pixels with what
// the window paints, until they agree or five seconds have passed; then `end`s it.
void CompareWhileOpen(QWidget* window, Seen& seen, std::function<void()> end) {
    seen.opened = true;
    auto* timer = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [=, &seen] {
        if (window->isVisible()) {
            seen.painted = window->grab().toImage();
            seen.screen = xserver::CaptureWindow(Screen()->Display(), window->winId());
            seen.sameShare = xserver::SameShare(seen.screen, seen.painted);
        }
        if (seen.sameShare < 0.98 && ++*tries < 50) return;
        timer->stop();
        timer->deleteLater();
        end();
    });
    timer->start(100);
}

template <class T>
bool IsA(HWND h) {
    return dynamic_cast<T*>(CWnd::FromHandlePermanent(h)) != nullptr;
}

// A real click of the pointer, through the X server, on the centre of `widget`.
void ClickOnScreen(QWidget* widget) {
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    auto* xdotool = new QProcess;
    QObject::connect(xdotool, &QProcess::finished, xdotool, &QObject::deleteLater);
    xdotool->start(QStringLiteral("xdotool"),
                   {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
}

const QString kDiskWatchText = QStringLiteral("保存视频文件的硬盘已无空间了!!");

// A source the disk watch's box comes up during: converted, it is held in its middle
// until the box has been compared.
struct HeldSource {
    std::string path;
    std::int64_t middle = 0;
};

// Starts the program in `folder` as main does, opens `modal` from its main window,
// compares while it is open, then closes the main window. The disk watch's box comes up
// inside the conversion's own message pump: `source` is opened and converted, held in
// its middle, where the disk starts reporting 10 MiB free, until the box has been
// compared.
Seen OpenOnScreen(Modal modal, const QString& folder, const HeldSource& source = {}) {
    Seen seen;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(folder);
    // Only the conversion's file dialog is answered; the file dialog case shows the real one.
    std::optional<win32::seams::ScopedFileDialog> answer;
    std::optional<drive::SourceHold> hold;
    if (modal == Modal::DiskWatchBox) {
        answer.emplace([source](const win32::seams::FileDialogCall&) -> std::optional<std::string> {
            return source.path;
        });
        hold.emplace(source.middle);
    }
    // The disk runs low once the run is held in the middle of its source: the box is then
    // the disk watch's, inside the conversion's pump. A disk low from the start would
    // bring up the same box from the click's own look before any run.
    win32::seams::ScopedFreeSpace lowDisk([&hold](const std::string&) -> std::optional<ULONGLONG> {
        return hold && hold->Reached() ? 10ull << 20 : 10ull << 30;
    });
    win32::seams::ScopedBeep quiet([](UINT) {});
    // The box compared: the disk watch's by its text, else the first one. Any other
    // message box (none is expected) is answered, so that a fault cannot leave the run
    // waiting.
    const auto compared = [modal](QMessageBox* box, int number) {
        return modal == Modal::DiskWatchBox ? box->text() == kDiskWatchText : number == 1;
    };
    auto boxes = std::make_shared<int>(0);
    const int answerer = mfc::bridge::AddWindowCreationListener([boxes, compared](HWND h) {
        auto* box = qobject_cast<QMessageBox*>(mfc::bridge::WidgetFromHwnd(h));
        if (!box) return;
        const int number = ++*boxes;
        QPointer<QMessageBox> guard(box);
        QTimer::singleShot(0, [guard, number, compared] {
            if (guard && !compared(guard, number) && !guard->buttons().isEmpty())
                guard->buttons().front()->click();
        });
    });
    drive::WhenShown(IsA<ConverterDialog>, [&seen, &hold, modal](HWND main) {
        QPointer<QWidget> mainWidget = mfc::bridge::WidgetFromHwnd(main);
        const auto closeMain = [mainWidget] {
            if (mainWidget) ::PostMessage(mfc::bridge::HwndFromWidget(mainWidget), WM_CLOSE, 0, 0);
        };
        // Should the window never open, the run still ends (and the test fails).
        QTimer::singleShot(20000, mainWidget, closeMain);
        if (modal == Modal::About) {
            drive::WhenShown(IsA<AboutDialog>, [&seen, closeMain](HWND about) {
                CompareWhileOpen(mfc::bridge::WidgetFromHwnd(about), seen, [about, closeMain] {
                    ::SendMessage(about, WM_COMMAND, IDOK, 0);
                    closeMain();
                });
            });
            ClickOnScreen(mfc::bridge::WidgetFromHwnd(::GetDlgItem(main, IDC_RELATED_HELP)));
            return;
        }
        // Message boxes, file dialogs and the compressor chooser are plain Qt dialogs
        // without a framework object.
        drive::WhenShown(
            [modal](HWND h) {
                auto* dialog = qobject_cast<QDialog*>(mfc::bridge::WidgetFromHwnd(h));
                if (modal == Modal::DiskWatchBox) {
                    auto* box = qobject_cast<QMessageBox*>(dialog);
                    return box && box->text() == kDiskWatchText;
                }
                return dialog && !CWnd::FromHandlePermanent(h);
            },
            [&seen, &hold, modal, closeMain](HWND h) {
                auto* dialog = qobject_cast<QDialog*>(mfc::bridge::WidgetFromHwnd(h));
                CompareWhileOpen(dialog, seen, [dialog, &hold, modal, closeMain] {
                    // The stop the disk watch asked then finds the source reading on.
                    if (hold) hold->Open();
                    dialog->reject();
                    // The chooser was opened by a click, not from inside this action.
                    if (modal == Modal::Chooser) closeMain();
                });
            });
        if (modal == Modal::Chooser) {
            ClickOnScreen(mfc::bridge::WidgetFromHwnd(::GetDlgItem(main, IDC_COMPRESSOR_SETTINGS)));
            return;
        }
        if (modal == Modal::MessageBox) {
            AfxMessageBox("probe", MB_OK);
        } else if (modal == Modal::DiskWatchBox) {
            drive::ClickButton(main, IDC_OPEN_SOURCE);
            drive::ClickButton(main, IDC_START_CONVERSION);  // returns when the run has ended
        } else {
            CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY, "AVI (*.avi)|*.avi||",
                               CWnd::FromHandle(main));
            dialog.DoModal();
        }
        closeMain();
    });
    char name[] = "screen_test";
    char* argv[] = {name, nullptr};
    AfxWinMain(1, argv);
    mfc::bridge::RemoveWindowCreationListener(answerer);
    QDir::setCurrent(previous);
    return seen;
}

int Colours(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
    return int(colours.size());
}

TEST(Screen, ModalWindowsShowTheirPaintingOnTheXServer) {
    ASSERT_FALSE(Screen()->Display().isEmpty()) << "Xvfb could not be started";
    struct Case {
        Modal modal;
        const char* name;
    };
    // The disk watch's first tick comes while the conversion is held in the middle of its
    // source.
    QTemporaryDir media;
    HeldSource source;
    source.path = media.filePath("source.mov").toStdString();
    source.middle = fixtures::MakeHoldableClip(source.path, 4);
    QImage aboutOnScreen[2];
    for (const bool skinned : {false, true}) {
        QTemporaryDir folder;
        if (skinned) {
            ASSERT_TRUE(QFile::copy(QStringLiteral(TESVANO_BUILD_DIR_DEFAULT "/Velodrix.dll"),
                                    folder.filePath("Velodrix.dll")));
        }
        for (const Case c :
             {Case{Modal::About, "About box"}, Case{Modal::MessageBox, "message box"},
              Case{Modal::FileDialog, "file dialog"}, Case{Modal::Chooser, "compressor chooser"},
              Case{Modal::DiskWatchBox, "disk watch's message box"}}) {
            const Seen seen = OpenOnScreen(c.modal, folder.path(), source);
            const std::string what = std::string(c.name) + (skinned ? ", skinned" : ", plain");
            ASSERT_TRUE(seen.opened) << what << " did not open";
            ASSERT_FALSE(seen.screen.isNull()) << what << ": xwd captured nothing";
            // A window that paints something: text, a frame, an icon on its background.
            EXPECT_GT(Colours(seen.painted), 8) << what;
            EXPECT_GE(seen.sameShare, 0.98) << what << ": the screen does not show the window";
            if (c.modal == Modal::About) aboutOnScreen[skinned] = seen.screen;
        }
    }
    // The skin reaches the screen too.
    EXPECT_NE(aboutOnScreen[0], aboutOnScreen[1]);
}

}  // namespace
