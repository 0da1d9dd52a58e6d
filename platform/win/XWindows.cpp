#include "platform/win/XWindows.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

struct Connection {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    Connection() {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) return;
        int screenNumber = 0;
        c = xcb_connect(display, &screenNumber);
        if (!c || xcb_connection_has_error(c)) {
            if (c) xcb_disconnect(c);
            c = nullptr;
            return;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
        if (!it.rem) {
            xcb_disconnect(c);
            c = nullptr;
            return;
        }
        root = it.data->root;
    }
    ~Connection() {
        if (c) xcb_disconnect(c);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    xcb_atom_t Atom(const char* name) const {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }

    // The property's bytes (items of `format` bits), empty when missing.
    std::string Property(xcb_window_t w, xcb_atom_t property, xcb_atom_t type) const {
        if (property == XCB_ATOM_NONE) return {};
        xcb_get_property_reply_t* r =
            xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, 1 << 16), nullptr);
        std::string out;
        if (r && r->type != XCB_ATOM_NONE) {
            const int length = xcb_get_property_value_length(r);
            out.assign(static_cast<const char*>(xcb_get_property_value(r)), size_t(length > 0 ? length : 0));
        }
        std::free(r);
        return out;
    }
};

std::vector<xcb_window_t> Windows(const std::string& bytes) {
    std::vector<xcb_window_t> out(bytes.size() / sizeof(xcb_window_t));
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(xcb_window_t));
    return out;
}

std::vector<std::string> SplitAtZeros(const std::string& bytes) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\0', start);
        if (end == std::string::npos) end = bytes.size();
        out.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace

std::vector<XTopWindow> XTopLevelWindows() {
    std::vector<XTopWindow> out;
    Connection x;
    if (!x.c) return out;
    const xcb_atom_t clientList = x.Atom("_NET_CLIENT_LIST");
    const xcb_atom_t pidAtom = x.Atom("_NET_WM_PID");
    const xcb_atom_t netName = x.Atom("_NET_WM_NAME");
    const xcb_atom_t utf8 = x.Atom("UTF8_STRING");

    // A window manager lists its clients; without one the root's children
    // are the top-level windows.
    std::vector<xcb_window_t> windows = Windows(x.Property(x.root, clientList, XCB_ATOM_WINDOW));
    if (windows.empty()) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(x.c, xcb_query_tree(x.c, x.root), nullptr);
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree);
            windows.assign(children, children + xcb_query_tree_children_length(tree));
            std::free(tree);
        }
    }
    for (xcb_window_t w : windows) {
        XTopWindow t;
        t.id = w;
        const std::string pid = x.Property(w, pidAtom, XCB_ATOM_CARDINAL);
        if (pid.size() >= 4) {
            uint32_t v = 0;
            std::memcpy(&v, pid.data(), 4);
            t.pid = pid_t(v);
        }
        t.title = x.Property(w, netName, utf8);
        if (t.title.empty()) t.title = x.Property(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
        t.command = SplitAtZeros(x.Property(w, XCB_ATOM_WM_COMMAND, XCB_ATOM_STRING));
        // Helper windows carry none of these; they are nobody's window.
        if (t.pid == 0 && t.title.empty() && t.command.empty()) continue;
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(x.c, xcb_get_window_attributes(x.c, w), nullptr);
        t.viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        out.push_back(std::move(t));
    }
    return out;
}

bool XBringToFront(uint32_t window) {
    Connection x;
    if (!x.c) return false;
    xcb_map_window(x.c, window);
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(x.c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = window;
    e.type = x.Atom("_NET_ACTIVE_WINDOW");
    e.data.data32[0] = 2;  // from a pager-like tool: honoured at once
    e.data.data32[1] = XCB_CURRENT_TIME;
    if (e.type != XCB_ATOM_NONE)
        xcb_send_event(x.c, 0, x.root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&e));
    // A round trip, so that the requests have reached the server.
    xcb_get_input_focus_reply_t* sync = xcb_get_input_focus_reply(x.c, xcb_get_input_focus(x.c), nullptr);
    std::free(sync);
    return true;
}
