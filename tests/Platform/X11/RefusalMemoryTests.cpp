#include "Platform/X11/RefusalMemory.h"
#include "Platform/X11/Capture/X11RefusalUpkeep.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zentavo::platform {
namespace {

const std::vector<ApplicationClaim> vault{{"org.example.Vault", "Vault", ClaimWeight::names}};

// A window refused under its own name keeps that name as a claim that follows it, whatever it is
// called later.
bool refusesAsFollowing(const RefusalMemory& memory, const IdentitySubject& subject) {
    std::vector<ApplicationClaim> claims;
    memory.addTo(subject, claims);
    return claims.size() == 1 && claims.front().bundleIdentifier == "org.example.Vault" && claims.front().weight == ClaimWeight::follows;
}

// However many refused windows a program maps, none that lives is forgotten to make room for
// another: the first of thousands still refuses, on every reading of it.
TEST(RefusalMemory, ALivingWindowsRefusalIsNeverDroppedToMakeRoom) {
    const auto shared = std::make_shared<RefusalMemory>();
    RefusalMemory& memory = *shared;
    constexpr xcb_window_t first = 0x400001;
    constexpr std::uint32_t refusedWindows = 5000;
    for (std::uint32_t i = 0; i < refusedWindows; ++i) memory.remember({first + i, 4242}, vault);
    EXPECT_TRUE(memory.refuses(first));
    EXPECT_TRUE(refusesAsFollowing(memory, {first, 4242}));
    EXPECT_TRUE(refusesAsFollowing(memory, {first, 0})) << "a reading that could not name the owner";
    EXPECT_EQ(memory.windows().size(), refusedWindows);
    EXPECT_EQ(memory.recordings(), refusedWindows);

    // Destroyed: that one goes, and only it.
    X11LeftBehindWatch::RefusalUpkeep(shared).forgetDestroyed(first, memory.recordings());
    EXPECT_FALSE(memory.refuses(first));
    EXPECT_TRUE(memory.refuses(first + 1));
    EXPECT_EQ(memory.windows().size(), refusedWindows - 1);
    EXPECT_EQ(memory.forgettings(), 1U);
}

// The watch learns of a destroy a moment after the server carried it out, while a reader may
// already have read and refused a new window the server gave the same ID. Only what was
// recorded before the destroy is forgotten; what came later stays until the server says the ID
// names no window.
TEST(RefusalMemory, ADestroyTakenInLateKeepsWhatWasRecordedForANewWindowUnderItsID) {
    const auto shared = std::make_shared<RefusalMemory>();
    RefusalMemory& memory = *shared;
    X11LeftBehindWatch::RefusalUpkeep upkeep(shared);
    const IdentitySubject window{0x400001, 4242};
    RefusalMemory otherDisplay;  // the same ID on another display is another window, in that display's record
    memory.remember(window, vault);
    otherDisplay.remember(window, vault);
    const std::uint64_t beforeDestroy = memory.recordings();
    // The program ran anew under the same process and the server gave its window the same ID.
    memory.remember(window, vault);
    EXPECT_EQ(memory.recordedSince(beforeDestroy), std::vector<xcb_window_t>{window.window});

    EXPECT_TRUE(upkeep.forgetDestroyed(window.window, beforeDestroy)) << "a later recording stays";
    EXPECT_TRUE(memory.refuses(window.window));
    EXPECT_EQ(memory.forgettings(), 0U);

    // A destroy of a window recorded once, taken in after the recording: forgotten.
    EXPECT_FALSE(upkeep.forgetDestroyed(window.window, memory.recordings()));
    EXPECT_FALSE(memory.refuses(window.window));
    EXPECT_TRUE(otherDisplay.refuses(window.window));
    EXPECT_EQ(memory.forgettings(), 1U);
    EXPECT_FALSE(upkeep.forgetDestroyed(window.window, memory.recordings())) << "nothing left to forget";
    EXPECT_EQ(memory.forgettings(), 1U);
}

// What only protected (an ancestor's application) keeps that role; what named the window follows
// it, and a later naming makes a protecting record follow too. Added to a window's claims, a
// remembered claim never weakens the claim the window makes of the same application itself.
TEST(RefusalMemory, KeepsTheRoleEachRefusingClaimHad) {
    RefusalMemory memory;
    const IdentitySubject window{0x400001, 4242};
    memory.remember(window, {{"org.example.Launcher", "Launcher", ClaimWeight::protects}, vault.front()});
    std::vector<ApplicationClaim> claims{{"org.example.Vault", "Vault", ClaimWeight::names}};
    memory.addTo(window, claims);
    ASSERT_EQ(claims.size(), 2U);
    EXPECT_EQ(claims[0].weight, ClaimWeight::names) << "the window's own naming stays";
    EXPECT_EQ(claims[1].bundleIdentifier, "org.example.Launcher");
    EXPECT_EQ(claims[1].weight, ClaimWeight::protects);

    memory.remember(window, {{"org.example.Launcher", "Launcher", ClaimWeight::names}});
    claims = {{"org.example.Launcher", "Launcher", ClaimWeight::protects}};
    memory.addTo(window, claims);
    ASSERT_EQ(claims.size(), 2U);
    EXPECT_EQ(claims[0].weight, ClaimWeight::follows) << "named once, it follows the window";
}

}  // namespace
}  // namespace zentavo::platform
