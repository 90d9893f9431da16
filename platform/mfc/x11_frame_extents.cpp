// Reads and watches the frame the window manager announces on each top-level window.
#include "platform/mfc/x11_frame_extents.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QWidget>
#include <cstdlib>
#include <memory>

namespace mfc::bridge {
namespace {

constexpr char kFrameExtents[] = "_NET_FRAME_EXTENTS";
constexpr char kWatchName[] = "tesvano-frame-watch";

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};

xcb_connection_t* Connection() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// XCB_ATOM_NONE where the server has no such atom yet: then no window has the property.
xcb_atom_t FrameAtom(xcb_connection_t* connection) {
    std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, sizeof kFrameExtents - 1, kFrameExtents),
        nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The property's changes arrive as PropertyNotify on the client window, which Qt asks
// for on every window it creates.
class FrameWatch final : public QObject, public QAbstractNativeEventFilter {
  public:
    FrameWatch(QObject* parent, xcb_atom_t atom) : QObject(parent), atom_(atom) {
        setObjectName(QLatin1String(kWatchName));
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (notify->atom != atom_) return false;
        QWidget* widget = QWidget::find(WId(notify->window));
        if (widget && widget->isWindow())
            QCoreApplication::postEvent(widget, new QEvent(FrameAnnouncedEvent()));
        return false;
    }

  private:
    xcb_atom_t atom_;
};

}  // namespace

std::optional<QMargins> AnnouncedFrame(const QWidget* window) {
    xcb_connection_t* connection = Connection();
    if (!connection || !window || !window->isWindow() ||
        !window->testAttribute(Qt::WA_WState_Created))
        return std::nullopt;
    const xcb_atom_t atom = FrameAtom(connection);
    if (atom == XCB_ATOM_NONE) return std::nullopt;
    std::unique_ptr<xcb_get_property_reply_t, FreeReply> reply(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, xcb_window_t(window->winId()), atom,
                                                XCB_ATOM_CARDINAL, 0, 4),
                               nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16)
        return std::nullopt;
    // Left, right, top, bottom, as the EWMH orders them.
    const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    return QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));
}

QEvent::Type FrameAnnouncedEvent() {
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

void WatchAnnouncedFrames() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    xcb_connection_t* connection = Connection();
    if (!app || !connection ||
        app->findChild<FrameWatch*>(QLatin1String(kWatchName), Qt::FindDirectChildrenOnly))
        return;
    // Interned for good: the window manager may announce before any window is framed.
    std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, sizeof kFrameExtents - 1, kFrameExtents),
        nullptr));
    if (!reply) return;
    app->installNativeEventFilter(new FrameWatch(app, reply->atom));
}

}  // namespace mfc::bridge
