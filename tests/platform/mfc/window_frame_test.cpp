// Windows placed by their outer rectangle before the window manager has framed them, on a
// private X server (Xvfb) with a window manager (openbox) whose theme gives a window the
// user can resize a grip below, which a window of a fixed size lacks. Such a window is
// placed with an estimated frame; the frame it really gets must keep it inside the
// rectangle asked for, however the window manager's answers fall.
#include <gtest/gtest.h>

#include <QMargins>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <string>

#include "desktop.h"
#include "mfc_test_support.h"
#include "openbox.h"
#include "platform/mfc/afxwin.h"
#include "platform/mfc/qt_bridge.h"
#include "x_server.h"

namespace {

using mfc_test::WaitFor;
using xserver::TheDesktop;

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new xserver::DesktopEnvironment("window_frame_test"));

// The frame the window manager announces for `w`, null until it has framed it.
QMargins AnnouncedFrame(const QWidget& w) {
    xserver::FrameExtents e;
    if (!xserver::FrameOf(TheDesktop()->Display(), w.winId(), &e)) return QMargins();
    return QMargins(e.left, e.top, e.right, e.bottom);
}

// Where the window lies, frame and all, once Qt has caught up with the window manager.
bool Settled(const QWidget& w) {
    const QMargins frame = AnnouncedFrame(w);
    return !frame.isNull() && w.frameGeometry() == w.geometry().marginsAdded(frame);
}

std::string Text(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
           "x" + std::to_string(r.height());
}

// A window the user can resize, already shown where its client will be asked for: the
// window manager then frames it without moving or resizing it, and Qt reports no move or
// resize of it at all.
std::unique_ptr<QWidget> ShownResizable(const QRect& client) {
    auto w = std::make_unique<QWidget>(nullptr, Qt::Window);
    w->setMinimumSize(32, 32);
    w->setGeometry(client);
    w->show();
    return w;
}

TEST(WindowFrame, AWindowFramedWhereItWasPutKeepsToTheRectangleAskedFor) {
    ASSERT_FALSE(TheDesktop()->Display().isEmpty()) << "Xvfb could not be started";
    ASSERT_TRUE(TheDesktop()->ManagerRunning()) << "openbox did not start";

    // The only frame known at first is that of a window of a fixed size.
    QWidget fixed(nullptr, Qt::Window);
    fixed.setFixedSize(200, 100);
    fixed.move(600, 500);
    fixed.show();
    ASSERT_TRUE(WaitFor([&] { return Settled(fixed); }));
    const QMargins fixedFrame = AnnouncedFrame(fixed);

    const QSize picture(320, 240);
    const QRect outer(QPoint(100, 100),
                      picture.grownBy(fixedFrame));  // as the frame known then makes it
    const std::unique_ptr<QWidget> first = ShownResizable(outer.marginsRemoved(fixedFrame));
    ASSERT_TRUE(SetWindowPos(mfc::bridge::HwndFromWidget(first.get()), nullptr, outer.x(),
                             outer.y(), outer.width(), outer.height(),
                             SWP_NOZORDER | SWP_NOACTIVATE));
    ASSERT_TRUE(WaitFor([&] { return Settled(*first); }));
    const QMargins frame = AnnouncedFrame(*first);
    ASSERT_NE(frame, fixedFrame) << "the theme gives both kinds of window the same frame";
    // The real frame is taller: the client gives way, in its own shape.
    WaitFor([&] { return outer.contains(first->frameGeometry()); });
    EXPECT_TRUE(outer.contains(first->frameGeometry()))
        << "asked " << Text(outer) << ", lies at " << Text(first->frameGeometry());
    const QSize client = first->geometry().size();
    EXPECT_LE(std::abs(client.width() * picture.height() - client.height() * picture.width()),
              picture.width())
        << Text(first->geometry());

    // The next window of its kind is placed with the frame learned: it keeps its size.
    const QRect second(QPoint(500, 100), picture.grownBy(frame));
    const std::unique_ptr<QWidget> next = ShownResizable(QRect(QPoint(40, 40), picture));
    ASSERT_TRUE(SetWindowPos(mfc::bridge::HwndFromWidget(next.get()), nullptr, second.x(),
                             second.y(), second.width(), second.height(),
                             SWP_NOZORDER | SWP_NOACTIVATE));
    WaitFor([&] { return Settled(*next) && next->frameGeometry() == second; });
    EXPECT_EQ(next->frameGeometry(), second) << Text(next->frameGeometry());
    EXPECT_EQ(next->geometry().size(), picture);
}

}  // namespace
