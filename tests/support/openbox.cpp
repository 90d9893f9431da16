// openbox for the screen tests, and the requests a task bar sends it.
#include "openbox.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace xserver {

namespace {

// A connection of our own to the server, closed on every path.
class Connection {
  public:
    // xcb_connect hands back an object even when it fails, with the error kept inside it. The
    // failed object is released here, so a null get() is the one sign of failure that callers have
    // to test.
    explicit Connection(const QString& display) {
        c_ = xcb_connect(display.toLocal8Bit().constData(), &screenNumber_);
        if (c_ && xcb_connection_has_error(c_)) {
            xcb_disconnect(c_);
            c_ = nullptr;
        }
    }
    ~Connection() {
        if (c_) xcb_disconnect(c_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    xcb_connection_t* get() const { return c_; }
    // Needs a live connection. The display string chooses the screen: ":5" gives number 0 and the
    // loop does not run, ":5.1" takes one step along the list.
    xcb_window_t Root() const {
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
        for (int i = 0; i < screenNumber_ && it.rem; ++i) xcb_screen_next(&it);
        return it.data->root;
    }
    // The 0 asks the server to create the atom when the name is new to it, so NONE comes back only
    // when the request itself failed. The reply is ours to free.
    xcb_atom_t Atom(const char* name) const {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return atom;
    }
    // The 32-bit values of property `name` of `window`.
    std::vector<uint32_t> Cardinals(xcb_window_t window, const char* name) const {
        // An empty result stands alike for a missing property, one of another format and a failed
        // request; callers cannot tell these apart.
        std::vector<uint32_t> values;
        // The length limit counts 32-bit units, so at most 16 values are read.
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, window, Atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 16),
            nullptr);
        if (r && r->format == 32) {
            const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
            // The length comes in bytes: 16 bytes make four values.
            values.assign(v, v + xcb_get_property_value_length(r) / 4);
        }
        std::free(r);
        return values;
    }

  private:
    xcb_connection_t* c_ = nullptr;
    int screenNumber_ = 0;
};

}  // namespace

Openbox::Openbox(const QString& display) {
    if (!home_.isValid()) return;
    const std::string home = home_.path().toStdString();
    const std::string displayName = display.toStdString();
    pid_ = ::fork();
    if (pid_ == 0) {
        // Its configuration, cache and data go to its own folder, never the user's.
        ::setenv("DISPLAY", displayName.c_str(), 1);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        const int devnull = ::open("/dev/null", O_RDWR);
        if (devnull >= 0) ::dup2(devnull, 1), ::dup2(devnull, 2);
        ::execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid_ < 0) return;
    // The root names its check window early in openbox's start, before it takes the map
    // requests of other programs: a window mapped then can stay unmapped and unmanaged
    // for good (seen on a busy machine: the program's one map request, and openbox idle
    // later with no client). It manages the screen once it has framed a window of ours,
    // whose map is asked for again every half second until then; a bound keeps a broken
    // start from hanging the test.
    Connection c(display);
    if (!c.get()) return;
    const xcb_window_t probe = xcb_generate_id(c.get());
    xcb_create_window(c.get(), XCB_COPY_FROM_PARENT, probe, c.Root(), 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    QElapsedTimer waited, sinceMap;
    waited.start();
    while (waited.elapsed() < 120000) {
        if (!sinceMap.isValid() || sinceMap.elapsed() > 500) {
            xcb_map_window(c.get(), probe);
            xcb_flush(c.get());
            sinceMap.start();
        }
        const std::vector<uint32_t> state = c.Cardinals(probe, "WM_STATE");
        if (!c.Cardinals(c.Root(), "_NET_SUPPORTING_WM_CHECK").empty() && !state.empty() &&
            state[0] == 1) {
            running_ = true;
            break;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        QThread::msleep(20);
    }
    xcb_destroy_window(c.get(), probe);
    xcb_flush(c.get());
}

Openbox::~Openbox() {
    // This guard matters: kill with -1 would signal every process the user may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // Waiting leaves no zombie, and openbox is gone before home_, destroyed after this body,
    // removes its folder.
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

bool AskToClose(const QString& display, unsigned long windowId) {
    Connection c(display);
    if (!c.get()) return false;
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(windowId);
    event.type = c.Atom("_NET_CLOSE_WINDOW");
    event.data.data32[0] = XCB_CURRENT_TIME;
    event.data.data32[1] = 2;  // from a pager or task bar: the user's own request
    xcb_send_event(c.get(), 0, c.Root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    // Not gone before the server has answered a later request: a connection that closes
    // at once can leave the event in the server's buffer for the window manager, unsent
    // until something else wakes the server (Xvfb 21.1), and the window manager never
    // hears of the request.
    xcb_get_input_focus_reply_t* focus =
        xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr);
    const bool answered = focus != nullptr;
    std::free(focus);
    return answered;
}

// Fills `extents` only when it returns true.
bool FrameOf(const QString& display, unsigned long windowId, FrameExtents* extents) {
    Connection c(display);
    if (!c.get()) return false;
    // Managed and shown: the window manager gives it WM_STATE NormalState (1).
    const std::vector<uint32_t> state =
        c.Cardinals(static_cast<xcb_window_t>(windowId), "WM_STATE");
    if (state.empty() || state[0] != 1) return false;
    const std::vector<uint32_t> v =
        c.Cardinals(static_cast<xcb_window_t>(windowId), "_NET_FRAME_EXTENTS");
    if (v.size() != 4) return false;
    *extents = {int(v[0]), int(v[1]), int(v[2]), int(v[3])};
    return true;
}

bool HasInputFocus(const QString& display, unsigned long windowId) {
    Connection c(display);
    if (!c.get()) return false;
    xcb_get_input_focus_reply_t* focus =
        xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr);
    const bool has = focus && focus->focus == static_cast<xcb_window_t>(windowId);
    std::free(focus);
    return has;
}

}  // namespace xserver
