// The MCI player window: a Qt widget with a window procedure of its own, over a
// PlayerEngine.
#include "platform/vfw/mci_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/mfc/qt_bridge.h"
#include "platform/mfc/x11_colormap.h"
#include "platform/vfw/player_engine.h"
#include "platform/vfw/player_facts.h"
#include "platform/win32/codepage.h"
#include "platform/win32/log.h"

namespace vfw {

namespace {

// What the window says when it has nothing to play.
const char kCannotPlay[] = "无法播放此文件";
// The window's client size without a picture.
constexpr int kEmptyWidth = 320;
constexpr int kEmptyHeight = 240;
// Room left on the screen for the window's frame and title.
constexpr int kFrameRoomX = 16;
constexpr int kFrameRoomY = 48;
// Where a top-level player appears, from the top left of the screen's free area.
constexpr int kOffset = 32;
// The least the user can shrink the window to.
constexpr int kSmallestSide = 32;

// What the painting code, the window procedure and the creator share about one player. A null
// engine means there is nothing to play: the open failed, the path was empty, or WM_DESTROY has
// already released it. Users of the engine therefore test it first.
struct PlayerState {
    std::unique_ptr<PlayerEngine> engine;
    std::string caption;  // GBK
    // Counts distinct pictures painted, not paint events, so uncovering the window on a paused
    // frame adds nothing.
    std::int64_t framesShown = 0;
    std::uint64_t lastSerial = 0;
};

class PlayerWidget final : public QWidget {
  public:
    // Qt does not clear the background of an opaque widget, so paintEvent has to cover the whole
    // rectangle itself.
    PlayerWidget(QWidget* parent, Qt::WindowFlags flags)
        : QWidget(parent, flags), state(std::make_unique<PlayerState>()) {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    ~PlayerWidget() override {
        // Runs while the QWidget part still exists, because the engine's new-picture callback
        // holds a bare pointer to this widget. After WM_DESTROY the engine is already null and
        // this does nothing.
        if (state->engine) state->engine->Shutdown();
    }

    std::unique_ptr<PlayerState> state;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        if (!state->engine) {
            painter.setPen(Qt::white);
            painter.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
                             QString::fromUtf8(kCannotPlay));
            return;
        }
        const Picture picture = state->engine->CurrentPicture();
        // With an engine but no picture, as for a file with sound only, the window stays black and
        // shows no message.
        if (picture.image.isNull()) return;
        // Fits the picture inside the window in its own shape and centres it; the black fill shows
        // as bars. A 640x480 picture in an 800x480 window keeps its size and starts at x = (800 -
        // 640) / 2 = 80.
        QSize size = picture.image.size().scaled(this->size(), Qt::KeepAspectRatio);
        size = size.expandedTo(QSize(1, 1));
        const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2),
                           size);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, picture.image);
        if (picture.serial != state->lastSerial) {
            state->lastSerial = picture.serial;
            ++state->framesShown;
        }
    }

    // The window manager's close box and menu: the window decides, as with WM_CLOSE.
    void closeEvent(QCloseEvent* event) override {
        // Qt must not close the widget by itself. The request goes through the window procedure
        // instead: SC_CLOSE becomes WM_CLOSE, which calls DestroyWindow.
        event->ignore();
        SendMessage(mfc::bridge::HwndFromWidget(this), WM_SYSCOMMAND, SC_CLOSE, 0);
    }
};

// Null for a handle whose widget is not a player, so callers must check the result.
PlayerWidget* PlayerFrom(HWND hwnd) {
    return dynamic_cast<PlayerWidget*>(mfc::bridge::WidgetFromHwnd(hwnd));
}

// Handles the messages sent to a player window. Those it does not know return 0 with no default
// handling, and play and stop also return 0 when there is no engine.
LRESULT PlayerProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    PlayerWidget* w = PlayerFrom(hwnd);
    if (!w) return 0;
    PlayerState& s = *w->state;
    switch (message) {
        case MCI_PLAY:
            if (s.engine) s.engine->Play();
            return 0;
        case MCI_STOP:
            if (s.engine) s.engine->Pause();
            return 0;
        case MCIWNDM_GET_SOURCE: {
            auto* rect = reinterpret_cast<RECT*>(lParam);
            // A non-zero result means no size is available, and the caller's rectangle is left
            // untouched.
            if (!rect || !s.engine || !s.engine->HasVideo()) return 1;
            *rect = RECT{0, 0, s.engine->PictureWidth(), s.engine->PictureHeight()};
            return 0;
        }
        case WM_SYSCOMMAND:
            // The low four bits of a WM_SYSCOMMAND code are reserved for the system and must be
            // masked off before comparing: 0xF063 still means SC_CLOSE, 0xF060.
            if ((wParam & 0xFFF0) == SC_CLOSE) return SendMessage(hwnd, WM_CLOSE, 0, 0);
            return 0;
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY:
            // The threads, the decoders' among them, end with the window.
            s.engine.reset();
            return 0;
        case WM_GETTEXTLENGTH:
            // Length in GBK bytes without the terminator, so a Chinese character counts as two.
            return static_cast<LRESULT>(s.caption.size());
        case WM_GETTEXT:
            return mfc::bridge::CopyWindowText(s.caption, wParam, lParam);
        case WM_SETTEXT:
            s.caption = lParam ? reinterpret_cast<const char*>(lParam) : "";
            w->setWindowTitle(QString::fromStdU16String(win32::GbkToUtf16(s.caption)));
            return TRUE;
        default:
            return 0;
    }
}

// The file name after its folder, as the caption shows it.
std::string FileNamePart(const std::string& path) {
    const std::size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The picture's size, shrunk (keeping its shape) to fit the screen's free area.
QSize FitOnScreen(QSize picture, const QScreen* screen) {
    if (!screen) return picture;
    // The window appears kOffset in from the top left; from there it must still fit.
    const QRect free = screen->availableGeometry();
    // On a free area of 1920x1080 the room is 1872x1000, and a 1920x1080 picture becomes
    // 1777x1000. The floors of 64 and 48 keep the room positive on a tiny screen.
    const QSize room(std::max(free.width() - kOffset - kFrameRoomX, 64),
                     std::max(free.height() - kOffset - kFrameRoomY, 48));
    if (picture.width() <= room.width() && picture.height() <= room.height()) return picture;
    // Scaling a very flat or narrow picture can round one side down to 0; expandedTo keeps it at 1
    // or more.
    return picture.scaled(room, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

}  // namespace

bool GetPlayerFacts(HWND hwnd, PlayerFacts* facts) {
    PlayerWidget* w = PlayerFrom(hwnd);
    if (!w || !facts) return false;
    PlayerFacts f;
    const PlayerState& s = *w->state;
    f.framesShown = s.framesShown;
    if (PlayerEngine* e = s.engine.get()) {
        const PlayerStats stats = e->Stats();
        f.opened = true;
        f.playing = e->Playing();
        f.atEnd = e->AtEnd();
        f.sound = stats.soundPlaying;
        f.positionSeconds = static_cast<double>(stats.position) / dshow::ff::kRefTimePerSecond;
        f.framesPublished = stats.framesPublished;
        f.framesDropped = stats.framesDropped;
        f.audioFramesHanded = stats.audioFramesHanded;
        f.framesLate = stats.framesLate;
        f.waitingForClock = stats.waitingForClock;
        f.latestShown = e->CurrentPicture().serial == s.lastSerial;
    }
    *facts = f;
    return true;
}

}  // namespace vfw

HWND MCIWndCreateA(HWND parent, HINSTANCE, DWORD style, LPCSTR file) {
    using namespace vfw;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    mfc::bridge::KeepDefaultColormaps();
    QWidget* parentWidget = mfc::bridge::WidgetFromHwnd(parent);
    const bool child = (style & WS_CHILD) && parentWidget;
    Qt::WindowFlags flags = Qt::Widget;
    if (!child) {
        flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        // The user may size it and maximise it, as the platform's player window lets one.
        if (style & WS_SYSMENU)
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                     Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint;
    }
    auto* w = new PlayerWidget(parentWidget, flags);
    PlayerState& s = *w->state;
    const std::string path = file ? file : "";
    s.caption = FileNamePart(path);
    w->setWindowTitle(QString::fromStdU16String(win32::GbkToUtf16(s.caption)));

    QSize size(kEmptyWidth, kEmptyHeight);
    if (!path.empty() && SUCCEEDED(PlayerEngine::Open(win32::GbkToUtf8(path), &s.engine)) &&
        s.engine->HasVideo()) {
        const QScreen* screen =
            parentWidget ? parentWidget->screen() : QApplication::primaryScreen();
        size = FitOnScreen(QSize(s.engine->PictureWidth(), s.engine->PictureHeight()), screen);
    }
    if (!s.engine)
        win32::log::Note(win32::log::Category::Player, "\"%s\" cannot be played",
                         win32::GbkToUtf8(path).c_str());
    // Sized to the picture; any other size the user gives it shows the whole picture in
    // its own shape, centred between black bars.
    w->setMinimumSize(kSmallestSide, kSmallestSide);
    w->resize(size);
    if (!child) {
        if (const QScreen* screen = QApplication::primaryScreen())
            w->move(screen->availableGeometry().topLeft() + QPoint(kOffset, kOffset));
    }
    const HWND hwnd = mfc::bridge::HwndFromWidget(w);
    mfc::bridge::SetWindowProcedure(w, PlayerProcedure);
    // A playback the system gives no threads for is a file that cannot be played here.
    if (s.engine && FAILED(s.engine->Start(
                        size.width(), size.height(),
                        [w] {
                            QMetaObject::invokeMethod(
                                w, [w] { w->update(); }, Qt::QueuedConnection);
                        },
                        MakeAudioOutput())))
        s.engine.reset();
    mfc::bridge::NotifyWindowCreated(hwnd);
    if (style & WS_VISIBLE) w->show();
    return hwnd;
}
