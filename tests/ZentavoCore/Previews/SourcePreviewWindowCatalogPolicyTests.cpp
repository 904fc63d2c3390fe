/*
 * Checks the rules that turn the system's list of windows and applications into the preview
 * catalog, without a display. Hand-built windows go through the filter, the title check, the
 * descriptor and its sort order; further tests cover the choice of one window to stand for an
 * application and the lookup of running instances for a saved selection. The front-to-back
 * positions link two of these steps: they are computed from a list of window numbers and then
 * decide which window represents the application.
 */
#include "ZentavoCore/Previews/SourcePreviewRepresentativeWindowPolicy.h"
#include "ZentavoCore/Previews/SourcePreviewWindowCatalogPolicy.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zentavo::core {

namespace source_preview_window_catalog_policy_tests {
namespace {

// The default owner of the windows built below, so the catalog test asks for the windows of
// process 100.
const ShareableApplication editor{"Editor", "com.example.editor", 100};

// The defaults describe an ordinary window: layer 0, on screen, not active, owned by the editor. A
// test spells out only the property it is about.
ShareableWindow window(std::uint32_t id, std::string title, Rect frame, std::int64_t layer = 0, bool onScreen = true,
                       bool active = false, const ShareableApplication& owner = editor) {
    return ShareableWindow{id, frame, layer, onScreen, active, owner, std::move(title)};
}

// Keeps the order of the input, so comparing the result checks order as well as membership.
std::vector<std::uint32_t> ids(const std::vector<ShareableWindow>& windows) {
    std::vector<std::uint32_t> result;
    for (const auto& w : windows) result.push_back(w.windowID);
    return result;
}

TEST(SourcePreviewWindowCatalogPolicyTest, CatalogKeepsUsableNormalWindowsOfTheProcess) {
    const ShareableApplication other{"Other", "com.example.other", 200};
    ShareableContent content;
    // Windows 1 to 4 show that a title excuses a small size, while an untitled window needs at
    // least 120 x 80: 119 x 200 and 200 x 79 both fail, and 120 x 80 passes. Window 6 has a title
    // but is only 1 wide, so a title does not excuse that. Window 7 is off screen and still kept.
    // The title of window 9 is a lone zero-width space, which counts as untitled, and 50 x 50 is
    // then too small.
    content.windows = {
        window(1, "Tiny but titled", Rect(0, 0, 10, 10)),
        window(2, "", Rect(0, 0, 119, 200)),
        window(3, "", Rect(0, 0, 200, 79)),
        window(4, "", Rect(0, 0, 120, 80)),
        window(5, "Panel", Rect(0, 0, 400, 400), 3),
        window(6, "Sliver", Rect(0, 0, 1, 500)),
        window(7, "Minimized", Rect(0, 0, 400, 300), 0, false),
        window(8, "Someone else's", Rect(0, 0, 400, 300), 0, true, false, other),
        window(9, "\u200B", Rect(0, 0, 50, 50)),
    };
    // Built directly because the helper sets an owner on each window. A window without one cannot
    // be matched to the process and is left out.
    content.windows.push_back(ShareableWindow{10, Rect(0, 0, 400, 300), 0, true, false, std::nullopt, "No owner"});
    EXPECT_EQ(ids(SourcePreviewWindowCatalogPolicy::catalogWindows(editor, content)), (std::vector<std::uint32_t>{1, 4, 7}));
}

TEST(SourcePreviewWindowCatalogPolicyTest, VisibleTitlesNeedOneVisibleScalar) {
    struct Case {
        std::optional<std::string_view> title;
        bool visible;
    };
    const Case cases[] = {
        {std::nullopt, false},        {"", false},           {" \t", false},        {"\u200B", false},
        {"\uFEFF\u2060", false},      {"\u200Ba", true},     {"\u2028\u00A0", false}, {"\x01", false},
        {" Report ", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SourcePreviewWindowCatalogPolicy::hasUserVisibleTitle(c.title), c.visible) << (c.title ? *c.title : "absent");
    }
}

TEST(SourcePreviewWindowCatalogPolicyTest, DescriptorNamesTheRequestedIdentity) {
    const ApplicationIdentity requested("com.example.editor", "Editor Fallback");
    // The name is blank, so the descriptor must take "Editor Fallback" from the requested
    // identity. The bundle identifier differs from the requested one only in letter case and
    // surrounding blanks, and the descriptor carries the requested spelling.
    const ShareableApplication blankName{"  ", "  COM.Example.Editor ", 100};
    const auto descriptor =
        SourcePreviewWindowCatalogPolicy::windowDescriptor(window(7, "\n Draft \n", Rect(1, 2, 300, 200), 0, false, true, blankName),
                                                           blankName, requested);
    EXPECT_EQ(descriptor.id(), "bundle:com.example.editor|pid:100|window:7");
    EXPECT_EQ(descriptor.title, "Draft");
    EXPECT_EQ(descriptor.applicationName, "Editor Fallback");
    EXPECT_EQ(descriptor.bundleIdentifier, "com.example.editor");
    EXPECT_TRUE(descriptor.isActive);
    EXPECT_FALSE(descriptor.isOnScreen);
    EXPECT_EQ(descriptor.frame, Rect(1, 2, 300, 200));

    const ShareableApplication noBundle{"Notes", "", 5};
    // A title with nothing visible in it is passed on as it is and not replaced by a name.
    EXPECT_EQ(SourcePreviewWindowCatalogPolicy::windowDescriptor(window(1, "\u200B", Rect(0, 0, 200, 200), 0, true, false, noBundle),
                                                                 noBundle, ApplicationIdentity(std::nullopt, "Notes"))
                  .title,
              "\u200B");
}

TEST(SourcePreviewWindowCatalogPolicyTest, DescriptorsSortByNameActivityTitleProcessAndWindow) {
    const auto make = [](std::string name, bool active, std::string title, std::int32_t pid, std::uint32_t windowID) {
        return SourcePreviewWindowDescriptor(SelectedWindowReference{ApplicationIdentity(std::nullopt, name), pid, windowID}, title,
                                             name, std::nullopt, {}, active, true);
    };
    // The names differ in letter case and so do the titles, so a plain byte comparison would give
    // another order. The three inactive editor windows tie on name and title: process 3 comes
    // before 9, and within process 3 window 1 comes before 2. The active one leads them although
    // its title is "z".
    std::vector<SourcePreviewWindowDescriptor> windows = {
        make("zeta", false, "A", 1, 1),   make("Editor", false, "b", 9, 4), make("editor", false, "B", 3, 2),
        make("EDITOR", true, "z", 8, 1),  make("editor", false, "B", 3, 1), make("Alpha", false, "x", 1, 1),
    };
    std::stable_sort(windows.begin(), windows.end(), SourcePreviewWindowCatalogPolicy::windowDescriptorOrder);
    std::vector<std::string> order;
    for (const auto& w : windows) order.push_back(w.applicationName + "/" + w.title + "/" + std::to_string(w.reference.windowID));
    EXPECT_EQ(order, (std::vector<std::string>{"Alpha/x/1", "EDITOR/z/1", "editor/B/1", "editor/B/2", "Editor/b/4", "zeta/A/1"}));
    // An element must not sort before itself; std::stable_sort requires a strict weak ordering,
    // and a comparison that breaks this makes the sort undefined.
    EXPECT_FALSE(SourcePreviewWindowCatalogPolicy::windowDescriptorOrder(windows[0], windows[0]));
}

TEST(SourcePreviewWindowCatalogPolicyTest, FrontToBackPositionsCountEveryEntryAndKeepTheFirst) {
    // The second 30 uses up position 2 without replacing the first entry, so 20 lands at 3.
    const auto order = SourcePreviewWindowCatalogPolicy::frontToBackOrder({30, 10, 30, 20});
    EXPECT_EQ(order, (FrontToBackOrder{{30, 0}, {10, 1}, {20, 3}}));
}

TEST(SourcePreviewRepresentativeWindowPolicyTest, PrefersLayerActivityFrontAreaThenId) {
    // The index is the place in the front-to-back order, where 0 is frontmost; nullopt stands for
    // a window outside that order.
    const auto candidate = [](std::uint32_t id, double w, double h, std::optional<std::int64_t> index, bool active = false,
                              std::int64_t layer = 0, bool onScreen = true) {
        return SourcePreviewWindowCandidate{id, Rect(0, 0, w, h), layer, onScreen, active, index};
    };
    struct Case {
        const char* name;
        std::vector<SourcePreviewWindowCandidate> candidates;
        std::optional<std::uint32_t> preferred;
    };
    // Each row sets a stronger rule against weaker ones. In "active first" the active window is
    // smaller and at position 9, yet beats position 0; in "normal layer first" a window on layer 3
    // loses although it is active, larger and in front. Being off screen or only 1 wide or high
    // rules a window out altogether, so the result can be empty.
    const Case cases[] = {
        {"nearer the front wins over larger", {candidate(1, 800, 600, 5), candidate(2, 100, 100, 2)}, 2},
        {"outside the order the larger wins", {candidate(1, 100, 100, std::nullopt), candidate(2, 800, 600, std::nullopt)}, 2},
        {"same size, lower id", {candidate(7, 100, 100, std::nullopt), candidate(3, 100, 100, std::nullopt)}, 3},
        {"active first", {candidate(1, 800, 600, 0), candidate(2, 100, 100, 9, true)}, 2},
        {"normal layer first", {candidate(1, 800, 600, 0, true, 3), candidate(2, 100, 100, 9)}, 2},
        {"an off-screen window never", {candidate(1, 800, 600, 0, true, 0, false)}, std::nullopt},
        {"unusable sizes never", {candidate(1, 1, 600, 0), candidate(2, 600, 1, 0)}, std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto preferred = SourcePreviewRepresentativeWindowPolicy::preferred(c.candidates);
        EXPECT_EQ(preferred ? std::optional(preferred->windowID) : std::nullopt, c.preferred) << c.name;
    }
}

TEST(SourcePreviewWindowCatalogPolicyTest, RepresentativeWindowUsesTheFrontToBackOrder) {
    const std::vector<ShareableWindow> windows = {window(1, "Big", Rect(0, 0, 800, 600)), window(2, "Small", Rect(0, 0, 200, 100))};
    EXPECT_EQ(SourcePreviewWindowCatalogPolicy::representativeWindow(windows, {{2, 0}, {1, 1}})->windowID, 2U);
    // With no order known, area decides: 800 x 600 beats 200 x 100.
    EXPECT_EQ(SourcePreviewWindowCatalogPolicy::representativeWindow(windows, {})->windowID, 1U);
}

TEST(SourcePreviewWindowCatalogPolicyTest, ResolvesInstancesByBundleOrNameLastKnownFirst) {
    ShareableContent content;
    content.applications = {
        {"Editor", "com.example.editor", 900}, {"Editor", "COM.example.Editor ", 812}, {"Editor", "com.example.editor", 640},
        {" editor ", "", 77},                  {"Zentavo", "com.zentavo.recorder", 55},
    };
    // The process number 4242 differs from the 55 listed above, so the recorder has to be
    // recognised by its bundle identifier.
    const ApplicationProcessIdentity recorder{std::string("com.zentavo.recorder"), 4242};
    const auto pids = [&](const PersistedApplicationSelection& selection) {
        std::vector<std::int32_t> result;
        for (const auto& a : SourcePreviewWindowCatalogPolicy::resolveApplications(selection, content, recorder)) result.push_back(a.processID);
        return result;
    };
    const ApplicationIdentity byBundle("com.example.editor", "Editor");
    // The last known process 812 moves to the front and the others follow in rising order.
    EXPECT_EQ(pids(PersistedApplicationSelection(byBundle, "Editor", 812, true, true, 0)), (std::vector<std::int32_t>{812, 640, 900}));
    EXPECT_EQ(pids(PersistedApplicationSelection(byBundle, "Editor", std::nullopt, true, true, 0)),
              (std::vector<std::int32_t>{640, 812, 900}));
    // Process 1 is not among the instances, so the hint is ignored and the rising order stands.
    EXPECT_EQ(pids(PersistedApplicationSelection(byBundle, "Editor", 1, true, true, 0)), (std::vector<std::int32_t>{640, 812, 900}));
    // A name-only selection matches by name, letter case and blanks aside.
    EXPECT_EQ(pids(PersistedApplicationSelection(ApplicationIdentity(std::nullopt, "EDITOR"), "Editor", std::nullopt, true, true, 0)),
              (std::vector<std::int32_t>{77, 640, 812, 900}));
    // A bundle selection never matches by name.
    EXPECT_TRUE(pids(PersistedApplicationSelection(ApplicationIdentity("com.example.missing", "Editor"), "Editor", std::nullopt, true,
                                                   true, 0))
                    .empty());
    // The recorder is never an instance.
    EXPECT_TRUE(pids(PersistedApplicationSelection(ApplicationIdentity("com.zentavo.recorder", "Zentavo"), "Zentavo", std::nullopt,
                                                   true, true, 0))
                    .empty());
}

}  // namespace
}  // namespace source_preview_window_catalog_policy_tests

}  // namespace zentavo::core
