/*
 * Checks the monitors, the pointer position and the atom names read over an X connection against
 * layouts that the tests set through outside tools. The dummy rig, with two outputs, serves for
 * EDID names, identities and replugging, and the single Xvfb screen for connector identities and
 * virtual monitors. The rigs are shared, so a test that changes a layout first creates an object
 * whose destructor undoes the change. Several tests keep one connection open while another client
 * changes the monitors, so a later read has to show the new state.
 */
#include "Platform/X11/Edid.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11Error.h"
#include "Platform/X11/X11Monitor.h"
#include "Platform/X11/X11Pointer.h"
#include "rigs/X11Rig.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace zentavo::platform;
using zentavo::test::runWithDisplay;
using zentavo::test::toolPath;

namespace {

// Returns null when no monitor has this connector. The pointer leads into the given vector, which
// must outlive it.
const X11Monitor* byConnector(const std::vector<X11Monitor>& monitors, const std::string& connector) {
    const auto it = std::find_if(monitors.begin(), monitors.end(), [&](const X11Monitor& m) { return m.connectorName == connector; });
    return it == monitors.end() ? nullptr : &*it;
}

// Puts the dummy rig back to its two-output layout whatever a test did to it.
struct DummyLayoutRestorer {
    std::string display;
    // A destructor also runs when a failed assertion returns from the test early. The EDID goes
    // back first, then both outputs with their modes; DUMMY1 starts at x 1920, where the 1920
    // pixels of DUMMY0 end.
    ~DummyLayoutRestorer() {
        runWithDisplay(display, {toolPath("zentavo-test-randr"), "set-edid", "DUMMY1", "Zentavo Two", "2002"});
        runWithDisplay(display, {"xrandr", "--output", "DUMMY0", "--mode", "1920x1080", "--pos", "0x0", "--primary",
                                 "--output", "DUMMY1", "--mode", "1280x1024", "--pos", "1920x0"});
    }
};

}  // namespace

TEST(X11Displays, ConnectingToAnAbsentServerFailsWithItsName) {
    try {
        X11Connection::open(":4711");
        FAIL() << "connected to a display that does not exist";
    } catch (const X11Error& error) {
        EXPECT_EQ(error.kind(), X11Error::Kind::connectionFailed);
        EXPECT_EQ(error.message(), "Could not connect to the X server :4711.");
    }
}

TEST(X11Displays, TwoOutputsWithEdidNamesBoundsAndIdentities) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xorg_dummy");
    auto connection = X11Connection::open(display);
    ASSERT_TRUE(connection->hasRandrMonitors());
    const auto monitors = readMonitors(*connection);
    ASSERT_EQ(monitors.size(), 2u);
    const auto* one = byConnector(monitors, "DUMMY0");
    const auto* two = byConnector(monitors, "DUMMY1");
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->name, "Zentavo One");
    EXPECT_EQ(two->name, "Zentavo Two");
    EXPECT_EQ(one->bounds, (X11Rect{0, 0, 1920, 1080}));
    EXPECT_EQ(two->bounds, (X11Rect{1920, 0, 1280, 1024}));
    EXPECT_TRUE(one->isPrimary);
    EXPECT_FALSE(two->isPrimary);
    EXPECT_EQ(one->rotationDegrees, 0);
    ASSERT_TRUE(one->hardwareUuid && two->hardwareUuid);
    EXPECT_NE(*one->hardwareUuid, *two->hardwareUuid);
    EXPECT_NE(one->id, two->id);
}

TEST(X11Displays, AnOutputKeepsItsIdentityAcrossUnplugAndReplug) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xorg_dummy");
    // Created before the first change, so that each way out of the test restores the rig.
    DummyLayoutRestorer restore{display};
    auto connection = X11Connection::open(display);
    const auto before = readMonitors(*connection);
    const auto* second = byConnector(before, "DUMMY1");
    ASSERT_TRUE(second);
    // A copy of the monitor as it was before unplugging, to compare with the later readings.
    const X11Monitor original = *second;

    ASSERT_EQ(runWithDisplay(display, {"xrandr", "--output", "DUMMY1", "--off"}), 0);
    const auto unplugged = readMonitors(*connection);
    ASSERT_EQ(unplugged.size(), 1u);
    EXPECT_EQ(unplugged[0].connectorName, "DUMMY0");
    EXPECT_TRUE(unplugged[0].isPrimary);

    // Plugged in again somewhere else: same identity, new place.
    ASSERT_EQ(runWithDisplay(display, {"xrandr", "--output", "DUMMY1", "--mode", "1280x1024", "--pos", "0x1080"}), 0);
    const auto replugged = readMonitors(*connection);
    const auto* back = byConnector(replugged, "DUMMY1");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->hardwareUuid, original.hardwareUuid);
    EXPECT_EQ(back->name, "Zentavo Two");
    EXPECT_EQ(back->bounds, (X11Rect{0, 1080, 1280, 1024}));
}

TEST(X11Displays, AnOutputWithoutEdidIsNamedAndIdentifiedByItsConnector) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xorg_dummy");
    DummyLayoutRestorer restore{display};
    // The EDID is deleted before the connection is opened, so the first reading already has to do
    // without it.
    ASSERT_EQ(runWithDisplay(display, {toolPath("zentavo-test-randr"), "delete-edid", "DUMMY1"}), 0);
    auto connection = X11Connection::open(display);
    const auto monitors = readMonitors(*connection);
    const auto* second = byConnector(monitors, "DUMMY1");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->name, "DUMMY1");
    // With no EDID to derive an identity from, the connector's name serves instead, and the same
    // name gives the same identity again.
    EXPECT_EQ(second->hardwareUuid, displayUuidFromConnector("DUMMY1"));
}

TEST(X11Displays, XvfbScreenIsOnePrimaryMonitorWithConnectorIdentity) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xvfb");
    auto connection = X11Connection::open(display);
    const auto monitors = readMonitors(*connection);
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].bounds, (X11Rect{0, 0, 1920, 1080}));
    EXPECT_TRUE(monitors[0].isPrimary);
    EXPECT_EQ(monitors[0].hardwareUuid, displayUuidFromConnector(monitors[0].connectorName));
}

TEST(X11Displays, PointerIsReportedWhereXdotoolPutIt) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xorg_dummy");
    auto connection = X11Connection::open(display);
    // With DUMMY0 1920 wide and DUMMY1 to its right, 2500,700 lies on the second output, 580
    // pixels in from its left edge. The other two points are the first and the last pixel of
    // DUMMY0. Positions therefore count across the whole screen, not within a monitor.
    for (const auto& [x, y] : {std::pair{2500, 700}, std::pair{0, 0}, std::pair{1919, 1079}}) {
        ASSERT_EQ(runWithDisplay(display, {"xdotool", "mousemove", std::to_string(x), std::to_string(y)}), 0);
        EXPECT_EQ(queryPointer(*connection), (X11PointerPosition{x, y}));
    }
}

// Monitor names are atoms, remembered by the connection after the first read: reads after that,
// and a monitor added later, still carry each monitor's own name.
TEST(X11Displays, VirtualMonitorsKeepTheirNamesAcrossReadsOnOneConnection) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xvfb");
    // Takes away both virtual monitors however the test ends; left behind, they would upset the
    // test that expects a single monitor on this rig. The right one may not exist yet after an
    // early failure, so the results are ignored.
    struct Removal {
        std::string display;
        ~Removal() {
            for (const char* name : {"ZentavoLeft", "ZentavoRight"}) runWithDisplay(display, {"xrandr", "--delmonitor", name});
        }
    } removal{display};
    // The geometry gives pixels and millimetres for each side, then the position: 640 pixels over
    // 160 mm by 480 over 120 mm at 0,0. The second monitor is as large and starts at x 640, right
    // beside it. Neither has an output, so the monitor's name stands in for the connector's too.
    ASSERT_EQ(runWithDisplay(display, {"xrandr", "--setmonitor", "ZentavoLeft", "640/160x480/120+0+0", "none"}), 0);
    auto connection = X11Connection::open(display);
    const auto named = [](const std::vector<X11Monitor>& monitors, const std::string& name) {
        return std::count_if(monitors.begin(), monitors.end(), [&](const X11Monitor& m) { return m.name == name && m.connectorName == name; });
    };
    const auto first = readMonitors(*connection);
    EXPECT_EQ(named(first, "ZentavoLeft"), 1);
    // The second reading can use names remembered from the first and must come out equal in all
    // that monitors are compared by.
    EXPECT_EQ(readMonitors(*connection), first);
    ASSERT_EQ(runWithDisplay(display, {"xrandr", "--setmonitor", "ZentavoRight", "640/160x480/120+640+0", "none"}), 0);
    const auto later = readMonitors(*connection);
    EXPECT_EQ(named(later, "ZentavoLeft"), 1);
    EXPECT_EQ(named(later, "ZentavoRight"), 1);
    EXPECT_EQ(readMonitors(*connection), later);
    // The same answers as a connection that never read them before.
    EXPECT_EQ(readMonitors(*X11Connection::open(display)), later);
    // Asked twice, so that a repeated lookup has to give the same text as the one before.
    EXPECT_EQ(connection->atomName(connection->atoms().netWmName), "_NET_WM_NAME");
    EXPECT_EQ(connection->atomName(connection->atoms().netWmName), "_NET_WM_NAME");
}
