// Screens, window rectangles and moving windows by handle.
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "platform/mfc/internal.h"
#include "platform/mfc/x11_frame_extents.h"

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

bool Resizable(const QWidget* w) {
    return w->minimumSize() != w->maximumSize();
}

// The frames the window manager has given the program's windows so far, for windows the
// user can resize and for the others (a theme may give the first a grip below).
QMargins& LearnedFrame(bool resizable) {
    static QMargins frames[2];
    return frames[resizable ? 1 : 0];
}

// The frame a window of the program gets: its own once the window manager has framed
// it, else the one a window of its kind got, else that of a framed visible window of the
// program.
QMargins ExpectedFrame(const QWidget* w) {
    const QMargins own = FrameOf(w);
    if (!own.isNull()) return LearnedFrame(Resizable(w)) = own;
    if (!LearnedFrame(Resizable(w)).isNull()) return LearnedFrame(Resizable(w));
    const auto windows = QApplication::topLevelWidgets();
    for (const QWidget* other : windows) {
        if (other == w || !other->isVisible()) continue;
        const QMargins m = FrameOf(other);
        if (m.isNull()) continue;
        LearnedFrame(Resizable(other)) = m;
        if (Resizable(other) == Resizable(w)) return m;
    }
    for (const QWidget* other : windows)
        if (other != w && other->isVisible() && !FrameOf(other).isNull()) return FrameOf(other);
    return own;
}

// A window placed before the window manager framed it was given the frame expected;
// the one it really gets may differ. Once it is framed with another frame (as the window
// manager announces it, or as a move or resize Qt reports shows it), the frame is
// kept inside the rectangle asked for: the client keeps its size where it fits, else a
// window the user can resize shrinks in its own shape, centred in the room the real
// frame leaves (one of a fixed size keeps its size and only moves).
class FrameCorrection final : public QObject {
  public:
    FrameCorrection(QWidget* window, const QRect& outer, const QSize& client,
                    const QMargins& expected)
        : QObject(window), outer_(outer), client_(client), expected_(expected) {
        setObjectName(kName);
        window->installEventFilter(this);
    }
    static constexpr const char* kName = "tesvano-frame-correction";
    // The one of `window`, replaced by a new request.
    static void Request(QWidget* window, const QRect& outer, const QSize& client,
                        const QMargins& expected) {
        if (auto* old = window->findChild<FrameCorrection*>(kName, Qt::FindDirectChildrenOnly)) {
            window->removeEventFilter(old);
            delete old;
        }
        mfc::bridge::WatchAnnouncedFrames();
        new FrameCorrection(window, outer, client, expected);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if (type != QEvent::Move && type != QEvent::Resize && type != QEvent::Show &&
            type != mfc::bridge::FrameAnnouncedEvent())
            return false;
        auto* w = static_cast<QWidget*>(watched);
        // What the window manager announces is the frame it drew; Qt's own notion of the
        // frame is kept up only by the moves and resizes it reports, which a window
        // framed just where it was asked for never gets.
        const QMargins frame = mfc::bridge::AnnouncedFrame(w).value_or(FrameOf(w));
        if (frame.isNull()) return false;
        LearnedFrame(Resizable(w)) = frame;
        w->removeEventFilter(this);
        deleteLater();
        if (frame == expected_) return false;
        const QRect room = outer_.marginsRemoved(frame);
        if (!room.isValid()) return false;
        QSize size = client_;
        if (Resizable(w) && (size.width() > room.width() || size.height() > room.height()))
            size = size.scaled(room.size(), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        const QRect client(room.left() + (room.width() - size.width()) / 2,
                           room.top() + (room.height() - size.height()) / 2, size.width(),
                           size.height());
        if (client != w->geometry()) w->setGeometry(client);
        return false;
    }

  private:
    QRect outer_;
    QSize client_;
    QMargins expected_;  // the frame the request was made with
};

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
    if (!w->isWindow()) {
        *rect = ToRect(QRect(w->mapToGlobal(QPoint(0, 0)), w->size()));
        return TRUE;
    }
    // A window not framed yet is told with the frame it is expected to get, as
    // SetWindowPos takes it.
    *rect = ToRect(FrameOf(w).isNull() ? w->geometry().marginsAdded(ExpectedFrame(w))
                                       : w->frameGeometry());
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
    // Corrected once framed, where the frame was only an estimate.
    if (w->isWindow() && FrameOf(w).isNull() && !frame.isNull())
        FrameCorrection::Request(w, QRect(corner, outer), client.size(), frame);
    return TRUE;
}
