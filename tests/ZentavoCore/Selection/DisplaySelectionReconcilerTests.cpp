/*
 * Checks how saved display permissions are carried over to the displays connected now. Results
 * list the connected displays first, in the order given, and then the saved entries that found no
 * partner. An entry with a hardware identifier pairs only by that identifier, while one with a
 * generated identifier pairs by appearance, with the last display number settling ties. A display
 * without a partner starts as not allowed, except when a first list is seeded.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ZentavoCore/Selection/DisplaySelectionReconciler.h"

namespace zentavo::core {
namespace {

// The frame is half the pixel size, in keeping with scale 2. Only display 1 is main. All displays
// look alike unless a test changes the name or width, so pairing by appearance has to be ruled out
// on purpose.
DisplayDescriptor connected(std::uint32_t id, std::optional<std::string_view> uuid,
                            std::string name = "Dell U2720Q", double width = 3840) {
    return DisplayDescriptor(id, std::move(name), Rect(0, 0, width / 2, 1080), std::nullopt,
                             Size{width, 2160}, 2, uuid, 0, id == 1);
}

// What a display looked like when saved: same appearance as connected() unless changed.
PersistedDisplaySelection saved(std::string_view identifier, std::optional<std::uint32_t> number,
                                bool allowed, std::string name = "Dell U2720Q",
                                std::int64_t width = 3840) {
    return PersistedDisplaySelection(identifier, number, std::move(name), width, 2160, 2, 0, allowed,
                                     true);
}

struct Expected {
    std::string identifier;
    std::optional<std::uint32_t> number;
    bool allowed;
    bool connected;
};

void expectSelections(const DisplaySelectionReconciliation& result,
                      const std::vector<Expected>& expected) {
    // A size mismatch ends this helper before the loop can index past the end; the calling test
    // itself goes on.
    ASSERT_EQ(result.selections.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const PersistedDisplaySelection& entry = result.selections[i];
        EXPECT_EQ(entry.persistentIdentifier, expected[i].identifier) << "entry " << i;
        EXPECT_EQ(entry.lastKnownDisplayID, expected[i].number) << "entry " << i;
        EXPECT_EQ(entry.isAllowed, expected[i].allowed) << "entry " << i;
        EXPECT_EQ(entry.isConnected, expected[i].connected) << "entry " << i;
    }
}

// Seeding allows every connected display, and it needs an empty saved list, a third argument of
// false (not yet initialized) and a fourth of true. Each later block breaks one condition, and the
// displays then start as not allowed.
TEST(DisplaySelectionReconciler, SeedsAFirstListOnlyWhenNothingWasEverSaved) {
    const std::vector<DisplayDescriptor> displays{connected(1, "UUID-1"), connected(2, "uuid-2")};
    const auto first = DisplaySelectionReconciler::reconcile({}, displays, false, true);
    expectSelections(first, {{"uuid-1", 1, true, true}, {"uuid-2", 2, true, true}});
    EXPECT_TRUE(first.selectionInitialized);

    // One saved entry is enough to prevent seeding, even for a display that is not connected. That
    // entry keeps its permission.
    const std::vector<PersistedDisplaySelection> one{saved("uuid-9", 9, true)};
    const auto withSaved = DisplaySelectionReconciler::reconcile(one, displays, false, true);
    expectSelections(withSaved, {{"uuid-1", 1, false, true},
                                 {"uuid-2", 2, false, true},
                                 {"uuid-9", 9, true, false}});

    const auto notFollowing = DisplaySelectionReconciler::reconcile({}, displays, false, false);
    expectSelections(notFollowing, {{"uuid-1", 1, false, true}, {"uuid-2", 2, false, true}});

    const auto initialized = DisplaySelectionReconciler::reconcile({}, displays, true, true);
    expectSelections(initialized, {{"uuid-1", 1, false, true}, {"uuid-2", 2, false, true}});

    // With no displays there is nothing to seed, and the flag stays false. A caller that passes it
    // back can still seed once a display appears.
    const auto nothing = DisplaySelectionReconciler::reconcile({}, {}, false, true);
    EXPECT_TRUE(nothing.selections.empty());
    EXPECT_FALSE(nothing.selectionInitialized);
}

// The permission follows the identifier, not the number: uuid-a moves from 3 to 7 and uuid-b from
// 4 to 8. " UUID-B" still matches because spaces and case are ignored.
TEST(DisplaySelectionReconciler, HardwareIdentifierFollowsADisplayToANewNumber) {
    const std::vector<PersistedDisplaySelection> list{saved("uuid-a", 3, false),
                                                      saved("uuid-b", 4, true, "Other", 1920)};
    const std::vector<DisplayDescriptor> displays{connected(8, " UUID-B"), connected(7, "uuid-a")};
    const auto result = DisplaySelectionReconciler::reconcile(list, displays, true, true);
    expectSelections(result, {{"uuid-b", 8, true, true}, {"uuid-a", 7, false, true}});
    // The entry takes the display's current appearance.
    EXPECT_EQ(result.selections[0].lastKnownName, "Dell U2720Q");
    EXPECT_EQ(result.selections[0].lastKnownPixelWidth, 3840);
}

// The display has the same number and appearance as the saved entry but reports no identifier. It
// must not inherit the permission, so it gets a generated identifier and starts as not allowed,
// while the old entry stays on as disconnected.
TEST(DisplaySelectionReconciler, HardwareEntryNeverPairsByAppearance) {
    const std::vector<PersistedDisplaySelection> list{saved("uuid-gone", 1, true)};
    const std::vector<DisplayDescriptor> lookalike{connected(1, std::nullopt)};
    expectSelections(DisplaySelectionReconciler::reconcile(list, lookalike, true, true),
                     {{"cgdisplay:1", 1, false, true}, {"uuid-gone", 1, true, false}});
}

// The saved identifier is a generated one, so appearance decides, with the name compared
// regardless of case and outer spaces. The permission passes to display 5, and the entry takes on
// its hardware identifier. The LG differs in name and width and gets nothing.
TEST(DisplaySelectionReconciler, GeneratedEntryPairsByAppearanceEvenWithANewHardwareIdentifier) {
    const std::vector<PersistedDisplaySelection> list{
        saved("fallback:3:dell u2720q", 3, true, " DELL u2720q ")};
    const std::vector<DisplayDescriptor> displays{connected(5, "uuid-new"),
                                                  connected(6, "uuid-other", "LG", 1920)};
    expectSelections(DisplaySelectionReconciler::reconcile(list, displays, true, false),
                     {{"uuid-new", 5, true, true}, {"uuid-other", 6, false, true}});
}

// Each saved entry fits both displays, so neither is paired, and matching numbers do not help. The
// displays take the identifiers cgdisplay:1 and cgdisplay:2, which forces the old entries to be
// renamed. The new name joins the old identifier, name, pixel width and height, scale times 1000
// (2 becomes 2000) and rotation.
TEST(DisplaySelectionReconciler, TwinDisplaysWithoutIdentifiersAreNotGuessed) {
    const std::vector<PersistedDisplaySelection> list{saved("cgdisplay:1", 1, true),
                                                      saved("cgdisplay:2", 2, false)};
    const std::vector<DisplayDescriptor> twins{connected(1, std::nullopt), connected(2, std::nullopt)};
    expectSelections(DisplaySelectionReconciler::reconcile(list, twins, true, true),
                     {{"cgdisplay:1", 1, false, true},
                      {"cgdisplay:2", 2, false, true},
                      {"disconnected:cgdisplay:1:dell u2720q:3840:2160:2000:0", 1, true, false},
                      {"disconnected:cgdisplay:2:dell u2720q:3840:2160:2000:0", 2, false, false}});
}

// With a single display there is no doubt about which one is meant, only about which entry fits.
// Number 2 picks the second entry, so the display is not allowed. The other entry keeps its
// identifier, because no connected display uses it.
TEST(DisplaySelectionReconciler, LastNumberPicksAmongSavedCopiesOfOneDisplay) {
    const std::vector<PersistedDisplaySelection> list{saved("cgdisplay:1", 1, true),
                                                      saved("cgdisplay:2", 2, false)};
    const std::vector<DisplayDescriptor> one{connected(2, std::nullopt)};
    expectSelections(DisplaySelectionReconciler::reconcile(list, one, true, true),
                     {{"cgdisplay:2", 2, false, true}, {"cgdisplay:1", 1, true, false}});
}

TEST(DisplaySelectionReconciler, DuplicatesCollapseAndDisconnectedEntriesKeepOrderAndText) {
    const std::vector<PersistedDisplaySelection> list{
        saved("uuid-z", 1, true), saved("uuid-y", 2, false), saved("uuid-z", 3, false)};
    std::vector<PersistedDisplaySelection> stored = list;
    // The fields are set after construction so that the reconciler receives the raw text.
    // "UUID-Z\n" still counts as a duplicate of the first entry, which wins with its number 1 and
    // its permission. The kept " UUID-Y " is returned unchanged.
    stored[1].persistentIdentifier = " UUID-Y ";  // as read from a hand-edited file
    stored[2].persistentIdentifier = "UUID-Z\n";
    expectSelections(DisplaySelectionReconciler::reconcile(stored, {}, true, false),
                     {{"uuid-z", 1, true, false}, {" UUID-Y ", 2, false, false}});
}

// base is the name that the saved cgdisplay:1 entry gets when it has to give up its identifier.
// That entry is called "Old" and is 1920 wide, so it does not pair with the connected display
// despite the equal identifier.
TEST(DisplaySelectionReconciler, ClashingDisconnectedNamesGetNumberedSuffixes) {
    const std::string base = "disconnected:cgdisplay:1:old:1920:2160:2000:0";
    const std::vector<DisplayDescriptor> display{connected(1, std::nullopt)};

    const std::vector<PersistedDisplaySelection> once{saved(base, 4, false, "x"),
                                                      saved("cgdisplay:1", 1, true, "Old", 1920)};
    expectSelections(DisplaySelectionReconciler::reconcile(once, display, true, false),
                     {{"cgdisplay:1", 1, false, true},
                      {base, 4, false, false},
                      {base + ":2", 1, true, false}});

    // With both base and base:2 taken, the count goes on to 3.
    const std::vector<PersistedDisplaySelection> twice{
        saved(base, 4, false, "x"), saved(base + ":2", 5, false, "y"),
        saved("cgdisplay:1", 1, true, "Old", 1920)};
    const auto result = DisplaySelectionReconciler::reconcile(twice, display, true, false);
    ASSERT_EQ(result.selections.size(), 4U);
    EXPECT_EQ(result.selections[3].persistentIdentifier, base + ":3");
}

// An infinite scale equals no real one, so the entry is not paired and its permission is not
// passed on. Converting infinity to an integer is undefined behavior in C++; the generated name
// shows 0 in the scale's place instead.
TEST(DisplaySelectionReconciler, UnreadableStoredScaleMatchesNothingAndDoesNotFail) {
    PersistedDisplaySelection broken = saved("cgdisplay:1", 1, true);
    broken.lastKnownScaleFactor = std::numeric_limits<double>::infinity();
    const std::vector<PersistedDisplaySelection> list{broken};
    const std::vector<DisplayDescriptor> display{connected(1, std::nullopt)};
    expectSelections(DisplaySelectionReconciler::reconcile(list, display, true, true),
                     {{"cgdisplay:1", 1, false, true},
                      {"disconnected:cgdisplay:1:dell u2720q:3840:2160:0:0", 1, true, false}});
}

// Reducing 359.6 to less than a full turn leaves it unchanged, and rounding then gives 360.
// Rounding first would give 360 and reduce to 0, which would match the upright display. front() is
// the connected display, since those come first.
TEST(DisplaySelectionReconciler, RotationRoundsAfterReductionSoAlmostAFullTurnIs360) {
    PersistedDisplaySelection nearlyTurned = saved("fallback:1:dell u2720q", 1, true);
    nearlyTurned.lastKnownRotationDegrees = 359.6;
    DisplayDescriptor upright = connected(1, std::nullopt);
    const std::vector<PersistedDisplaySelection> list{nearlyTurned};
    const std::vector<DisplayDescriptor> displays{upright};
    // 360 is not 0, so the two do not look alike.
    EXPECT_FALSE(DisplaySelectionReconciler::reconcile(list, displays, true, false)
                     .selections.front()
                     .isAllowed);
    // 359.5 also rounds to 360, so the two now look alike and the permission carries over.
    upright.rotationDegrees = 359.5;
    const std::vector<DisplayDescriptor> rotated{upright};
    EXPECT_TRUE(DisplaySelectionReconciler::reconcile(list, rotated, true, false)
                    .selections.front()
                    .isAllowed);
}

}  // namespace
}  // namespace zentavo::core
