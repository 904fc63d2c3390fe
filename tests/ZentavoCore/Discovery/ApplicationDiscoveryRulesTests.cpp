/*
 * Checks application discovery on hand-built content lists: which display a window belongs to,
 * which applications are offered for capture, and which process and windows a snapshot picks. The
 * small builders below fill the lists, a map from process number to activation policy goes with
 * them, and the rules are called directly, so the results depend on these values and not on what
 * runs on the machine. The locale override in the helper test is the one piece of state that
 * outlasts a call, and that test clears it again.
 */
#include "Foundation/Text/Collator.h"
#include "ZentavoCore/Discovery/ApplicationDiscoveryRules.h"

#include <gtest/gtest.h>

using namespace zentavo::core;
using Policy = ApplicationActivationPolicySnapshot;

namespace {

// The recorder's entries in the tests carry the bundle "zentavo", not this one, so it is process
// number 100 that ties them to this identity.
const ApplicationProcessIdentity kRecorder{std::string("com.zentavo.recorder"), 100};

ShareableApplication app(std::int32_t pid, std::string name, std::string bundle = {}) {
    return {std::move(name), std::move(bundle), pid};
}

// The defaults describe an ordinary visible window; tests pass the last two arguments just where
// being off screen or the layer matters.
ShareableWindow window(std::uint32_t id, const ShareableApplication& owner, Rect frame, bool onScreen = true,
                       std::int64_t layer = 0) {
    ShareableWindow w;
    w.windowID = id;
    w.frame = frame;
    w.windowLayer = layer;
    w.isOnScreen = onScreen;
    w.owningApplication = owner;
    return w;
}

std::vector<std::string> names(const std::vector<TrackedApplication>& applications) {
    std::vector<std::string> result;
    for (const auto& a : applications) result.push_back(a.name);
    return result;
}

TEST(CaptureWindowDisplayResolver, PicksTheDisplayAWindowLiesOn) {
    // Displays 5 and 3 lie side by side and 9 runs below both. They are listed out of ID order, so
    // an expected 3 for the smallest ID cannot come from taking the first entry.
    const std::vector<CaptureWindowDisplayResolver::DisplayFrame> displays = {
        {5, Rect(0, 0, 100, 100)}, {3, Rect(100, 0, 100, 100)}, {9, Rect(0, 100, 200, 100)}};
    struct Case {
        const char* what;
        std::optional<Rect> window;
        std::optional<std::uint32_t> pointer, main, expected;
    };
    // The first window spans x 60 to 120: 40 by 20 points on display 5 against 20 by 20 on display
    // 3. The second puts 50 by 20 on each, and its centre x of 100 counts as display 3, whose left
    // edge it is. The third overlaps both by 10 by 10, but its centre lies at y -5, above every
    // display. The last has no width, hence no overlap, and neither 77 nor 78 is in the list.
    const Case cases[] = {
        {"larger overlap wins", Rect(60, 10, 60, 20), {}, {}, 5},
        {"tie: the display holding the centre", Rect(50, 10, 100, 20), {}, {}, 3},
        {"tie without centre: smallest ID", Rect(90, -20, 20, 30), {}, {}, 3},
        {"outside: the pointer's display", Rect(500, 500, 10, 10), 9, 5, 9},
        {"no frame: the main display", std::nullopt, 77, 5, 5},
        {"unknown IDs: the smallest", Rect(0, 0, 0, 10), 77, 78, 3},
    };
    const CaptureWindowDisplayResolver resolver;
    for (const auto& c : cases) {
        EXPECT_EQ(resolver.activeDisplayID(c.window, displays, c.pointer, c.main), c.expected) << c.what;
    }
    // Without displays there is no answer, even though a window, a pointer display and a main
    // display are all given.
    EXPECT_EQ(resolver.activeDisplayID(Rect(0, 0, 10, 10), {}, 1, 1), std::nullopt);
}

TEST(ApplicationDiscoveryRules, HelpersAndSystemComponentsAreRecognized) {
    // Names compare case-insensitively in the user's language; pin one so the case holds under
    // any test environment.
    zentavo::Collator::overrideCurrentLocale("en_US");
    struct Case {
        std::optional<std::string> name, bundle;
        bool helper, background;
    };
    // "Helper" has to stand as a word of its own: other words may follow it, but "Helpers" does
    // not match. In a bundle identifier it may be the last component or one in the middle. "window
    // server" shows that a name is enough for a background component, without a bundle and in
    // lower case.
    const Case cases[] = {
        {"Browser Helper", {}, true, false},
        {"Browser HELPER (Renderer) 2", {}, true, false},
        {"Helpers Club", {}, false, false},
        {"Tool", "org.example.tool.helper", true, false},
        {"Tool", "org.example.helper.agent", true, false},
        {"Dock", "com.apple.dock", false, true},
        {"window server", {}, false, true},
        {"Editor", "org.example.editor", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ApplicationDiscoveryRules::isHelper(c.name, c.bundle), c.helper) << c.name.value_or("");
        EXPECT_EQ(ApplicationDiscoveryRules::isBackgroundOnly(c.name, c.bundle), c.background) << c.name.value_or("");
    }
    // The override is static and would carry over into later tests. The checks above are EXPECTs,
    // which go on after a failure; an ASSERT would return before this line.
    zentavo::Collator::overrideCurrentLocale(std::nullopt);
}

TEST(ApplicationDiscoveryRules, DiscoversCapturableApplicationsOncePerIdentity) {
    // Editor and its twin differ in surrounding spaces and in the case of the bundle, and still
    // have to merge into one entry with the trimmed name.
    const auto editor = app(10, "  Editor ", "Org.Example.Editor");
    const auto editorTwin = app(11, "Editor", "org.example.editor");
    const auto tray = app(12, "Tray", "tray");
    const auto quiet = app(13, "Quiet", "quiet");
    const auto helper = app(14, "Editor Helper", "helper");
    const auto dock = app(15, "Dock", "com.apple.dock");
    const auto stranger = app(16, "Stranger", "stranger");
    const auto recorder = app(100, "Zentavo", "zentavo");
    const auto unnamed = app(17, "", "");
    ShareableContent content;
    content.applications = {editor, editorTwin, tray, quiet, helper, dock, stranger, recorder, unnamed};
    content.windows = {window(1, editor, Rect(0, 0, 100, 100)), window(2, tray, Rect(0, 0, 1, 100)),
                       window(3, helper, Rect(0, 0, 50, 50)), window(4, recorder, Rect(0, 0, 50, 50)),
                       window(5, unnamed, Rect(0, 0, 50, 50)), window(6, stranger, Rect(0, 0, 50, 50))};
    const ApplicationDiscoveryRules::Policies policies = {{10, Policy::regular},   {11, Policy::regular},
                                                          {12, Policy::accessory}, {13, Policy::regular},
                                                          {14, Policy::regular},   {15, Policy::regular},
                                                          {100, Policy::regular},  {17, Policy::regular}};

    // With the last argument false an application needs a visible window, so Quiet, which has
    // none, is missing. The entry with an empty name and bundle is kept under a substitute name.
    const auto withWindows = ApplicationDiscoveryRules::discoverApplications(content, policies, kRecorder, false);
    EXPECT_EQ(names(withWindows), (std::vector<std::string>{"Editor", "Unknown Application"}));
    // Stops the test here if the list is empty, since indexing an empty vector below would be
    // undefined.
    ASSERT_FALSE(withWindows.empty());
    EXPECT_EQ(withWindows[0].identity.id(), "bundle:org.example.editor");
    EXPECT_EQ(withWindows[0].visibleWindowCount, 1);
    EXPECT_TRUE(withWindows[0].isRunning);

    // A 1-point-wide window is not visible, so the accessory tray stays out either way; a
    // regular application without windows joins, the unlisted stranger never does.
    const auto all = ApplicationDiscoveryRules::discoverApplications(content, policies, kRecorder, true);
    EXPECT_EQ(names(all), (std::vector<std::string>{"Editor", "Quiet", "Unknown Application"}));
}

TEST(ApplicationDiscoveryRules, CaptureSnapshotChoosesTheProcessAndOrdersItsWindows) {
    const auto first = app(20, "Viewer", "viewer");
    const auto second = app(21, "Viewer", "viewer");
    ShareableContent content;
    content.applications = {first, second};
    content.displays = {{1, Rect(0, 0, 1000, 1000)}, {2, Rect(1000, 0, 1000, 1000)}};
    // Process 20 has one visible window and process 21 has three, so the count decides between two
    // processes that share one identity.
    content.windows = {window(30, first, Rect(10, 10, 100, 100)),
                       window(31, second, Rect(1100, 10, 100, 100)),
                       window(32, second, Rect(1200, 10, 100, 100), true, -1),
                       window(33, second, Rect(0, 0, 100, 100), false),  // minimized: counts, not visible
                       window(34, second, Rect(1300, 10, 100, 100), true, 5)};
    const ApplicationDiscoveryRules::Policies policies = {{20, Policy::regular}, {21, Policy::regular}};
    const ApplicationIdentity identity(std::string_view("viewer"), "Viewer");

    // More windows win; unlisted windows go last, by layer then number.
    auto snapshot = ApplicationDiscoveryRules::captureSnapshot(content, policies, {34, 31}, identity, std::nullopt, 1, 1);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->application.processIdentifier, 21);
    std::vector<std::uint32_t> order;
    for (const auto& w : snapshot->visibleWindows) order.push_back(w.id);
    // 34 and 31 follow the order of the list passed in, not their numbers. 32 is not in that list
    // and comes last, and 33 is off screen and left out.
    EXPECT_EQ(order, (std::vector<std::uint32_t>{34, 31, 32}));
    EXPECT_EQ(snapshot->frontmostWindowID, 34u);
    // The frontmost window starts at x 1300, inside display 2, which covers 1000 to 2000. Its
    // position outranks the pointer and main display, both given as 1.
    EXPECT_EQ(snapshot->activeDisplayID, 2u);
    EXPECT_EQ(snapshot->application.visibleWindowCount, 3);

    // A preferred process wins over window counts.
    snapshot = ApplicationDiscoveryRules::captureSnapshot(content, policies, {}, identity, 20, std::nullopt, std::nullopt);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->application.processIdentifier, 20);
    // No pointer or main display was passed, so this can come from window 30 at (10, 10) alone.
    EXPECT_EQ(snapshot->activeDisplayID, 1u);

    // No matching or eligible application: nothing.
    EXPECT_FALSE(ApplicationDiscoveryRules::captureSnapshot(content, {}, {}, identity, std::nullopt, 1, 1));
    EXPECT_FALSE(ApplicationDiscoveryRules::captureSnapshot(content, policies, {}, ApplicationIdentity(std::nullopt, "Other"),
                                                            std::nullopt, 1, 1));
}

TEST(ApplicationDiscoveryRules, SelectedWindowIsFoundEvenWhenMinimizedButNeverTheRecorders) {
    const auto owner = app(40, "Notes", "notes");
    const auto recorder = app(100, "Zentavo", "zentavo");
    ShareableContent content;
    content.applications = {owner, recorder};
    content.displays = {{1, Rect(0, 0, 1000, 1000)}};
    content.windows = {window(50, owner, Rect(10, 10, 100, 100), false), window(51, recorder, Rect(10, 10, 100, 100))};
    const ApplicationIdentity notes(std::string_view("notes"), "Notes");

    const auto snapshot = ApplicationDiscoveryRules::captureWindowSnapshot(content, kRecorder, {notes, 40, 50}, std::nullopt, 1);
    ASSERT_TRUE(snapshot);
    // The window is returned although it is off screen, and its frame still decides the display.
    // The application's count of visible windows stays 0.
    EXPECT_FALSE(snapshot->window.isOnScreen);
    EXPECT_EQ(snapshot->activeDisplayID, 1u);
    EXPECT_EQ(snapshot->application.visibleWindowCount, 0);

    struct Case {
        const char* what;
        SelectedWindowReference reference;
    };
    // The first three references each change one number of the valid one above. The last agrees
    // with the content in process, window and identity, so what rejects it is that process 100 is
    // the recorder.
    const Case absent[] = {
        {"process exited", {notes, 41, 50}},
        {"non-positive process", {notes, 0, 50}},
        {"another window number", {notes, 40, 99}},
        {"the recorder's own window", {ApplicationIdentity(std::string_view("zentavo"), "Zentavo"), 100, 51}},
    };
    for (const auto& c : absent) {
        // Pointer and main display are both valid here, so a missing display cannot be the reason
        // for an empty result.
        EXPECT_FALSE(ApplicationDiscoveryRules::captureWindowSnapshot(content, kRecorder, c.reference, 1, 1)) << c.what;
    }
}

}  // namespace
