// Test harness for the real dialogs.
#include "window_harness.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <cstdlib>

#include "platform/mfc/qt_bridge.h"
#include "platform/win32/codepage.h"
#include "tesvano-drive-session.h"
#include "ui/resources.h"

namespace harness {

std::string G(const char* utf8) {
    return win32::Utf8ToGbk(utf8);
}

void EnsureApplication() {
    // The first call builds the application and later calls find it made. It is never deleted, so
    // it lasts as long as the process.
    static QApplication* app = [] {
        // Qt picks its platform while the application is constructed, so this must come first.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // QApplication keeps references to argc and argv, so they have to be static.
        static int argc = 1;
        static char name[] = "ui_window_test";
        static char* argv[] = {name, nullptr};
        auto* a = new QApplication(argc, argv);
        RegisterConverterResources();
        return a;
    }();
    (void)app;
}

INT_PTR RunModal(CDialog& dialog, std::function<void(HWND)> whileOpen) {
    EnsureApplication();
    CDialog* target = &dialog;
    // Registered before DoModal, which does not return until the dialog ends. The test on the
    // window lets a message box or a nested dialog pass without running the action.
    drive::WhenShown([target](HWND hwnd) { return CWnd::FromHandlePermanent(hwnd) == target; },
                     [whileOpen](HWND hwnd) {
                         whileOpen(hwnd);
                         // The three seconds start once the action has returned. The dialog may be
                         // gone by then, so the timer keeps only the handle and looks the object
                         // up again.
                         QTimer::singleShot(3000, [hwnd] {
                             if (!::IsWindow(hwnd)) return;
                             if (auto* d = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(hwnd)))
                                 d->EndDialog(-2);
                         });
                     });
    return dialog.DoModal();
}

namespace {
// The dialogs' members (fonts, brushes) need the application before any test constructs
// a dialog, so it is made before the first test runs.
struct ApplicationEnvironment : ::testing::Environment {
    void SetUp() override { EnsureApplication(); }
};
// Registered before main runs, but SetUp waits for RUN_ALL_TESTS. gtest owns the object and
// deletes it.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);
}  // namespace

QWidget* Widget(HWND hwnd) {
    return mfc::bridge::WidgetFromHwnd(hwnd);
}

QImage Grab(HWND hwnd) {
    QWidget* w = Widget(hwnd);
    return w ? w->grab().toImage().convertToFormat(QImage::Format_RGB32) : QImage();
}

QImage GrabOwnPainting(HWND hwnd) {
    QWidget* w = Widget(hwnd);
    if (!w) return QImage();
    QImage image(w->size(), QImage::Format_RGB32);
    // Whatever the window leaves unpainted stays magenta and so shows up in the picture.
    image.fill(Qt::magenta);
    w->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    return image;
}

// Right and bottom are exclusive: a child of 75 x 23 at (10, 20) gives 10, 20, 85, 43. All zeros
// mean that one of the two has no widget.
RECT ChildRect(HWND dialog, int id) {
    QWidget* parent = Widget(dialog);
    QWidget* child = Widget(::GetDlgItem(dialog, id));
    RECT r{};
    if (!parent || !child) return r;
    const QPoint topLeft = child->mapTo(parent, QPoint(0, 0));
    r.left = topLeft.x();
    r.top = topLeft.y();
    r.right = r.left + child->width();
    r.bottom = r.top + child->height();
    return r;
}

// The second pass delivers what handlers in the first one posted.
void ProcessEvents() {
    QApplication::processEvents();
    QApplication::processEvents();
}

}  // namespace harness
