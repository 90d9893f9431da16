// Gives top-level windows the X screen's default colormap before they are mapped.
#include "platform/mfc/x11_colormap.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <cstdlib>
#include <memory>

namespace mfc::bridge {
namespace {

// XCB hands out replies as malloc memory that the caller releases with free, so the default delete
// would be wrong.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};

void UseDefaultColormap(xcb_connection_t* connection, xcb_window_t window) {
    std::unique_ptr<xcb_get_window_attributes_reply_t, FreeReply> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window),
                                        nullptr));
    std::unique_ptr<xcb_get_geometry_reply_t, FreeReply> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    // A failed request yields a null reply, for instance when the window no longer exists; the
    // window is then left alone.
    if (!attributes || !geometry) return;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem;
         xcb_screen_next(&it)) {
        const xcb_screen_t* screen = it.data;
        // The geometry reply names the root the window lies under, which picks its screen among
        // those of the connection.
        if (screen->root != geometry->root) continue;
        // A colormap must belong to the window's visual, so a window with another visual, such as
        // one with an alpha channel, keeps its own.
        if (attributes->visual == screen->root_visual &&
            attributes->colormap != screen->default_colormap) {
            const uint32_t colormap = screen->default_colormap;
            xcb_change_window_attributes(connection, window, XCB_CW_COLORMAP, &colormap);
            xcb_flush(connection);
        }
        return;
    }
}

// Show reaches a widget before its native window is mapped, for show(), exec() and
// windows Qt creates anew alike.
class ColormapWatch final : public QObject {
  public:
    ColormapWatch(QObject* parent, xcb_connection_t* connection)
        : QObject(parent), connection_(connection) {}

    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Show && object->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(object);
            // winId creates the native window if there is none yet, so there is an X window to
            // change before mapping.
            if (widget->isWindow()) UseDefaultColormap(connection_, xcb_window_t(widget->winId()));
        }
        // False lets the event go on to the widget.
        return false;
    }

  private:
    xcb_connection_t* connection_;
};

// ColormapWatch has no Q_OBJECT, so findChild cannot tell it from other QObjects by type; this
// name does.
constexpr char kWatchName[] = "tesvano-colormap-watch";

}  // namespace

// Needs an existing QApplication. Calling it again changes nothing, since the watch is found among
// the application's children, which also own it.
void KeepDefaultColormaps() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app ||
        app->findChild<ColormapWatch*>(QLatin1String(kWatchName), Qt::FindDirectChildrenOnly))
        return;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return;
    auto* watch = new ColormapWatch(app, x11->connection());
    watch->setObjectName(QLatin1String(kWatchName));
    app->installEventFilter(watch);
}

}  // namespace mfc::bridge
