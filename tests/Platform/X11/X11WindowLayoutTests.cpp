#include "Platform/X11/Capture/X11WindowLayout.h"
#include "Platform/X11/X11Connection.h"
#include "rigs/X11Rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>

using namespace zentavo::platform;

namespace {

void sync(xcb_connection_t* c) { free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

std::string describe(const std::vector<X11TopLevelWindow>& tops) {
    std::ostringstream out;
    for (const auto& t : tops) {
        out << std::hex << t.id << std::dec << " client " << std::hex << t.client << std::dec << " " << t.outer.width << "x" << t.outer.height
            << "+" << t.outer.x << "+" << t.outer.y << (t.viewable ? " viewable" : "") << (t.overrideRedirect ? " or" : "")
            << " pid " << t.processId.value_or(0) << " guests " << t.guests.size() << "\n";
    }
    return out.str();
}

// An unmapped grey window of `on` inside `parent`.
xcb_window_t createWindow(xcb_connection_t* on, xcb_window_t parent, X11Rect place, bool overrideRedirect) {
    const xcb_window_t window = xcb_generate_id(on);
    const std::uint32_t values[] = {0x808080, overrideRedirect ? 1U : 0U};
    xcb_create_window(on, XCB_COPY_FROM_PARENT, window, parent, static_cast<std::int16_t>(place.x), static_cast<std::int16_t>(place.y),
                      static_cast<std::uint16_t>(place.width), static_cast<std::uint16_t>(place.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    return window;
}

// A layout kept from notifications, as the frame composer keeps it.
class WatchedLayout {
public:
    explicit WatchedLayout(const std::string& display) : connection_(X11Connection::open(display)), layout_(*connection_) {}

    // The layout once every notification sent so far is taken.
    const std::vector<X11TopLevelWindow>& current() {
        xcb_connection_t* c = connection_->raw();
        sync(c);
        while (X11Reply<xcb_generic_event_t> event{xcb_poll_for_event(c)}) layout_.takeEvent(*event);
        layout_.refresh();
        return layout_.topLevels();
    }
    X11WindowLayout& layout() { return layout_; }

private:
    std::shared_ptr<X11Connection> connection_;
    X11WindowLayout layout_;
};

// The layout as a fresh read finds it.
std::vector<X11TopLevelWindow> readAfresh(const std::string& display) {
    auto connection = X11Connection::open(display);
    X11WindowLayout layout(*connection);
    layout.refresh();
    return layout.topLevels();
}

// The window manager acts in its own time: the two agree once it has settled, and a missed
// notification keeps them apart for good.
void expectAgreement(WatchedLayout& watched, const std::string& display, const std::string& step) {
    SCOPED_TRACE(step);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::vector<X11TopLevelWindow> kept;
    std::vector<X11TopLevelWindow> fresh;
    do {
        kept = watched.current();
        fresh = readAfresh(display);
        if (kept == fresh) return;
    } while (std::chrono::steady_clock::now() < deadline);
    ADD_FAILURE() << "kept:\n" << describe(kept) << "read afresh:\n" << describe(fresh);
}

TEST(X11WindowLayout, KeptFromNotificationsItMatchesAFreshRead) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xvfb");
    WatchedLayout watched(display);
    watched.current();
    auto own = X11Connection::open(display);
    xcb_connection_t* c = own->raw();
    const xcb_window_t root = own->root();

    // Windows that bypass the window manager, so that only the test moves them.
    const auto make = [&](std::int16_t x, std::int16_t y) {
        const xcb_window_t w = xcb_generate_id(c);
        const std::uint32_t values[] = {0x808080, 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root, x, y, 200, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c, w);
        return w;
    };
    const xcb_window_t a = make(10, 10);
    const xcb_window_t b = make(50, 50);
    const xcb_window_t d = make(100, 100);
    const auto configure = [&](xcb_window_t w, std::uint16_t mask, std::vector<std::uint32_t> values) {
        xcb_configure_window(c, w, mask, values.data());
    };
    const xcb_atom_t wmState = own->atoms().wmState;
    const std::uint32_t normalState[] = {1, XCB_NONE};

    const std::vector<std::pair<std::string, std::function<void()>>> steps{
        {"created and mapped", [] {}},
        {"moved and resized", [&] { configure(a, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_WIDTH, {300, 250}); }},
        {"border", [&] { configure(d, XCB_CONFIG_WINDOW_BORDER_WIDTH, {3}); }},
        {"raised", [&] { configure(a, XCB_CONFIG_WINDOW_STACK_MODE, {XCB_STACK_MODE_ABOVE}); }},
        {"lowered", [&] { configure(d, XCB_CONFIG_WINDOW_STACK_MODE, {XCB_STACK_MODE_BELOW}); }},
        {"restacked on a sibling", [&] { configure(d, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, {b, XCB_STACK_MODE_ABOVE}); }},
        {"circulated", [&] { xcb_circulate_window(c, XCB_CIRCULATE_LOWER_HIGHEST, root); }},
        {"unmapped", [&] { xcb_unmap_window(c, b); }},
        {"mapped again", [&] { xcb_map_window(c, b); }},
        {"reparented into another", [&] { xcb_reparent_window(c, d, a, 5, 5); }},
        {"marked inside", [&] { xcb_change_property(c, XCB_PROP_MODE_REPLACE, d, wmState, wmState, 32, 2, normalState); }},
        {"reparented back", [&] { xcb_reparent_window(c, d, root, 400, 400); }},
        {"destroyed", [&] { xcb_destroy_window(c, b); }},
        {"a made-up notification", [&] {
             // Any client may send one to the root; only the server's own are believed.
             xcb_configure_notify_event_t fake{};
             fake.response_type = XCB_CONFIGURE_NOTIFY;
             fake.event = root;
             fake.window = a;
             fake.x = 900;
             fake.width = 5;
             fake.height = 5;
             xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, reinterpret_cast<const char*>(&fake));
         }},
    };
    for (const auto& [name, step] : steps) {
        step();
        sync(c);
        expectAgreement(watched, display, name);
    }

    // A managed window: the window manager creates a frame, reparents, marks and maps.
    auto managed = std::make_unique<zentavo::test::TestWindowProcess>(display, std::vector<std::string>{"--geometry", "300x200+600+300"});
    expectAgreement(watched, display, "managed");
    managed->command("move 0 700 350");
    expectAgreement(watched, display, "managed, moved");
    managed->command("resize 0 350 250");
    expectAgreement(watched, display, "managed, resized");
    managed->command("close 0");
    expectAgreement(watched, display, "managed, closed");
    managed.reset();  // once the window manager has taken its frame down
    expectAgreement(watched, display, "managed, gone");

    // Nothing changes: nothing is read again. A move is taken from its notification alone.
    const auto before = watched.layout().recordsRead();
    for (int i = 0; i < 5; ++i) watched.current();
    configure(a, XCB_CONFIG_WINDOW_Y, {40});
    sync(c);
    const auto& tops = watched.current();
    EXPECT_EQ(watched.layout().recordsRead(), before);
    const auto moved = std::find_if(tops.begin(), tops.end(), [&](const X11TopLevelWindow& t) { return t.id == a; });
    ASSERT_NE(moved, tops.end());
    EXPECT_EQ(moved->outer.y, 40);
    xcb_destroy_window(c, a);
    xcb_destroy_window(c, d);
    sync(c);
}

// Another application's window embedded in one is placed in root coordinates, within the window
// holding it, and stays placed as either moves; once gone it keeps its last place.
TEST(X11WindowLayout, AnEmbeddedWindowIsPlacedWithinTheWindowHoldingIt) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xvfb");
    WatchedLayout watched(display);
    watched.current();
    auto own = X11Connection::open(display);
    auto other = X11Connection::open(display);
    xcb_connection_t* c = own->raw();
    xcb_connection_t* oc = other->raw();
    const xcb_window_t host = xcb_generate_id(c);
    const std::uint32_t hostValues[] = {0x808080, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, host, own->root(), 500, 500, 200, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, hostValues);
    xcb_map_window(c, host);
    sync(c);
    const xcb_window_t guest = xcb_generate_id(oc);
    const std::uint32_t guestValues[] = {0x00ff00};
    xcb_create_window(oc, XCB_COPY_FROM_PARENT, guest, host, 150, 20, 100, 40, 2, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL, guestValues);
    xcb_map_window(oc, guest);
    sync(oc);

    const auto guestsOfHost = [&] {
        const auto& tops = watched.current();
        const auto found = std::find_if(tops.begin(), tops.end(), [&](const X11TopLevelWindow& t) { return t.id == host; });
        return found == tops.end() ? std::vector<X11EmbeddedWindow>{} : found->guests;
    };
    const auto configure = [](xcb_connection_t* on, xcb_window_t w, std::uint16_t mask, std::vector<std::uint32_t> values) {
        xcb_configure_window(on, w, mask, values.data());
        sync(on);
    };
    struct Step {
        std::string name;
        std::function<void()> act;
        X11Rect area;  // border included, clipped to the holder
    };
    const std::vector<Step> steps{
        {"embedded, reaching past the right edge", [] {}, {650, 520, 50, 44}},
        {"the holder moved", [&] { configure(c, host, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, {300, 300}); }, {450, 320, 50, 44}},
        {"moved inside", [&] { configure(oc, guest, XCB_CONFIG_WINDOW_X, {10}); }, {310, 320, 104, 44}},
        {"the holder narrowed", [&] { configure(c, host, XCB_CONFIG_WINDOW_WIDTH, {100}); }, {310, 320, 90, 44}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        expectAgreement(watched, display, step.name);
        const auto guests = guestsOfHost();
        ASSERT_EQ(guests.size(), 1U);
        EXPECT_EQ(guests[0].window, guest);
        EXPECT_EQ(guests[0].area, step.area);
    }
    xcb_destroy_window(oc, guest);
    sync(oc);
    const auto left = guestsOfHost();
    ASSERT_EQ(left.size(), 1U);
    EXPECT_EQ(left[0].window, guest | formerGuestBit);
    EXPECT_EQ(left[0].area, (X11Rect{310, 320, 90, 44}));
    xcb_destroy_window(c, host);
    sync(c);
}

// Only a window manager's frame takes the window carrying WM_STATE inside it as its client. Any
// other top-level (a protected program's menu) is judged as itself: a window another program
// marks with WM_STATE and puts inside it is a guest, never the client deciding for it. A window
// with names of its own is a guest wherever it sits, whoever made the tree; one that names
// nothing is its holder's.
TEST(X11WindowLayout, AWindowInsideNeverDecidesForATopLevelThatIsNoFrame) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xvfb");
    WatchedLayout watched(display);
    watched.current();
    auto own = X11Connection::open(display);
    auto other = X11Connection::open(display);
    xcb_connection_t* c = own->raw();
    xcb_connection_t* oc = other->raw();
    const auto create = [](xcb_connection_t* on, xcb_window_t parent, std::int32_t x, bool overrideRedirect) {
        return createWindow(on, parent, {x, 10, 60, 40}, overrideRedirect);
    };
    const xcb_window_t menu = create(c, own->root(), 200, true);
    xcb_map_window(c, menu);
    // Marked as a managed client by another program, and put inside the menu.
    const xcb_window_t marked = create(oc, other->root(), 0, false);
    const std::uint32_t normalState[] = {1, XCB_NONE};
    xcb_change_property(oc, XCB_PROP_MODE_REPLACE, marked, own->atoms().wmState, own->atoms().wmState, 32, 2, normalState);
    xcb_reparent_window(oc, marked, menu, 5, 5);
    xcb_map_window(oc, marked);
    // The menu's own program's windows inside it: one with a class of its own, one naming nothing.
    const xcb_window_t classed = create(c, menu, 70, false);
    const char windowClass[] = "vault\0Vault";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, classed, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof(windowClass), windowClass);
    const xcb_window_t plain = create(c, menu, 140, false);
    xcb_map_window(c, classed);
    xcb_map_window(c, plain);
    sync(c);
    sync(oc);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    X11TopLevelWindow found;
    std::vector<xcb_window_t> guests;
    do {
        const auto& tops = watched.current();
        const auto top = std::find_if(tops.begin(), tops.end(), [&](const X11TopLevelWindow& t) { return t.id == menu; });
        if (top == tops.end()) continue;
        found = *top;
        guests.clear();
        for (const auto& guest : found.guests) guests.push_back(guest.window);
        std::sort(guests.begin(), guests.end());
        if (guests.size() == 2) break;
    } while (std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(found.client, menu) << describe({found});
    std::vector<xcb_window_t> expected{marked, classed};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(guests, expected);
    expectAgreement(watched, display, "read afresh");

    // Named later: judged on its own from then on.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, plain, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof(windowClass), windowClass);
    sync(c);
    const auto& tops = watched.current();
    const auto top = std::find_if(tops.begin(), tops.end(), [&](const X11TopLevelWindow& t) { return t.id == menu; });
    ASSERT_NE(top, tops.end());
    EXPECT_TRUE(std::any_of(top->guests.begin(), top->guests.end(), [&](const X11EmbeddedWindow& g) { return g.window == plain; }));
    xcb_destroy_window(oc, marked);
    xcb_destroy_window(c, menu);
    sync(oc);
    sync(c);
}

// A top-level that moves while it is read: its geometry comes in the read's first round trip, where
// the windows inside it lie in a later one, and the notification of the move is taken in after
// the read. What lies inside (the client a frame holds, another client's window, a window of the
// client's own program refused before, as one adopted into a new top-level) is placed where it
// lies in the top-level, and moves with it from then on.
TEST(X11WindowLayout, WhatLiesInsideATopLevelMovedWhileItIsReadIsPlacedWhereItLies) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xvfb");
    auto own = X11Connection::open(display);
    auto program = X11Connection::open(display);
    auto other = X11Connection::open(display);
    xcb_connection_t* c = own->raw();
    xcb_connection_t* pc = program->raw();
    xcb_connection_t* oc = other->raw();
    const auto make = [](xcb_connection_t* on, xcb_window_t parent, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                         bool overrideRedirect) {
        const xcb_window_t window = createWindow(on, parent, {x, y, w, h}, overrideRedirect);
        xcb_map_window(on, window);
        sync(on);
        return window;
    };
    // A top-level of one client holding another client's marked window, as a window manager's
    // frame does; not the window manager's own, so the marked window is a guest too.
    const xcb_window_t frame = make(c, own->root(), 100, 100, 400, 300, true);
    const xcb_window_t client = make(pc, frame, 5, 20, 390, 270, false);
    const xcb_atom_t wmState = own->atoms().wmState;
    const std::uint32_t normalState[] = {1, XCB_NONE};
    xcb_change_property(pc, XCB_PROP_MODE_REPLACE, client, wmState, wmState, 32, 2, normalState);
    const xcb_window_t embedded = make(oc, client, 50, 40, 100, 80, false);
    const xcb_window_t adopted = make(pc, client, 200, 150, 80, 60, false);
    sync(pc);

    // The frame moves once its geometry has been read, before what lies inside is.
    constexpr std::int32_t dx = 37;
    constexpr std::int32_t dy = 23;
    bool moved = false;
    auto layoutConnection = X11Connection::open(display);
    X11WindowLayout layout(
        *layoutConnection,
        [&](xcb_window_t topLevel, const X11Rect&) {
            if (topLevel == frame && !moved) {
                moved = true;
                const std::uint32_t place[] = {100 + dx, 100 + dy};
                xcb_configure_window(c, frame, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
                sync(c);
            }
            return std::vector<X11EmbeddedWindow>{};
        },
        [&](xcb_window_t window) { return window == adopted; });
    layout.refresh();
    ASSERT_TRUE(moved);
    // Every notification of the server's so far, the move among them.
    xcb_connection_t* lc = layoutConnection->raw();
    sync(lc);
    while (X11Reply<xcb_generic_event_t> event{xcb_poll_for_event(lc)}) layout.takeEvent(*event);
    layout.refresh();

    const auto& tops = layout.topLevels();
    const auto top = std::find_if(tops.begin(), tops.end(), [&](const X11TopLevelWindow& t) { return t.id == frame; });
    ASSERT_NE(top, tops.end());
    EXPECT_EQ(top->outer, (X11Rect{100 + dx, 100 + dy, 400, 300}));
    EXPECT_EQ(top->client, frame);
    const std::vector<std::pair<xcb_window_t, X11Rect>> inside{{client, {105 + dx, 120 + dy, 390, 270}},
                                                               {embedded, {155 + dx, 160 + dy, 100, 80}},
                                                               {adopted, {305 + dx, 270 + dy, 80, 60}}};
    ASSERT_EQ(top->guests.size(), inside.size());
    for (const auto& [window, area] : inside) {
        const auto guest = std::find_if(top->guests.begin(), top->guests.end(), [&](const X11EmbeddedWindow& g) { return g.window == window; });
        ASSERT_NE(guest, top->guests.end()) << std::hex << window;
        EXPECT_EQ(guest->area, area) << std::hex << window;
        EXPECT_TRUE(guest->hidden.empty());
    }
    xcb_destroy_window(c, frame);
    sync(c);
}

}  // namespace
