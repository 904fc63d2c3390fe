/*
 * Checks how saved application choices are merged with the applications found now, giving one
 * sorted list of rows. app() builds the discovered side; row() builds both the saved input and the
 * expected output, so whole rows are compared, including process number, running state and window
 * count. The later tests cover which of several discovered duplicates wins, how background-only
 * applications are treated, and the sort order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Foundation/Text/Collator.h"
#include "ZentavoCore/Selection/ApplicationSelectionReconciler.h"

namespace zentavo::core {
namespace {

// The defaults describe a running foreground application with one window, so a case spells out
// only what it varies. The flags come in a different order from the constructor's, which takes
// running before the window count and background before helper.
TrackedApplication app(std::optional<std::string_view> bundle, std::string name,
                       std::optional<std::int32_t> pid, std::int64_t windows = 1,
                       bool helper = false, bool running = true, bool background = false) {
    return TrackedApplication(ApplicationIdentity(bundle, name), name, pid, running, windows,
                              background, helper);
}

PersistedApplicationSelection row(std::optional<std::string_view> bundle, std::string name,
                                  std::optional<std::int32_t> pid, bool selected, bool running,
                                  std::int64_t windows = 0) {
    return PersistedApplicationSelection(ApplicationIdentity(bundle, name), std::move(name), pid,
                                         selected, running, windows);
}

std::vector<std::string> ids(const std::vector<PersistedApplicationSelection>& rows) {
    std::vector<std::string> result;
    for (const auto& entry : rows) {
        result.push_back(entry.id());
    }
    return result;
}

// Editor is matched by bundle: it keeps its saved choice but takes the new name, process 555 and 4
// windows. Player was not discovered, so its row stays selected with process 200, but running
// turns false and its 3 windows drop to 0. Browser is new and starts unselected.
TEST(ApplicationSelectionReconciler, KeepsChoicesAcrossRelaunchesAndListsStoppedApplications) {
    const std::vector<PersistedApplicationSelection> saved{
        row("org.editor", "Editor", 100, true, false),
        row("org.player", "Player", 200, true, true, 3),
    };
    const std::vector<TrackedApplication> discovered{app("org.editor", "Editor 2", 555, 4),
                                                     app("org.browser", "Browser", 300, 2)};
    const auto rows = ApplicationSelectionReconciler::reconcile(saved, discovered);
    EXPECT_EQ(rows, (std::vector<PersistedApplicationSelection>{
                        row("org.browser", "Browser", 300, false, true, 2),
                        row("org.editor", "Editor 2", 555, true, true, 4),
                        row("org.player", "Player", 200, true, false, 0),
                    }));
}

// " ORG.A" normalizes to org.a, so all three rows are one application. Name and process come from
// the running row, yet the result is selected although that row is not: one selected duplicate is
// enough. With nothing discovered, the merged row ends up stopped with 0 windows.
TEST(ApplicationSelectionReconciler, SavedDuplicatesMergeTowardsTheRunningRow) {
    const std::vector<PersistedApplicationSelection> saved{
        row("org.a", "Old Name", 1, true, false, 0),
        row(" ORG.A", "New Name", 2, false, true, 5),
        row("org.a", "Stale", 3, false, false, 9),
    };
    const auto rows = ApplicationSelectionReconciler::reconcile(saved, {});
    EXPECT_EQ(rows, (std::vector<PersistedApplicationSelection>{
                        row("org.a", "New Name", 2, true, false, 0)}));
}

// A non-helper with 1 window beats a helper with 9, so the helper flag outranks window count. The
// remaining cases differ in one property each, and a full tie keeps the earlier entry. 2147483647
// is the largest 32-bit process number, and a missing number does not displace even that.
TEST(ApplicationSelectionReconciler, DuplicateApplicationsKeepTheBestCandidate) {
    const struct {
        const char* name;
        std::vector<TrackedApplication> discovered;
        std::optional<std::int32_t> winner;
    } cases[] = {
        {"NonHelperBeatsHelperWithMoreWindows",
         {app("org.a", "A", 1, 9, true), app("org.a", "A", 2, 1, false)}, 2},
        {"MoreWindows", {app("org.a", "A", 1, 1), app("org.a", "A", 2, 3)}, 2},
        {"Running", {app("org.a", "A", 1, 1, false, false), app("org.a", "A", 2, 1)}, 2},
        {"LowerProcessID", {app("org.a", "A", 9), app("org.a", "A", 4)}, 4},
        {"MissingProcessIDNeverReplaces", {app("org.a", "A", 2147483647), app("org.a", "A", std::nullopt)},
         2147483647},
        {"MissingProcessIDLosesToAnyID", {app("org.a", "A", std::nullopt), app("org.a", "A", 2147483646)},
         2147483646},
        {"AllEqualKeepsTheFirst",
         {app("org.a", "First", 5), app("org.a", "Second", 5)}, 5},
    };
    for (const auto& c : cases) {
        const auto winners = ApplicationSelectionReconciler::deduplicatedApplications(c.discovered);
        ASSERT_EQ(winners.size(), 1U) << c.name;
        EXPECT_EQ(winners[0].processIdentifier, c.winner) << c.name;
    }
    // Both tied entries have process 5, so the table above cannot tell which one was kept; the
    // name can.
    const std::vector<TrackedApplication> tie{app("org.a", "First", 5), app("org.a", "Second", 5)};
    EXPECT_EQ(ApplicationSelectionReconciler::deduplicatedApplications(tie)[0].name, "First");
}

// The daemon is running, but it is flagged as background-only. Unsaved, it gets no row. Saved, it
// keeps process 9 rather than taking the discovered 10, and is shown as stopped with 0 windows.
TEST(ApplicationSelectionReconciler, BackgroundOnlyApplicationsAppearOnlyAsSavedRows) {
    const std::vector<TrackedApplication> discovered{
        app("org.daemon", "Daemon", 10, 0, false, true, true)};
    EXPECT_TRUE(ApplicationSelectionReconciler::reconcile({}, discovered).empty());
    const std::vector<PersistedApplicationSelection> saved{
        row("org.daemon", "Daemon", 9, true, true, 1)};
    EXPECT_EQ(ApplicationSelectionReconciler::reconcile(saved, discovered),
              (std::vector<PersistedApplicationSelection>{
                  row("org.daemon", "Daemon", 9, true, false, 0)}));
}

// The order depends on the user's locale; pin one so the expectation holds on any machine.
class ApplicationRowOrder : public testing::Test {
protected:
    void SetUp() override { Collator::overrideCurrentLocale("en_US"); }
    // Clearing the override keeps later tests in the same process from inheriting en_US.
    void TearDown() override { Collator::overrideCurrentLocale(std::nullopt); }
};

// "Alpha" and "alpha" tie when case is ignored, so the id puts org.a before org.b despite the
// discovery order. Digits compare one by one, which places "Build 10" before "Build 9". "Émail"
// sorts as an E; a plain byte comparison would put it after "zed".
TEST_F(ApplicationRowOrder, ByLocalizedNameIgnoringCaseThenByID) {
    const std::vector<TrackedApplication> discovered{
        app("org.zed", "zed", 1),       app(std::nullopt, "Émail", 2),
        app("org.b", "alpha", 3),       app("org.a", "Alpha", 4),
        app(std::nullopt, "Build 10", 5), app(std::nullopt, "Build 9", 6),
        app("com.x", "Beta", 7),
    };
    EXPECT_EQ(ids(ApplicationSelectionReconciler::reconcile({}, discovered)),
              (std::vector<std::string>{"bundle:org.a", "bundle:org.b", "bundle:com.x",
                                        "name:build 10", "name:build 9", "name:émail",
                                        "bundle:org.zed"}));
}

}  // namespace
}  // namespace zentavo::core
