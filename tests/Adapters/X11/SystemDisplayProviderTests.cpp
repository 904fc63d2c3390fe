/*
 * Checks how X11 monitor rectangles and pointer positions, whose y grows downward, become displays
 * and points in a space whose y grows upward from the main display's bottom-left corner. The first
 * two tests feed hand-built monitors to the static conversions, so they need no server; the third
 * drives a real rig through xdotool and xrandr, and the last names a display nobody serves.
 * Displays and pointer must be converted with the same origin, because DisplayGeometryMapper looks
 * up the converted point in the converted frames.
 */
#include "Platform/X11/X11Monitor.h"
#include "Platform/X11/X11Pointer.h"
#include "Platform/X11/X11Session.h"
#include "ZentavoCore/Selection/DisplayGeometryMapper.h"
#include "Adapters/X11/SystemCursorPositionProvider.h"
#include "Adapters/X11/SystemDisplayProvider.h"
#include "rigs/X11Rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

using namespace zentavo::core;
using zentavo::platform::X11Monitor;
using zentavo::platform::X11PointerPosition;
using zentavo::test::runWithDisplay;

namespace {

// Without a uuid argument the monitor has no hardware identity, which is what leads descriptors()
// to an identifier built from the id.
X11Monitor monitor(std::uint32_t id, int x, int y, int width, int height, bool primary, std::optional<std::string> uuid = {}) {
    X11Monitor m;
    m.id = id;
    m.name = "Monitor " + std::to_string(id);
    m.connectorName = "DP-" + std::to_string(id);
    m.bounds = {x, y, width, height};
    m.isPrimary = primary;
    m.hardwareUuid = std::move(uuid);
    return m;
}

// The result points into the caller's vector, so that vector must outlive it; an id that is absent
// gives null.
const DisplayDescriptor* withID(const std::vector<DisplayDescriptor>& displays, std::uint32_t id) {
    const auto it = std::find_if(displays.begin(), displays.end(), [id](const DisplayDescriptor& d) { return d.id == id; });
    return it == displays.end() ? nullptr : &*it;
}

}  // namespace

TEST(SystemDisplayProvider, FramesAreMeasuredFromTheMainDisplaysCorners) {
    // The primary monitor sits right of another one in X's root space.
    const std::vector<X11Monitor> monitors = {
        monitor(7, 0, 100, 1280, 1024, false, "aaaaaaaa-0000-5000-8000-000000000001"),
        monitor(9, 1280, 0, 1920, 1080, true, "bbbbbbbb-0000-5000-8000-000000000002"),
        monitor(11, 1280, 1080, 800, 600, false),
    };
    const auto displays = zentavo::platform::SystemDisplayProvider::descriptors(monitors);
    ASSERT_EQ(displays.size(), 3u);
    EXPECT_EQ(displays[0].id, 7u);  // the server's order is kept
    struct Case {
        std::uint32_t id;
        Rect frame, bounds;
        bool main;
    };
    // Frame y is the main height minus the monitor's bottom edge relative to the main top. Monitor
    // 7 ends at 100 + 1024 = 1124, so y is 1080 - 1124 = -44; its x is 0 - 1280 = -1280. The
    // bounds keep y growing downward and only shift the origin to the main display's top-left
    // corner.
    for (const auto& c : {Case{9, Rect(0, 0, 1920, 1080), Rect(0, 0, 1920, 1080), true},
                          Case{7, Rect(-1280, -44, 1280, 1024), Rect(-1280, 100, 1280, 1024), false},
                          Case{11, Rect(0, -600, 800, 600), Rect(0, 1080, 800, 600), false}}) {
        const auto* display = withID(displays, c.id);
        ASSERT_TRUE(display) << c.id;
        EXPECT_EQ(display->frame, c.frame) << c.id;
        EXPECT_EQ(display->topLeftOriginBounds, c.bounds) << c.id;
        EXPECT_EQ(display->isMain, c.main) << c.id;
        EXPECT_EQ(display->pixelSize, (Size{c.bounds.size.width, c.bounds.size.height}));
        EXPECT_EQ(display->scaleFactor, 1.0);
    }
    // The loop has already asserted that ids 9 and 11 exist, so neither lookup gives null here.
    EXPECT_EQ(withID(displays, 9)->persistentIdentifier, "bbbbbbbb-0000-5000-8000-000000000002");
    EXPECT_EQ(withID(displays, 11)->persistentIdentifier, "cgdisplay:11");
    EXPECT_TRUE(zentavo::platform::SystemDisplayProvider::descriptors({}).empty());
}

TEST(SystemCursorPositionProvider, EveryPixelRowOfADisplayLiesInsideItsFrame) {
    const std::vector<X11Monitor> monitors = {monitor(1, 0, 0, 1920, 1080, true), monitor(2, 1920, 0, 1280, 1024, false),
                                              monitor(3, 0, 1080, 1920, 1080, false)};
    const auto displays = zentavo::platform::SystemDisplayProvider::descriptors(monitors);
    struct Case {
        X11PointerPosition pointer;
        Point expected;
        std::uint32_t display;
    };
    // A pixel row y maps to 1080 - 1 - y, so row 0 becomes 1079 and row 1079 becomes 0. Without
    // the extra 1, the top row would land on 1080, just past a frame that covers 0 up to but not
    // including 1080. Display 2 starts at 1080 - 1024 = 56, exactly where its last row, 1023,
    // lands.
    for (const auto& c : {Case{{0, 0}, {0, 1079}, 1}, Case{{1919, 1079}, {1919, 0}, 1}, Case{{1920, 0}, {1920, 1079}, 2},
                          Case{{3199, 1023}, {3199, 56}, 2}, Case{{5, 1080}, {5, -1}, 3}, Case{{5, 2159}, {5, -1080}, 3}}) {
        const Point point = zentavo::platform::SystemCursorPositionProvider::bottomLeftOriginPoint(c.pointer, monitors);
        EXPECT_EQ(point, c.expected) << c.pointer.x << "," << c.pointer.y;
        const auto display = DisplayGeometryMapper::display(point, displays);
        ASSERT_TRUE(display) << c.pointer.x << "," << c.pointer.y;
        EXPECT_EQ(display->id, c.display);
    }
    // The gap below the narrower display belongs to none.
    EXPECT_FALSE(DisplayGeometryMapper::display(zentavo::platform::SystemCursorPositionProvider::bottomLeftOriginPoint({2000, 1050}, monitors), displays));
}

TEST(SystemDisplayProvider, RigDisplaysKeepTheirIdentityAndFollowThePointer) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xorg_dummy");
    auto session = std::make_shared<zentavo::platform::X11Session>(display);
    zentavo::platform::SystemDisplayProvider provider(session);
    zentavo::platform::SystemCursorPositionProvider cursor(session);
    const auto displays = provider.displays();
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_TRUE(displays[0].isMain);
    EXPECT_EQ(displays[0].name, "Zentavo One");
    EXPECT_EQ(displays[1].frame, Rect(1920, 56, 1280, 1024));
    for (const auto& d : displays) {
        // The match must cover the whole string, so an identifier of the "cgdisplay:" form fails
        // here.
        EXPECT_TRUE(std::regex_match(d.persistentIdentifier, std::regex("[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}")));
        EXPECT_EQ(provider.systemPersistentIdentifier(d.id), d.persistentIdentifier);
    }
    EXPECT_EQ(provider.systemPersistentIdentifier(4711), "cgdisplay:4711");

    // The last value is an index into the displays read above, not a display id.
    for (const auto& [x, y, index] : {std::tuple{2000, 0, 1}, std::tuple{10, 1079, 0}}) {
        ASSERT_EQ(runWithDisplay(display, {"xdotool", "mousemove", std::to_string(x), std::to_string(y)}), 0);
        const auto under = DisplayGeometryMapper::display(cursor.positionWithBottomLeftOrigin(), displays);
        ASSERT_TRUE(under);
        EXPECT_EQ(under->id, displays[static_cast<std::size_t>(index)].id);
    }

    // Unplugged and plugged in again below the main display: same identifier, new frame.
    struct Restore {
        std::string display;
        // Runs on a failed ASSERT as well, since that returns from the test, so later tests find
        // the second output back at its starting place.
        ~Restore() { runWithDisplay(display, {"xrandr", "--output", "DUMMY1", "--mode", "1280x1024", "--pos", "1920x0"}); }
    } restore{display};
    ASSERT_EQ(runWithDisplay(display, {"xrandr", "--output", "DUMMY1", "--off"}), 0);
    EXPECT_EQ(provider.displays().size(), 1u);
    ASSERT_EQ(runWithDisplay(display, {"xrandr", "--output", "DUMMY1", "--mode", "1280x1024", "--pos", "0x1080"}), 0);
    const auto replugged = provider.displays();
    ASSERT_EQ(replugged.size(), 2u);
    // Looks the display up by its persistent identifier, so the test relies on neither its id nor
    // its position in the list staying the same.
    const auto back = std::find_if(replugged.begin(), replugged.end(), [&](const DisplayDescriptor& d) {
        return d.persistentIdentifier == displays[1].persistentIdentifier;
    });
    ASSERT_NE(back, replugged.end());
    // Its top is at 1080 and its height 1024, so the frame's y is 1080 - 2104 = -1024.
    EXPECT_EQ(back->frame, Rect(0, -1024, 1280, 1024));
}

TEST(SystemDisplayProvider, NoServerMeansNoDisplaysAndAPointerAtTheOrigin) {
    auto session = std::make_shared<zentavo::platform::X11Session>(":4711");
    EXPECT_TRUE(zentavo::platform::SystemDisplayProvider(session).displays().empty());
    EXPECT_EQ(zentavo::platform::SystemCursorPositionProvider(session).positionWithBottomLeftOrigin(), (Point{0, 0}));
}
