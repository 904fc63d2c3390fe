/*
 * These tests cover two comparisons: when two references mean the same window, and when two
 * capture locks hold the same target. A window reference compares by its application's identifier,
 * process and window number, ignoring the display name. A lock target compares the details it
 * holds as well, so a changed name or window count makes it unequal.
 */
#include <gtest/gtest.h>

#include <functional>

#include "ZentavoCore/Selection/CaptureLockState.h"
#include "ZentavoCore/Selection/SelectedWindowReference.h"

namespace zentavo::core {
namespace {

// The application part uses the bundle identifier when there is one and otherwise the name, both
// trimmed and lowercased. Negative process numbers and the largest unsigned 32-bit window number
// are written out unchanged.
TEST(SelectedWindowReference, KeysAWindowByApplicationProcessAndNumber) {
    const struct {
        SelectedWindowReference reference;
        const char* id;
    } cases[] = {
        {{ApplicationIdentity("Org.Editor ", "Editor"), 412, 77}, "bundle:org.editor|pid:412|window:77"},
        {{ApplicationIdentity(std::nullopt, " My App\n"), -3, 4294967295U},
         "name:my app|pid:-3|window:4294967295"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.reference.id(), c.id);
    }
}

TEST(SelectedWindowReference, EqualityFollowsTheApplicationIDProcessAndWindow) {
    const std::hash<SelectedWindowReference> hash;
    const SelectedWindowReference picked{ApplicationIdentity("org.x", "X"), 10, 5};
    // Differs from the first only in case, spacing and name, none of which count.
    const SelectedWindowReference sameWindow{ApplicationIdentity(" ORG.X", "Renamed"), 10, 5};
    EXPECT_EQ(picked, sameWindow);
    // Equal references must hash alike, or unordered containers would miss them.
    EXPECT_EQ(hash(picked), hash(sameWindow));
    const SelectedWindowReference otherProcess{ApplicationIdentity("org.x", "X"), 11, 5};
    EXPECT_NE(picked, otherProcess);
    EXPECT_NE(picked.id(), otherProcess.id());
}

TEST(CaptureLockState, ComparesEveryFieldOfTheHeldTarget) {
    const DisplayDescriptor display(1, "Main", Rect(0, 0, 10, 10), std::nullopt, Size{10, 10}, 1,
                                    "uuid", 0, true);
    // Wraps a display in a locked state, so the comparisons below go through both the state and
    // its target.
    const auto lockedOn = [](const DisplayDescriptor& held) {
        return CaptureLockState::locked(CaptureLockTarget::display(held));
    };
    EXPECT_EQ(lockedOn(display), lockedOn(display));
    // Each copy changes one field, so a comparison that skips that field fails here.
    DisplayDescriptor renamed = display;
    renamed.name = "Other";
    DisplayDescriptor moved = display;
    moved.topLeftOriginBounds = Rect(0, 1, 10, 10);
    DisplayDescriptor turned = display;
    turned.rotationDegrees = 90;
    DisplayDescriptor secondary = display;
    secondary.isMain = false;
    for (const auto& changed : {renamed, moved, turned, secondary}) {
        EXPECT_NE(lockedOn(display), lockedOn(changed));
    }

    const TrackedApplication application(ApplicationIdentity("org.x", "X"), "X", 5, true, 1, false,
                                         false);
    TrackedApplication moreWindows = application;
    moreWindows.visibleWindowCount = 2;
    EXPECT_EQ(CaptureLockTarget::window(application, 9), CaptureLockTarget::window(application, 9));
    EXPECT_NE(CaptureLockTarget::window(application, 9), CaptureLockTarget::window(moreWindows, 9));
    // The same application with another window number is another target.
    EXPECT_NE(CaptureLockTarget::window(application, 9), CaptureLockTarget::window(application, 8));

    EXPECT_TRUE(lockedOn(display).isLocked());
    EXPECT_FALSE(CaptureLockState::unlocked().isLocked());
    EXPECT_FALSE(CaptureLockState::unsupported().isLocked());
    // Neither state is locked, yet they must stay distinguishable.
    EXPECT_NE(CaptureLockState::unlocked(), CaptureLockState::unsupported());
    EXPECT_EQ(CaptureLockState::unlocked(), CaptureLockState::unlocked());
}

}  // namespace
}  // namespace zentavo::core
