// Screens, window rectangles and moving windows by handle.
#include <QApplication>
#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "platform/mfc/internal.h"

using namespace mfc::detail;

namespace {

RECT ToRect(const QRect& r) {
    return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

QScreen* ScreenFrom(HMONITOR monitor) {
    const auto screens = QGuiApplication::screens();
    for (QScreen* s : screens)
        if (reinterpret_cast<HMONITOR>(s) == monitor) return s;
    return nullptr;
}

QMargins FrameOf(const QWidget* w) {
    const QRect frame = w->frameGeometry();
    const QRect client = w->geometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(),
                    frame.right() - client.right(), frame.bottom() - client.bottom());
}

// The frame a window of the program gets: its own once the window manager has framed
// it, else that of a framed visible window of the program.
QMargins ExpectedFrame(const QWidget* w) {
    const QMargins own = FrameOf(w);
    if (!own.isNull()) return own;
    const auto windows = QApplication::topLevelWidgets();
    for (const QWidget* other : windows) {
        if (other == w || !other->isVisible()) continue;
        const QMargins m = FrameOf(other);
        if (!m.isNull()) return m;
    }
    return own;
}

}  // namespace

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
    WindowRecord* r = Record(hwnd);
    QScreen* screen = r && r->widget ? r->widget->window()->screen() : nullptr;
    if (!screen && flags != MONITOR_DEFAULTTONULL) screen = QGuiApplication::primaryScreen();
    return reinterpret_cast<HMONITOR>(screen);
}

BOOL GetMonitorInfo(HMONITOR monitor, MONITORINFO* info) {
    QScreen* screen = ScreenFrom(monitor);
    if (!screen || !info || info->cbSize < sizeof(MONITORINFO)) return FALSE;
    info->rcMonitor = ToRect(screen->geometry());
    info->rcWork = ToRect(screen->availableGeometry());
    info->dwFlags = screen == QGuiApplication::primaryScreen() ? MONITORINFOF_PRIMARY : 0;
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    WindowRecord* r = Record(hwnd);
    if (!r || !r->widget || !rect) return FALSE;
    QWidget* w = r->widget;
    *rect =
        ToRect(w->isWindow() ? w->frameGeometry() : QRect(w->mapToGlobal(QPoint(0, 0)), w->size()));
    return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags) {
    WindowRecord* r = Record(hwnd);
    if (!r || !r->widget) return FALSE;
    QWidget* w = r->widget;
    const QMargins frame = w->isWindow() ? ExpectedFrame(w) : QMargins();
    const QRect now = w->isWindow() ? w->frameGeometry() : w->geometry();
    const QPoint corner = flags & SWP_NOMOVE ? now.topLeft() : QPoint(x, y);
    const QSize outer = flags & SWP_NOSIZE ? now.size() : QSize(cx, cy);
    // The client's own rectangle is what the window system is told: the window manager
    // then puts its frame around it, wherever it has the window now.
    const QRect client(corner.x() + frame.left(), corner.y() + frame.top(),
                       std::max(1, outer.width() - frame.left() - frame.right()),
                       std::max(1, outer.height() - frame.top() - frame.bottom()));
    if (w->minimumSize() == w->maximumSize()) w->setFixedSize(client.size());
    w->setGeometry(client);
    return TRUE;
}
