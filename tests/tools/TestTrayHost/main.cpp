// zentavo-test-tray-host: the smallest system tray an application's tray icon can dock into.
// Owns _NET_SYSTEM_TRAY_S0 on the default screen, announces itself with the MANAGER message,
// and embeds each icon that asks to dock into a 48x48 cell of its own override-redirect window
// at the top right of the screen. Prints "ready", then "docked <icon window> <x> <y>" with the
// cell's centre in root coordinates. Ends at end of input.
#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Acts as a minimal tray over one X connection. main resolves its atoms through intern, creates
// and maps the host window, takes the tray selection, broadcasts that it did and then serves dock
// requests in a poll loop. Each request moves the icon into the next cell and reports the position
// on stdout. The loop watches the X socket and stdin together, and end of input leads to the
// normal exit.
xcb_atom_t intern(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    // A failed request yields XCB_NONE instead of an error.
    const xcb_atom_t atom = reply != nullptr ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

}  // namespace

int main() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 1;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t selection = intern(c, "_NET_SYSTEM_TRAY_S0");
    const xcb_atom_t opcode = intern(c, "_NET_SYSTEM_TRAY_OPCODE");
    const xcb_atom_t manager = intern(c, "MANAGER");
    const xcb_atom_t orientation = intern(c, "_NET_SYSTEM_TRAY_ORIENTATION");
    const xcb_atom_t xembed = intern(c, "_XEMBED");
    const std::int16_t cell = 48;
    // The host is four cells wide: on a 1920 pixel screen it starts at 1920 - 192 = 1728.
    const std::int16_t hostX = static_cast<std::int16_t>(screen->width_in_pixels - 4 * cell);

    const xcb_window_t host = xcb_generate_id(c);
    // The values must stand in the order of the mask bits: background pixel, override-redirect,
    // event mask.
    const std::uint32_t values[] = {screen->black_pixel, 1,
                                    XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, host, screen->root, hostX, 0, 4 * cell, cell, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    const std::uint32_t horizontal = 0;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, host, orientation, XCB_ATOM_CARDINAL, 32, 1, &horizontal);
    xcb_map_window(c, host);
    // Ownership is requested before the announcement, so that a client reacting to the message can
    // look up the owner.
    xcb_set_selection_owner(c, host, selection, XCB_CURRENT_TIME);

    xcb_client_message_event_t announce{};
    announce.response_type = XCB_CLIENT_MESSAGE;
    announce.format = 32;
    announce.window = screen->root;
    announce.type = manager;
    announce.data.data32[0] = XCB_CURRENT_TIME;
    announce.data.data32[1] = selection;
    announce.data.data32[2] = host;
    xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&announce));
    xcb_flush(c);
    std::printf("ready\n");
    std::fflush(stdout);

    int docked = 0;
    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        // Drains the queue before polling: xcb may already have read events into memory, and the
        // socket would not wake poll for those.
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
                if (message->type == opcode && message->data.data32[1] == 0) {  // SYSTEM_TRAY_REQUEST_DOCK
                    const xcb_window_t icon = message->data.data32[2];
                    // Cells fill from the left: 0, 48, 96, 144 for the first four icons.
                    const std::int16_t x = static_cast<std::int16_t>(docked * cell);
                    xcb_reparent_window(c, icon, host, x, 0);
                    const std::uint32_t size[] = {static_cast<std::uint32_t>(cell), static_cast<std::uint32_t>(cell)};
                    xcb_configure_window(c, icon, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
                    xcb_client_message_event_t notify{};
                    notify.response_type = XCB_CLIENT_MESSAGE;
                    notify.format = 32;
                    notify.window = icon;
                    notify.type = xembed;
                    notify.data.data32[0] = XCB_CURRENT_TIME;
                    notify.data.data32[1] = 0;  // XEMBED_EMBEDDED_NOTIFY
                    notify.data.data32[2] = 0;
                    notify.data.data32[3] = host;
                    notify.data.data32[4] = 0;
                    // With an empty event mask the server delivers the message to the client that
                    // created the icon window.
                    xcb_send_event(c, 0, icon, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
                    xcb_map_window(c, icon);
                    xcb_flush(c);
                    // For the third icon on a 1920 pixel screen this gives 1728 + 96 + 24 = 1848
                    // and 24. The flush comes first, so the requests are sent before the line is
                    // printed.
                    std::printf("docked %u %d %d\n", icon, hostX + x + cell / 2, cell / 2);
                    std::fflush(stdout);
                    ++docked;
                }
            }
            std::free(event);
        }
        // xcb_poll_for_event returns null both for an empty queue and for a broken connection;
        // this tells them apart.
        if (xcb_connection_has_error(c)) return 1;
        if (::poll(fds, 2, -1) < 0) continue;
        // A closed pipe may report only POLLHUP, so both flags lead to the read. Input itself is
        // discarded; a result of 0 or an error ends the loop.
        if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) {
            char buffer[64];
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) break;
        }
    }
    xcb_disconnect(c);
    return 0;
}
