/*
 * Checks the window picker's list: which windows are offered, how they are titled, searched,
 * grouped and sorted. A catalog, the current selection, its validity, its last description and a
 * search text go in together, and groups of items come out. Most tests flatten these groups into
 * one line of text each, so order and availability are compared at once. The text search beneath
 * the picker has its own test at the end.
 */
#include "Foundation/Text/Collator.h"
#include "Foundation/Text/TextSearch.h"
#include "ZentavoApp/Settings/WindowPicker.h"

#include <gtest/gtest.h>

namespace zentavo::app {
namespace {

using core::ApplicationIdentity;
using core::SelectedWindowReference;
using core::SourcePreviewWindowDescriptor;

const ApplicationIdentity editorApp("com.example.editor", "Editor");
const ApplicationIdentity notesApp("com.example.notes", "Notes");

// The application's fallback name is used as the window's application name, and the window is
// never active. Windows share process 7 unless a test needs several instances.
SourcePreviewWindowDescriptor window(const ApplicationIdentity& app, std::uint32_t id, std::string title, bool onScreen = true,
                                     std::int32_t pid = 7) {
    return SourcePreviewWindowDescriptor(SelectedWindowReference{app, pid, id}, title, app.nameFallback, app.bundleIdentifier,
                                         core::Rect(0, 0, 400, 300), false, onScreen);
}

// Sorting depends on the locale, so each test runs under en_US whatever the machine uses. The
// override is set through a static call and would outlive the fixture, hence the reset in
// TearDown.
class WindowPickerTest : public ::testing::Test {
protected:
    void SetUp() override { Collator::overrideCurrentLocale("en_US"); }
    void TearDown() override { Collator::overrideCurrentLocale(std::nullopt); }

    // "<group heading>: <title>[ (unavailable)], …" per group.
    static std::vector<std::string> listing(const std::vector<SourcePreviewWindowDescriptor>& catalog,
                                            const std::optional<SelectedWindowReference>& selected, bool invalidated,
                                            const std::optional<SourcePreviewWindowDescriptor>& presentation, std::string_view search) {
        std::vector<std::string> lines;
        // Search is a view, so its text must live until the call returns; the groups are read only
        // inside this loop.
        for (const auto& group : windowGroups({catalog, selected, invalidated, presentation, search})) {
            std::string line = group.applicationName + ":";
            for (const auto& item : group.items) line += " " + windowTitle(item.descriptor) + (item.isAvailable ? "" : " (unavailable)");
            lines.push_back(line);
        }
        return lines;
    }
};

// Spaces and line breaks are trimmed first, so a title of one space counts as empty and gets the
// fallback.
TEST_F(WindowPickerTest, TitlesFallBackToUntitledApplicationWindow) {
    EXPECT_EQ(windowTitle(window(notesApp, 1, "  Plan \n")), "Plan");
    EXPECT_EQ(windowTitle(window(notesApp, 1, " ")), "Untitled Notes Window");
}

TEST_F(WindowPickerTest, OffersOnScreenWindowsAndKeepsTheSelectionVisible) {
    const auto offScreen = window(editorApp, 3, "Hidden", false);
    // Window b comes before A here, while the expected lines have A first: sorting ignores both
    // catalog order and case.
    const std::vector<SourcePreviewWindowDescriptor> catalog = {window(editorApp, 1, "b"), window(editorApp, 2, "A"), offScreen,
                                                                window(notesApp, 4, "")};
    // Not in the catalog, so the picker can only show it from the description passed along with
    // the selection.
    const auto missing = window(editorApp, 9, "Gone");
    struct Case {
        const char* name;
        std::optional<SelectedWindowReference> selected;
        bool invalidated;
        std::optional<SourcePreviewWindowDescriptor> presentation;
        std::vector<std::string> expected;
    };
    // An off-screen window is normally hidden, but the selected one stays listed so the user can
    // see the choice. Invalidating it changes its mark, not its number of entries. Without a
    // description a missing selection cannot be drawn, so it is left out.
    const Case cases[] = {
        {"no selection: on-screen windows only", std::nullopt, false, std::nullopt,
         {"Editor: A b", "Notes: Untitled Notes Window"}},
        {"an off-screen selection from the catalog, available", offScreen.reference, false, offScreen,
         {"Editor: A b Hidden", "Notes: Untitled Notes Window"}},
        {"a selection missing from the catalog, from its description", missing.reference, false, missing,
         {"Editor: A b Gone (unavailable)", "Notes: Untitled Notes Window"}},
        {"an invalidated selection never twice", offScreen.reference, true, offScreen,
         {"Editor: A b Hidden (unavailable)", "Notes: Untitled Notes Window"}},
        {"no description, nothing added", missing.reference, true, std::nullopt, {"Editor: A b", "Notes: Untitled Notes Window"}},
    };
    for (const auto& c : cases) EXPECT_EQ(listing(catalog, c.selected, c.invalidated, c.presentation, ""), c.expected) << c.name;
    // With no windows there are no groups, not groups without items.
    EXPECT_TRUE(listing({}, std::nullopt, false, std::nullopt, "").empty());
}

TEST_F(WindowPickerTest, SearchMatchesTitleNameOrBundleIdentifier) {
    const auto missing = window(editorApp, 9, "Gone");
    const std::vector<SourcePreviewWindowDescriptor> catalog = {window(editorApp, 1, "Straße"), window(notesApp, 4, "")};
    struct Case {
        std::string_view search;
        std::vector<std::string> expected;
    };
    // Blank search text filters nothing, and outer spaces are ignored. The fallback title is not
    // searched, so "untitled" finds nothing. The kept selection is filtered like the others:
    // "STRASSE" matches Straße and drops Gone.
    const Case cases[] = {
        {"   ", {"Editor: Gone (unavailable) Straße", "Notes: Untitled Notes Window"}},
        {"example.NOTES", {"Notes: Untitled Notes Window"}},
        {"untitled", {}},
        {"STRASSE", {"Editor: Straße"}},
        {" edit ", {"Editor: Gone (unavailable) Straße"}},
    };
    for (const auto& c : cases) EXPECT_EQ(listing(catalog, missing.reference, false, missing, c.search), c.expected) << c.search;
}

TEST_F(WindowPickerTest, OrdersByNameTitleAndIdAndGroupsByIdentity) {
    // Same name as the other Notes but another bundle identifier, so it must get its own group
    // under an equal heading.
    const ApplicationIdentity otherNotes("org.other.notes", "Notes");
    const std::vector<SourcePreviewWindowDescriptor> catalog = {
        window(editorApp, 99, "Same"), window(editorApp, 100, "Same"), window(notesApp, 5, "x", true, 1),
        window(notesApp, 6, "y", true, 2),  // a second running instance joins the same group
        window(otherNotes, 7, "z"),
    };
    const auto groups = windowGroups({catalog, std::nullopt, false, std::nullopt, ""});
    // Stops the test here if the count is wrong, because the checks below index into the groups.
    ASSERT_EQ(groups.size(), 3U);
    EXPECT_EQ(groups[0].items[0].descriptor.reference.windowID, 100U);  // "…window:100" < "…window:99" as text
    EXPECT_EQ(groups[0].items[1].descriptor.reference.windowID, 99U);
    EXPECT_EQ(groups[1].applicationID, "bundle:com.example.notes");
    // Processes 1 and 2 share one application identity, and the process ID plays no part in
    // grouping.
    EXPECT_EQ(groups[1].items.size(), 2U);
    EXPECT_EQ(groups[2].applicationID, "bundle:org.other.notes");
    EXPECT_EQ(groups[2].applicationName, "Notes");
}

// Case folding may change the length, as ß matches SS. A composed É matches e followed by a
// combining accent, but a plain e does not match é. An empty search text is found in other text,
// while empty text contains no letter.
TEST(TextSearchTest, FoldsCaseAndComposition) {
    EXPECT_TRUE(localizedCaseInsensitiveContains("Straße", "STRASSE"));
    EXPECT_TRUE(localizedCaseInsensitiveContains("CAFÉ menu", "cafe\u0301"));
    EXPECT_FALSE(localizedCaseInsensitiveContains("Cafe", "café"));
    EXPECT_TRUE(localizedCaseInsensitiveContains("anything", ""));
    EXPECT_FALSE(localizedCaseInsensitiveContains("", "a"));
}

}  // namespace
}  // namespace zentavo::app
