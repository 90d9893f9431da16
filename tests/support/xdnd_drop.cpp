// A file manager's side of a drag and drop, for the tests of what a real desktop does: a
// separate X client that offers file URLs over the XDND protocol to one window, at one
// point of the screen, and drops them there if the window says it takes them.
//
//   xdnd_drop DISPLAY WINDOW X Y ACTIONS URI...
//
// WINDOW is the X window id of the target, X and Y the pointer's place on the root
// window, ACTIONS "copy" or "move" (the action asked for). Prints one line, "refused" or
// "dropped ACTION" (the action the target performed, "none" when it turned the drop
// down), and exits 0; exits 2 when the protocol did not come to an end within 20 s.
#include <poll.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    const auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::string AtomName(xcb_connection_t* c, xcb_atom_t atom) {
    if (atom == XCB_ATOM_NONE) return "none";
    std::unique_ptr<xcb_get_atom_name_reply_t, decltype(&std::free)> reply(
        xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr), &std::free);
    if (!reply) return "?";
    return std::string(xcb_get_atom_name_name(reply.get()),
                       static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
}

void SendClientMessage(xcb_connection_t* c, xcb_window_t to, xcb_atom_t type,
                       const uint32_t (&data)[5]) {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = to;
    e.type = type;
    std::memcpy(e.data.data32, data, sizeof data);
    xcb_send_event(c, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
    xcb_flush(c);
}

// Waits until the server has carried out every request sent so far. A drag's last message
// must reach the target before the next drag's first: the next client may well get the
// same window id, and the server does not order requests of different clients.
void Sync(xcb_connection_t* c) {
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr, "usage: xdnd_drop DISPLAY WINDOW X Y copy|move URI...\n");
        return 1;
    }
    xcb_connection_t* c = xcb_connect(argv[1], nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "cannot open display %s\n", argv[1]);
        return 1;
    }
    const xcb_window_t target = static_cast<xcb_window_t>(std::strtoul(argv[2], nullptr, 0));
    const int x = std::atoi(argv[3]);
    const int y = std::atoi(argv[4]);
    const bool move = std::string(argv[5]) == "move";
    std::string uris;
    for (int i = 6; i < argc; ++i) uris += std::string(argv[i]) + "\r\n";

    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t source = xcb_generate_id(c);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, source, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t selection = Atom(c, "XdndSelection");
    const xcb_atom_t enter = Atom(c, "XdndEnter"), position = Atom(c, "XdndPosition");
    const xcb_atom_t status = Atom(c, "XdndStatus"), leave = Atom(c, "XdndLeave");
    const xcb_atom_t drop = Atom(c, "XdndDrop"), finished = Atom(c, "XdndFinished");
    const xcb_atom_t action = Atom(c, move ? "XdndActionMove" : "XdndActionCopy");
    const xcb_atom_t uriList = Atom(c, "text/uri-list"), targets = Atom(c, "TARGETS");
    const xcb_atom_t stamp = Atom(c, "XDND_DROP_TIME");

    // A real server time for the selection and the messages: the target asks for the
    // data with the time it was given, which must not lie before the selection's.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, source, stamp, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(c);
    xcb_timestamp_t now = XCB_CURRENT_TIME;
    while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
        const bool got = (e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
        if (got) now = reinterpret_cast<xcb_property_notify_event_t*>(e)->time;
        std::free(e);
        if (got) break;
    }
    xcb_set_selection_owner(c, source, selection, now);

    const uint32_t version = 5;
    SendClientMessage(c, target, enter, {source, version << 24, uriList, 0, 0});
    const uint32_t point = (static_cast<uint32_t>(x) << 16) | (static_cast<uint32_t>(y) & 0xFFFF);
    SendClientMessage(c, target, position, {source, 0, point, now, action});

    bool dropped = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
    while (std::chrono::steady_clock::now() < deadline) {
        xcb_generic_event_t* e = xcb_poll_for_event(c);
        if (!e) {
            if (xcb_connection_has_error(c)) return 2;
            ::poll(&p, 1, 100);
            continue;
        }
        const uint8_t kind = e->response_type & 0x7f;
        if (kind == XCB_SELECTION_REQUEST) {
            auto* r = reinterpret_cast<xcb_selection_request_event_t*>(e);
            xcb_selection_notify_event_t n{};
            n.response_type = XCB_SELECTION_NOTIFY;
            n.time = r->time;
            n.requestor = r->requestor;
            n.selection = r->selection;
            n.target = r->target;
            n.property = r->property == XCB_ATOM_NONE ? r->target : r->property;
            if (r->target == uriList) {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, r->requestor, n.property, uriList, 8,
                                    static_cast<uint32_t>(uris.size()), uris.data());
            } else if (r->target == targets) {
                const xcb_atom_t offered[] = {targets, uriList};
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, r->requestor, n.property,
                                    XCB_ATOM_ATOM, 32, 2, offered);
            } else {
                n.property = XCB_ATOM_NONE;
            }
            xcb_send_event(c, 0, r->requestor, XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char*>(&n));
            xcb_flush(c);
        } else if (kind == XCB_CLIENT_MESSAGE) {
            auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
            if (m->type == status && m->data.data32[0] == target && !dropped) {
                if (m->data.data32[1] & 1) {
                    SendClientMessage(c, target, drop, {source, 0, now, 0, 0});
                    dropped = true;
                } else {
                    SendClientMessage(c, target, leave, {source, 0, 0, 0, 0});
                    Sync(c);
                    std::printf("refused\n");
                    std::free(e);
                    xcb_disconnect(c);
                    return 0;
                }
            } else if (m->type == finished && m->data.data32[0] == target) {
                const bool accepted = m->data.data32[1] & 1;
                Sync(c);
                std::printf("dropped %s\n",
                            accepted ? AtomName(c, m->data.data32[2]).c_str() : "none");
                std::free(e);
                xcb_disconnect(c);
                return 0;
            }
        }
        std::free(e);
    }
    std::fprintf(stderr, "the target did not answer\n");
    xcb_disconnect(c);
    return 2;
}
