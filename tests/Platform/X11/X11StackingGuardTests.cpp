#include "Platform/X11/X11StackingGuard.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11WindowProperties.h"
#include "rigs/X11Rig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace zentavo::platform;
using zentavo::test::TestWindowProcess;

namespace stacking_guard_tests {
namespace {

// A window no window manager handles (as the session controls are), mapped on `connection`.
xcb_window_t mapUnmanagedWindow(X11Connection& connection, std::int16_t x, std::int16_t y) {
    xcb_connection_t* c = connection.raw();
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, connection.root(), x, y, 200, 80, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, window);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return window;
}

// Puts `window` at the bottom of the stack, under every window the window manager placed.
void lower(xcb_connection_t* c, xcb_window_t window) {
    const std::uint32_t below = XCB_STACK_MODE_BELOW;
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &below);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// Waits for `done`, with a long safety limit rather than a measure of speed.
bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A managed window stacked over ours (ours lowered under it) is answered by raising ours again,
// from the guard's own connection; a window that is gone (or never was) costs the guard nothing
// but a check.
TEST(X11StackingGuardTest, RaisesTheWatchedWindowOverAManagedWindowThatCoversIt) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xvfb");
    auto connection = X11Connection::open(display);
    xcb_connection_t* c = connection->raw();
    const xcb_window_t ours = mapUnmanagedWindow(*connection, 150, 150);
    TestWindowProcess other(display, {"--title", "Covering", "--geometry", "600x400+100+100"});
    lower(c, ours);
    ASSERT_TRUE(eventually([&] { return X11WindowProperties::isCoveredByManagedWindow(c, ours); }));

    X11StackingGuard guard(display, std::chrono::milliseconds(20));
    // A window the server does not know: checked, never raised, and the guard goes on.
    guard.watch(ours | 0x3ffff);
    ASSERT_TRUE(eventually([&] { return guard.checks() >= 2; }));
    EXPECT_TRUE(X11WindowProperties::isCoveredByManagedWindow(c, ours));

    guard.watch(ours);
    EXPECT_TRUE(eventually([&] { return !X11WindowProperties::isCoveredByManagedWindow(c, ours); }))
        << "the covered window was not raised";
    // Covered again later: raised again.
    lower(c, ours);
    EXPECT_TRUE(eventually([&] { return !X11WindowProperties::isCoveredByManagedWindow(c, ours); }))
        << "the window was not raised a second time";
    guard.stop();
    xcb_destroy_window(c, ours);
    xcb_flush(c);
}

}  // namespace
}  // namespace stacking_guard_tests
