#include "MainActorFixture.h"
#include "Platform/X11/X11Session.h"
#include "ZentavoCore/Discovery/CursorDisplayTracker.h"
#include "Adapters/X11/SystemCursorPositionProvider.h"
#include "Adapters/X11/SystemDisplayProvider.h"
#include "rigs/X11Rig.h"

#include <atomic>
#include <cmath>
#include <limits>

using namespace zentavo::core;

namespace {

struct Observation {
    std::optional<std::uint32_t> pointer;
    double at;
    std::optional<std::uint32_t> expected;
};

void expectSequence(double delay, std::optional<std::uint32_t> active, const std::vector<Observation>& observations) {
    DisplaySwitchDebouncer debouncer(delay);
    for (const auto& o : observations) {
        EXPECT_EQ(debouncer.observe(o.pointer, active, o.at), o.expected) << "delay " << delay << " at " << o.at;
    }
}

TEST(DisplaySwitchDebouncer, ReportsAfterThePointerStayedForTheDelay) {
    // Reported when the elapsed time equals the delay, then the wait starts over.
    expectSequence(0.25, 1, {{2, 1.0, {}}, {2, 1.125, {}}, {2, 1.25, 2}, {2, 1.3, {}}});
    // A move to a third display restarts the wait from its first observation.
    expectSequence(0.25, 1, {{2, 1.0, {}}, {3, 1.125, {}}, {3, 1.25, {}}, {3, 1.375, 3}});
    // Back on the active display, or on no display: the wait starts again.
    expectSequence(0.25, 1, {{2, 1.0, {}}, {1, 1.125, {}}, {2, 1.25, {}}, {2, 1.375, {}}, {2, 1.5, 2}});
    expectSequence(0.25, 1, {{2, 1.0, {}}, {{}, 1.125, {}}, {2, 1.25, {}}, {2, 1.5, 2}});
    // Without an active display any display is a candidate.
    expectSequence(0.25, {}, {{1, 1.0, {}}, {1, 1.25, 1}});
    // An earlier timestamp never reports.
    expectSequence(0.25, 1, {{2, 5.0, {}}, {2, 4.0, {}}});
}

TEST(DisplaySwitchDebouncer, ZeroOrInvalidDelayReportsAtOnce) {
    for (const double delay : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_EQ(DisplaySwitchDebouncer(delay).stabilizationDelay(), 0.0);
        // The candidate stays recorded: seen again, it is reported again and cleared.
        expectSequence(delay, 1, {{2, 1.0, 2}, {2, 1.0, 2}, {2, 1.0, 2}});
    }
    DisplaySwitchDebouncer debouncer(0.5);
    EXPECT_FALSE(debouncer.observe(2, 1, 1.0));
    debouncer.reset();
    EXPECT_FALSE(debouncer.observe(2, 1, 1.6));
}

class FakeDisplays final : public DisplayProviding {
public:
    std::vector<DisplayDescriptor> list;
    std::atomic<int> reads = 0;
    std::vector<DisplayDescriptor> displays() override {
        ++reads;
        return list;
    }
};

class FakeCursor final : public CursorPositionProviding {
public:
    Point point;
    std::atomic<int> reads = 0;
    Point positionWithBottomLeftOrigin() override {
        ++reads;
        return point;
    }
};

DisplayDescriptor display(std::uint32_t id, Rect frame, bool main) {
    return DisplayDescriptor(id, "Display " + std::to_string(id), frame, std::nullopt, frame.size, 1, std::nullopt, 0, main);
}

class CursorDisplayTrackerTest : public zentavo::core::testing::MainActorTest {
protected:
    std::shared_ptr<FakeDisplays> displays = std::make_shared<FakeDisplays>();
    std::shared_ptr<FakeCursor> cursor = std::make_shared<FakeCursor>();

    static std::optional<std::uint32_t> idOf(const std::optional<DisplayDescriptor>& d) {
        return d ? std::optional<std::uint32_t>(d->id) : std::nullopt;
    }
};

TEST_F(CursorDisplayTrackerTest, SwitchesOnlyAfterTheDelay) {
    displays->list = {display(1, Rect(0, 0, 1920, 1080), true), display(2, Rect(1920, 0, 1280, 1024), false)};
    CursorDisplayTracker tracker(displays, cursor, 0.25);
    cursor->point = {2000, 10};
    EXPECT_EQ(idOf(run(tracker.displayAtCursor(std::nullopt))), 2u);
    EXPECT_FALSE(run(tracker.evaluateSwitch(1, 1.0)));
    EXPECT_FALSE(run(tracker.evaluateSwitch(1, 1.125)));
    EXPECT_EQ(idOf(run(tracker.evaluateSwitch(1, 1.25))), 2u);
    // reset() forgets a pending candidate.
    EXPECT_FALSE(run(tracker.evaluateSwitch(1, 2.0)));
    run(tracker.reset());
    EXPECT_FALSE(run(tracker.evaluateSwitch(1, 2.3)));
}

TEST_F(CursorDisplayTrackerTest, AGoneActiveDisplayIsReplacedAtOnce) {
    struct Case {
        std::vector<DisplayDescriptor> list;
        Point pointer;
        std::optional<std::uint32_t> expected;
    };
    const auto left = display(2, Rect(0, 0, 100, 100), false);
    const auto right = display(3, Rect(100, 0, 100, 100), true);
    for (const auto& c : {Case{{left, right}, {50, 50}, 2},      // the pointer's display
                          Case{{left, right}, {500, 500}, 3},    // else the main one
                          Case{{left}, {500, 500}, 2},           // else the first
                          Case{{}, {50, 50}, std::nullopt}}) {   // else nothing
        displays->list = c.list;
        cursor->point = c.pointer;
        CursorDisplayTracker tracker(displays, cursor, 10);
        EXPECT_EQ(idOf(run(tracker.evaluateSwitch(99, 1.0))), c.expected);
        // Handed the same reading, a tracker whose providers see nothing decides the same.
        CursorDisplayTracker handed(std::make_shared<FakeDisplays>(), std::make_shared<FakeCursor>(), 10);
        EXPECT_EQ(idOf(run(handed.evaluateSwitch(99, 1.0, c.list, c.pointer))), c.expected);
    }
}

// A poll that read the displays and the pointer hands them in: the tracker debounces that
// reading and asks the display server nothing itself.
TEST_F(CursorDisplayTrackerTest, AHandedInReadingIsDebouncedWithoutReadingAgain) {
    const std::vector<DisplayDescriptor> both = {display(1, Rect(0, 0, 1920, 1080), true),
                                                 display(2, Rect(1920, 0, 1280, 1024), false)};
    // The providers disagree with the reading: a read would find display 1 alone and the pointer on it.
    displays->list = {both.front()};
    cursor->point = {10, 10};
    CursorDisplayTracker tracker(displays, cursor, 0.25);
    EXPECT_FALSE(run(tracker.evaluateSwitch(1, 1.0, both, Point{2000, 10})));
    EXPECT_FALSE(run(tracker.evaluateSwitch(1, 1.125, both, Point{2000, 10})));
    EXPECT_EQ(idOf(run(tracker.evaluateSwitch(1, 1.25, both, Point{2000, 10}))), 2u);
    // Back on the captured display: nothing pending.
    EXPECT_FALSE(run(tracker.evaluateSwitch(1, 3.0, both, Point{10, 10})));
    EXPECT_EQ(displays->reads.load(), 0);
    EXPECT_EQ(cursor->reads.load(), 0);
}

TEST_F(CursorDisplayTrackerTest, FollowsThePointerMovedOnTheRig) {
    ZENTAVO_REQUIRE_X11_RIG(rig, "xorg_dummy");
    auto session = std::make_shared<zentavo::platform::X11Session>(rig);
    auto systemDisplays = std::make_shared<zentavo::platform::SystemDisplayProvider>(session);
    const auto connected = systemDisplays->displays();
    ASSERT_EQ(connected.size(), 2u);
    const std::uint32_t main = connected[0].id;
    const std::uint32_t second = connected[1].id;
    CursorDisplayTracker tracker(systemDisplays, std::make_shared<zentavo::platform::SystemCursorPositionProvider>(session), 0.25);

    ASSERT_EQ(zentavo::test::runWithDisplay(rig, {"xdotool", "mousemove", "2500", "0"}), 0);
    EXPECT_EQ(idOf(run(tracker.displayAtCursor(main))), second);
    EXPECT_FALSE(run(tracker.evaluateSwitch(main, 10.0)));
    EXPECT_FALSE(run(tracker.evaluateSwitch(main, 10.125)));
    EXPECT_EQ(idOf(run(tracker.evaluateSwitch(main, 10.25))), second);

    ASSERT_EQ(zentavo::test::runWithDisplay(rig, {"xdotool", "mousemove", "100", "1079"}), 0);
    EXPECT_FALSE(run(tracker.evaluateSwitch(second, 11.0)));
    EXPECT_EQ(idOf(run(tracker.evaluateSwitch(second, 11.5))), main);
}

}  // namespace
