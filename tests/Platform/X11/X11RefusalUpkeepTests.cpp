#include "Platform/X11/Capture/X11RefusalUpkeep.h"
#include "Platform/X11/Capture/X11WindowLayout.h"
#include "Platform/X11/RefusalMemory.h"
#include "Platform/X11/X11Connection.h"
#include "rigs/X11Rig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace zentavo::platform {
namespace {

using Upkeep = X11LeftBehindWatch::RefusalUpkeep;
using UpkeepClock = Upkeep::Clock;

const std::vector<ApplicationClaim> vaultClaims{{"org.example.Vault", "Vault", ClaimWeight::names}};

void syncUpkeep(xcb_connection_t* c) { free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

xcb_window_t makeUpkeepWindow(xcb_connection_t* c, xcb_window_t parent, int size, bool overrideRedirect = false) {
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {overrideRedirect ? 1U : 0U};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, parent, 1, 1, static_cast<std::uint16_t>(size), static_cast<std::uint16_t>(size), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, window);
    return window;
}

// The check asks about drawables, not windows: a refused wallpaper is a pixmap, which a question
// about a window would call gone while it still shows. Each name keeps its refusal while the
// server holds it, through checks, and loses it at the first check after the server let it go; a
// name that stands for nothing of the server's goes at once.
TEST(X11RefusalUpkeep, ARefusedPixmapKeepsItsRefusalWhileItExistsAndLosesItOnceFreed) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xvfb");
    auto own = X11Connection::open(display);
    auto watching = X11Connection::open(display);
    xcb_connection_t* c = own->raw();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_pixmap_t wallpaper = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, wallpaper, own->root(), 16, 16);
    const xcb_window_t window = makeUpkeepWindow(c, own->root(), 20, true);
    const xcb_window_t neverMade = xcb_generate_id(c);
    const xcb_window_t formerGuest = window | formerGuestBit;
    syncUpkeep(c);

    const auto memory = std::make_shared<RefusalMemory>();
    for (const auto refused : {wallpaper, window, neverMade, formerGuest}) memory->remember({refused, 0}, vaultClaims);
    Upkeep upkeep(memory);
    // Nothing is vouched for: every name is asked about, as a watch that heard nothing would.
    const auto judging = [](xcb_window_t refused) { return isFormerGuest(refused) ? Upkeep::Standing::noDrawable : Upkeep::Standing::unvouched; };
    const UpkeepClock::time_point t0{};

    upkeep.settle(watching->raw(), judging, t0);
    EXPECT_TRUE(memory->refuses(wallpaper)) << "a pixmap that exists is no window, yet not gone";
    EXPECT_TRUE(memory->refuses(window));
    EXPECT_FALSE(memory->refuses(neverMade)) << "the server names nothing under the ID";
    EXPECT_FALSE(memory->refuses(formerGuest)) << "a last picture the watch no longer holds";

    xcb_free_pixmap(c, wallpaper);
    xcb_destroy_window(c, window);
    syncUpkeep(c);
    upkeep.settle(watching->raw(), judging, t0 + std::chrono::seconds(1));
    EXPECT_TRUE(memory->refuses(wallpaper)) << "nothing told of the free before the next check";
    EXPECT_TRUE(memory->refuses(window));

    upkeep.settle(watching->raw(), judging, t0 + Upkeep::checkInterval);
    EXPECT_FALSE(memory->refuses(wallpaper));
    EXPECT_FALSE(memory->refuses(window));
    EXPECT_TRUE(memory->windows().empty());
}

// A window refused deep inside a tree, past the depth a layout reads, is destroyed: the watch's
// connection hears nothing of it, so its refusal stays until the next check asks the server, and
// then goes. A refused window in a tree read whole is heard at once.
TEST(X11RefusalUpkeep, ADestroyDeeperThanTheWatchReadsKeepsTheRefusalUntilTheServerSaysItIsGone) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xvfb");
    auto own = X11Connection::open(display);
    auto watching = X11Connection::open(display);
    xcb_connection_t* c = own->raw();
    const xcb_window_t deepTop = makeUpkeepWindow(c, own->root(), 60, true);
    xcb_window_t deepest = deepTop;
    for (int depth = 1; depth <= 40; ++depth) deepest = makeUpkeepWindow(c, deepest, 50);
    const xcb_window_t shallowTop = makeUpkeepWindow(c, own->root(), 60, true);
    const xcb_window_t shallow = makeUpkeepWindow(c, makeUpkeepWindow(c, shallowTop, 50), 40);
    syncUpkeep(c);

    const auto memory = std::make_shared<RefusalMemory>();
    X11WindowLayout layout(*watching, {}, [&](xcb_window_t window) { return memory->refuses(window); });
    layout.refresh();
    Upkeep upkeep(memory);
    const auto judging = [&](xcb_window_t refused) { return Upkeep::standingIn(layout, refused); };
    EXPECT_EQ(judging(deepest), Upkeep::Standing::unvouched) << "past the depth the layout reads";
    EXPECT_EQ(judging(shallow), Upkeep::Standing::vouched) << "in a tree read whole while shown";
    memory->remember({deepest, 0}, vaultClaims);
    memory->remember({shallow, 0}, vaultClaims);
    upkeep.markRecordings(watching->raw());
    const UpkeepClock::time_point t0{};
    upkeep.settle(watching->raw(), judging, t0);
    ASSERT_TRUE(memory->refuses(deepest));
    ASSERT_TRUE(memory->refuses(shallow));

    xcb_destroy_window(c, deepest);
    xcb_destroy_window(c, shallow);
    syncUpkeep(c);
    // What the watch's connection was told, taken in as the watch takes it.
    xcb_connection_t* w = watching->raw();
    syncUpkeep(w);
    while (X11Reply<xcb_generic_event_t> event{xcb_poll_for_event(w)}) {
        if (event->response_type == XCB_DESTROY_NOTIFY) {
            upkeep.destroyed(reinterpret_cast<const xcb_destroy_notify_event_t&>(*event).window, event->full_sequence);
        }
        (void)layout.takeEvent(*event);
    }
    layout.refresh();
    EXPECT_FALSE(memory->refuses(shallow)) << "its destroy was heard";
    EXPECT_TRUE(memory->refuses(deepest)) << "nothing told of its destroy";
    upkeep.settle(w, judging, t0 + std::chrono::seconds(1));
    EXPECT_TRUE(memory->refuses(deepest)) << "kept until the server is asked";
    upkeep.settle(w, judging, t0 + Upkeep::checkInterval);
    EXPECT_FALSE(memory->refuses(deepest)) << "the server said it names nothing";

    xcb_destroy_window(c, deepTop);
    xcb_destroy_window(c, shallowTop);
    syncUpkeep(c);
}

}  // namespace
}  // namespace zentavo::platform
