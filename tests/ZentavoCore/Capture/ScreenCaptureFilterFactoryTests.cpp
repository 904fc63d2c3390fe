/*
 * Checks how ScreenCaptureFilterFactory turns a filter recipe, the current shareable content and a
 * display identifier lookup into a platform filter with matching metadata. One fixed content set
 * serves the tests, and the expected process, window and display numbers come from it. Table tests
 * cover the refusals, the application lookup and the result for the non-display targets. The last
 * test covers the filter a dynamic session starts with, which falls back to an empty anchor where
 * an ordinary recipe would fail.
 */
#include "ZentavoCore/Capture/CaptureEngineError.h"
#include "ZentavoCore/Capture/ScreenCaptureFilterFactory.h"

#include <gtest/gtest.h>

#include <map>

namespace screen_capture_filter_factory_tests {

using namespace zentavo;
using namespace zentavo::core;
namespace target = zentavo::core::capture_target;

namespace {

// Takes the bundle first, while the struct starts with the name; both are strings, so swapping
// them would still compile.
ShareableApplication app(std::string bundle, std::string name, std::int32_t pid) {
    return ShareableApplication{std::move(name), std::move(bundle), pid};
}

// Sets just the number and the owner and leaves the other fields at their defaults. Passing
// nullopt makes a window that belongs to no application.
ShareableWindow window(std::uint32_t id, std::optional<ShareableApplication> owner) {
    ShareableWindow result;
    result.windowID = id;
    result.owningApplication = std::move(owner);
    return result;
}

const ShareableApplication recorder = app("com.zentavo.recorder", "Zentavo", 100);
const ShareableApplication vault = app("com.example.vault", "Vault", 200);
const ShareableApplication notes = app("org.notes", "Notes", 300);
const ShareableApplication editor = app("org.editor", "Editor", 400);
// Same bundle and name as the editor above but another process, so the tests can tell a match by
// bundle from a match by process.
const ShareableApplication editorSecond = app("org.editor", "Editor", 401);

const ApplicationIdentity vaultIdentity(std::optional<std::string_view>("com.example.vault"), "Vault");
// Has no bundle and is written in lower case, so it can only match the application "Notes" by
// name, ignoring case.
const ApplicationIdentity notesByName(std::nullopt, "notes");

struct Fixture {
    // The recorder comes first, which the last test relies on when it erases the front element.
    // Windows 40 and 41 belong to process 400 and window 42 to process 401, and window 50 has no
    // owner.
    ShareableContent content{{recorder, vault, notes, editor, editorSecond},
                             {window(10, recorder), window(20, vault), window(40, editor), window(41, editor),
                              window(42, editorSecond), window(50, std::nullopt)},
                             {{1, {}}, {2, {}}, {3, {}}}};
    ApplicationProcessIdentity currentProcess{std::string("com.zentavo.recorder"), 100};
    // Display 3 has an identifier made from its own number, which the factory refuses as unstable.
    // Display 9 is missing here too, and at() would throw for it, so the factory has to notice
    // that the display isn't in the content before it asks for an identifier.
    std::map<std::uint32_t, std::string> identifiers{{1, "uuid-one"}, {2, "uuid-two"}, {3, "cgdisplay:3"}};
    // Captures this, so a copied or moved fixture would still look up identifiers in the original
    // one.
    DisplayIdentifierLookup lookup = [this](std::uint32_t id) { return identifiers.at(id); };

    // Built anew for each call, so a test can change the content between two resolutions.
    ScreenCaptureFilterFactory::Context context() const { return {content, currentProcess, lookup}; }

    ResolvedScreenCaptureFilter resolve(const CaptureFilterRecipe& recipe) const {
        // The 7 is an arbitrary generation that must come back as the first field of the metadata.
        return ScreenCaptureFilterFactory::resolve(recipe, 7, context());
    }
    // The error's message, or "resolved".
    std::string outcome(const CaptureFilterRecipe& recipe) const {
        // Catches only the factory's own error type; anything else, such as out_of_range from the
        // identifier map, would fail the test instead of passing as a message.
        try {
            (void)resolve(recipe);
            return "resolved";
        } catch (const CaptureEngineError& error) {
            return error.message();
        }
    }
};

// The default identity fits display 1 only. A recipe for another display must bring its own, or it
// is refused for the mismatch before the rule under test is reached.
CaptureFilterRecipe recipe(CaptureFilterTarget t, std::optional<DisplayIdentity> identity = DisplayIdentity("uuid-one", 1),
                           bool includeRecorder = false, std::vector<ApplicationIdentity> protectedApplications = {}) {
    CaptureFilterRecipe result;
    result.target = std::move(t);
    result.includeRecorderWindows = includeRecorder;
    result.expectedDisplayIdentity = std::move(identity);
    result.protectedApplications = std::move(protectedApplications);
    return result;
}

CaptureApplicationReference ref(std::optional<std::string> bundle, std::optional<std::int32_t> pid) {
    return CaptureApplicationReference{std::move(bundle), pid};
}

}  // namespace

TEST(ScreenCaptureFilterFactory, DisplayRecipeLeavesOutProtectedApplicationsAndTheRecorder) {
    Fixture f;
    const auto resolved = f.resolve(recipe(target::Display{1}, DisplayIdentity("uuid-one", 1), false, {vaultIdentity, notesByName}));
    // The recorder is left out whole; the protected applications' processes are listed apart, so
    // that each of their windows is judged on its own.
    EXPECT_EQ(resolved.filter, platform::CaptureContentFilter(platform::DisplayExcludingApplications{1, {100}, {}, {200, 300}}));
    // One application was matched by bundle and the other by name, and both end up in the set as
    // processes, 200 and 300.
    EXPECT_EQ(resolved.protectedProcessIdentifiers, (ProcessIdentifierSet{200, 300}));
    EXPECT_EQ(resolved.protectedApplicationIdentities, (ApplicationIdentitySet{vaultIdentity, notesByName}));
    EXPECT_EQ(resolved.metadata, (AppliedCaptureFilter{7, 1, {}, {}, {200, 300}}));

    // With the recorder's windows wanted, process 100 leaves the exclusion list, while the
    // protected process 200 stays listed.
    const auto withRecorder = f.resolve(recipe(target::Display{1}, DisplayIdentity("uuid-one", 1), true, {vaultIdentity}));
    EXPECT_EQ(withRecorder.filter, platform::CaptureContentFilter(platform::DisplayExcludingApplications{1, {}, {}, {200}}));
}

TEST(ScreenCaptureFilterFactory, FailuresNameTheFirstBrokenRule) {
    Fixture f;
    struct Case {
        const char* what;
        CaptureFilterRecipe recipe;
        std::string expected;
    };
    const std::string invalid = "The requested capture filter is invalid.";
    const std::string appGone = "The selected application is no longer available to the screen capture.";
    // Where a row could break several rules, the message shows which is checked first. Of windows
    // 99, 98 and 40, the error names 98, the lowest missing one and not the first given. A
    // reference by bundle "org.notes" and one by process 300 mean the same application, and this
    // is refused instead of being merged into one.
    const Case cases[] = {
        {"missing display", recipe(target::Display{9}, DisplayIdentity("uuid-9", 9)),
         "Display 9 is no longer available to the screen capture."},
        {"identity of another number", recipe(target::Display{2}, DisplayIdentity("uuid-two", 1)), invalid},
        {"no identity", recipe(target::Display{2}, std::nullopt), invalid},
        {"numbered expected identity", recipe(target::Display{1}, DisplayIdentity("cgdisplay:1", 1)),
         "Display 1 has no stable hardware identity; capture was blocked rather than trusting its reusable numeric ID."},
        {"numbered current identity", recipe(target::Display{3}, DisplayIdentity("uuid-three", 3)),
         "Display 3 has no stable hardware identity; capture was blocked rather than trusting its reusable numeric ID."},
        {"other hardware", recipe(target::Display{2}, DisplayIdentity("uuid-one", 2)),
         "Display 2 now identifies different hardware; capture was blocked to preserve the display allowlist."},
        {"same application twice",
         recipe(target::Applications{1, {ref("org.notes", std::nullopt), ref(std::nullopt, 300)}}), appGone},
        {"vanished application", recipe(target::Applications{1, {ref("org.gone", 5)}}), appGone},
        {"no applications", recipe(target::Applications{1, {}}), invalid},
        {"the recorder itself", recipe(target::Applications{1, {ref("com.zentavo.recorder", 100)}}), invalid},
        {"two loose windows", recipe(target::Windows{std::nullopt, {40, 41}}), invalid},
        {"lowest missing window", recipe(target::Windows{1, {99, 98, 40}}), "Window 98 is no longer available to the screen capture."},
        {"owned window asking for the recorder", recipe(target::OwnedWindow{ref("org.editor", 400), 40}, std::nullopt, true),
         invalid},
        {"owned window number 0", recipe(target::OwnedWindow{ref("org.editor", 400), 0}), invalid},
        {"owned window of blank bundle", recipe(target::OwnedWindow{ref("  ", 400), 40}), invalid},
        {"the recorder's own window", recipe(target::OwnedWindow{ref("com.zentavo.recorder", 100), 10}), invalid},
        {"owner restarted", recipe(target::OwnedWindow{ref("org.editor", 999), 40}),
         "Window 40 is no longer available to the screen capture."},
        {"ownerless window", recipe(target::OwnedWindow{ref("org.editor", 400), 50}),
         "Window 50 is no longer available to the screen capture."},
        {"window of another process", recipe(target::ApplicationWindows{1, ref("org.editor", 400), {41, 42}}),
         "Window 41 is no longer available to the screen capture."},
        {"application windows of nobody", recipe(target::ApplicationWindows{1, ref(std::nullopt, std::nullopt), {40}}),
         appGone},
    };
    for (const auto& c : cases) EXPECT_EQ(f.outcome(c.recipe), c.expected) << c.what;
}

TEST(ScreenCaptureFilterFactory, ApplicationReferencesPreferBundleThenRememberedProcess) {
    Fixture f;
    struct Case {
        CaptureApplicationReference reference;
        // Holds the expected process number; no value means that the reference must match nothing.
        std::optional<std::int32_t> resolved;
    };
    const Case cases[] = {
        {ref(" ORG.Editor\n", 401), 401},  // case and blanks ignored, the remembered process first
        {ref("org.editor", 999), 400},     // restarted: the lowest process of the bundle
        {ref("", 300), 300},               // blank bundle: by process
        {ref("   ", std::nullopt), std::nullopt},
        {ref(std::nullopt, std::nullopt), std::nullopt},
    };
    for (const auto& c : cases) {
        // Calls the lookup directly, so a failed match is seen as an empty result instead of the
        // error that resolve would raise.
        const auto found = ScreenCaptureFilterFactory::resolvedApplication(c.reference, f.content);
        EXPECT_EQ(found ? std::optional<std::int32_t>(found->processID) : std::nullopt, c.resolved)
            << c.reference.bundleIdentifier.value_or("-");
    }
}

TEST(ScreenCaptureFilterFactory, EachTargetBecomesItsFilterAndMetadata) {
    Fixture f;
    struct Case {
        CaptureFilterTarget target;
        platform::CaptureContentFilter filter;
        AppliedCaptureFilter metadata;
    };
    // Window numbers are sorted and stripped of duplicates: {41, 40, 41} becomes {40, 41}. This is
    // also why {40, 40} without a display is accepted as a single loose window, while {40, 41} is
    // refused in the failure table. The metadata takes the bundle as the content spells it, so "
    // Org.Editor " is reported as "org.editor".
    const Case cases[] = {
        {target::Applications{1, {ref("org.notes", 300)}}, platform::DisplayIncludingApplications{1, {300}, {}, {"org.notes"}},
         AppliedCaptureFilter{7, 1, {ref("org.notes", 300)}, {}, {}}},
        {target::Windows{std::nullopt, {40, 40}}, platform::DesktopIndependentWindow{40, "org.editor"},
         AppliedCaptureFilter{7, std::nullopt, {}, {40}, {}}},
        {target::Windows{1, {41, 40}}, platform::DisplayIncludingWindows{1, {40, 41}},
         AppliedCaptureFilter{7, 1, {}, {40, 41}, {}}},
        {target::OwnedWindow{ref(" Org.Editor ", 400), 40}, platform::DesktopIndependentWindow{40, "org.editor"},
         AppliedCaptureFilter{7, std::nullopt, {ref("org.editor", 400)}, {40}, {}}},
        {target::ApplicationWindows{1, ref("org.editor", 400), {41, 40, 41}}, platform::DisplayIncludingWindows{1, {40, 41}},
         AppliedCaptureFilter{7, 1, {ref("org.editor", 400)}, {40, 41}, {}}},
    };
    for (const auto& c : cases) {
        const auto resolved = f.resolve(recipe(c.target));
        // Rows have no name here; the printed index is the target's position in the variant, and
        // two rows share the one for windows.
        EXPECT_EQ(resolved.filter, c.filter) << c.target.index();
        EXPECT_EQ(resolved.metadata, c.metadata) << c.target.index();
        EXPECT_TRUE(resolved.protectedProcessIdentifiers.empty());
    }
}

TEST(ScreenCaptureFilterFactory, DynamicSessionsStartOnTheirApplicationsOrTheEmptyAnchor) {
    Fixture f;
    const DisplayIdentity display("uuid-one", 1);
    // The anchor includes only the recorder's process 100 and lists its window 10 as the
    // exception, so the filter is valid but shows nothing.
    const platform::CaptureContentFilter anchor = platform::DisplayIncludingApplications{1, {100}, {10}};

    RecordingSettings windowMode("/tmp");
    windowMode.sourceMode = RecordingSettings::SourceMode::selectedWindow;
    windowMode.selectedWindow = SelectedWindowReference{ApplicationIdentity(std::optional<std::string_view>("org.editor"), "Editor"), 400, 41};
    EXPECT_EQ(ScreenCaptureFilterFactory::resolveInitialDynamicVisualFilter(display, windowMode, f.context()).filter,
              platform::CaptureContentFilter(platform::DesktopIndependentWindow{41, "org.editor"}));
    // Window 77 isn't in the content. An ordinary recipe would fail with a missing window, but a
    // dynamic session may start on the anchor and get its real target later.
    windowMode.selectedWindow->windowID = 77;  // closed meanwhile
    EXPECT_EQ(ScreenCaptureFilterFactory::resolveInitialDynamicVisualFilter(display, windowMode, f.context()).filter, anchor);

    RecordingSettings applicationMode("/tmp");
    applicationMode.sourceMode = RecordingSettings::SourceMode::selectedApplications;
    // The recorder is selected as well, but it must not become a capture target, so only the
    // editor counts.
    applicationMode.applicationSelections = {
        PersistedApplicationSelection(ApplicationIdentity(std::optional<std::string_view>("org.editor"), "Editor"), "Editor",
                                      std::nullopt, true, true, 1),
        PersistedApplicationSelection(ApplicationIdentity(std::optional<std::string_view>("com.zentavo.recorder"), "Zentavo"),
                                      "Zentavo", std::nullopt, true, true, 1)};
    const auto resolved = ScreenCaptureFilterFactory::resolveInitialDynamicVisualFilter(display, applicationMode, f.context());
    // One selected application expands to its two processes, 400 and 401. The bundle list has one
    // entry per process, so "org.editor" appears twice on purpose.
    EXPECT_EQ(resolved.filter, platform::CaptureContentFilter(platform::DisplayIncludingApplications{1, {400, 401}, {}, {"org.editor", "org.editor"}}));
    // The initial filter has generation 0, which leaves 1 for the first transition submitted
    // afterwards.
    EXPECT_EQ(resolved.metadata, (AppliedCaptureFilter{0, 1, {ref("org.editor", 400), ref("org.editor", 401)}, {}, {}}));

    // With the editor deselected, the recorder is the only selected application. It doesn't count,
    // so the result is the same as for an empty selection.
    applicationMode.applicationSelections.front().isSelected = false;
    EXPECT_EQ(ScreenCaptureFilterFactory::resolveInitialDynamicVisualFilter(display, applicationMode, f.context()).filter,
              anchor);

    // Without the recorder in the content there is nothing to anchor on.
    f.content.applications.erase(f.content.applications.begin());
    EXPECT_THROW((void)ScreenCaptureFilterFactory::resolveInitialDynamicVisualFilter(display, applicationMode, f.context()),
                 CaptureEngineError);
}

}  // namespace screen_capture_filter_factory_tests
