// zentavo-test-keyboard-free [SECONDS]: waits until no client holds the keyboard (an open pop-up
// menu grabs it, and while it does the server hands every key to the menu, a global shortcut's
// passive grab included). Probes by grabbing the keyboard itself and letting go at once. Exits 0
// when the keyboard was free, 1 when it stayed held for SECONDS (10 by default), 2 without a
// display.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 2;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int result = 1;
    do {
        xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(
            c, xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
        const bool free = reply != nullptr && reply->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(reply);
        if (free) {
            xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
            xcb_flush(c);
            // A round trip, so that the release has reached the server before the caller types.
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            result = 0;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    xcb_disconnect(c);
    return result;
}
