/*
 * Checks the value types that carry preview requests and results, with no platform or loop
 * involved. The tests cover how a request narrows its IDs and limits when built, how a window
 * descriptor tidies its text, how an application state bounds its count, and which windows the
 * picker policy offers. Two helpers build the application selections and requests, always without
 * displays, and the tests compare the resulting fields directly.
 */
#include "ZentavoCore/Previews/SourcePreviewApplicationState.h"
#include "ZentavoCore/Previews/SourcePreviewRequest.h"
#include "ZentavoCore/Previews/SourcePreviewWindowDescriptor.h"
#include "ZentavoCore/Previews/SourcePreviewWindowPickerPolicy.h"

#include <gtest/gtest.h>

namespace zentavo::core {

namespace source_preview_contracts_tests {
namespace {

PersistedApplicationSelection application(const std::string& bundle, const std::string& name) {
    return PersistedApplicationSelection(ApplicationIdentity(bundle, name), name, std::nullopt, true, true, 1);
}

// applicationIDs has three meanings: nullopt asks for thumbnails of all listed applications, an
// empty set for none, and a filled set for those that are also listed.
SourcePreviewRequest request(std::vector<PersistedApplicationSelection> applications,
                             std::optional<std::set<std::string>> applicationIDs, std::set<std::string> windowIDs,
                             std::int64_t width = 480, std::int64_t height = 270) {
    return SourcePreviewRequest({}, std::move(applications), applicationIDs, std::move(windowIDs), width, height);
}

TEST(SourcePreviewRequestTest, ThumbnailIdsAreLimitedToListedApplications) {
    const auto a = application("com.example.a", "A");
    const auto b = application("com.example.b", "B");
    EXPECT_EQ(request({a, b}, std::nullopt, {}).applicationImageSelectionIDs,
              (std::set<std::string>{"bundle:com.example.a", "bundle:com.example.b"}));
    EXPECT_TRUE(request({a, b}, std::set<std::string>{}, {}).applicationImageSelectionIDs.empty());
    // "com.example.zzz" is dropped because no listed application has that ID, so a stale ID cannot
    // ask for a picture.
    EXPECT_EQ(request({a, b}, std::set<std::string>{"bundle:com.example.a", "bundle:com.example.zzz"}, {}).applicationImageSelectionIDs,
              (std::set<std::string>{"bundle:com.example.a"}));
}

TEST(SourcePreviewRequestTest, WindowIdsNeedApplicationsAndNeverHoldTheEmptyId) {
    // Without applications the window IDs are discarded, even well-formed ones.
    EXPECT_TRUE(request({}, std::nullopt, {"bundle:x|pid:1|window:2"}).windowImageSelectionIDs.empty());
    // Only the empty ID is removed. "w1" does not look like a real window ID and is kept, so the
    // request does not check the format.
    EXPECT_EQ(request({application("com.example.a", "A")}, std::nullopt, {"", "w1", "w2"}).windowImageSelectionIDs,
              (std::set<std::string>{"w1", "w2"}));
}

TEST(SourcePreviewRequestTest, MaximaBelowOneBecomeOne) {
    struct Case {
        std::int64_t given;
        std::int64_t stored;
    };
    for (const Case c : {Case{0, 1}, Case{-5, 1}, Case{1, 1}, Case{480, 480}}) {
        // Both limits get the same value, so width and height are shown to be bounded alike; -5
        // becomes 1 and 480 stays.
        const auto r = request({}, std::nullopt, {}, c.given, c.given);
        EXPECT_EQ(r.maximumPixelWidth, c.stored) << c.given;
        EXPECT_EQ(r.maximumPixelHeight, c.stored) << c.given;
    }
}

TEST(SourcePreviewRequestTest, EqualityAndHashCoverProtectedApplications) {
    auto a = request({application("com.example.a", "A")}, std::nullopt, {});
    auto b = a;
    EXPECT_EQ(a, b);
    // Equal requests must hash alike. The hashes are not compared after the change below, because
    // unequal requests may still collide.
    EXPECT_EQ(std::hash<SourcePreviewRequest>{}(a), std::hash<SourcePreviewRequest>{}(b));
    b.protectedApplications = {ApplicationIdentity("com.example.secret", "Secret")};
    EXPECT_NE(a, b);
}

TEST(SourcePreviewWindowDescriptorTest, NormalizesTitleNameAndBundleIdentifier) {
    const ApplicationIdentity identity("com.example.editor", "Editor");
    const ApplicationIdentity nameOnly(std::nullopt, "Notes");
    const SelectedWindowReference reference{identity, 10, 20};
    const SelectedWindowReference nameOnlyReference{nameOnly, 10, 20};

    // The title loses its surrounding white space, the blank name gives way to the identity's
    // "Editor", and the bundle identifier is trimmed and lowercased.
    const SourcePreviewWindowDescriptor blanks(reference, "\n Report\t", "   ", std::string("  Com.Example.OTHER "), {}, false, true);
    EXPECT_EQ(blanks.title, "Report");
    EXPECT_EQ(blanks.applicationName, "Editor");
    EXPECT_EQ(blanks.bundleIdentifier, "com.example.other");

    // A blank bundle identifier counts as absent and falls back to the one in the reference.
    EXPECT_EQ(SourcePreviewWindowDescriptor(reference, "", "App", std::string("  "), {}, false, true).bundleIdentifier,
              "com.example.editor");
    // When the reference has none either, the result is nullopt and not an empty string.
    EXPECT_EQ(SourcePreviewWindowDescriptor(nameOnlyReference, "", "App", std::string(" "), {}, false, true).bundleIdentifier,
              std::nullopt);
    EXPECT_EQ(SourcePreviewWindowDescriptor(nameOnlyReference, "", "App", std::nullopt, {}, false, true).bundleIdentifier,
              std::nullopt);
    // The ID comes from the reference, not from the "com.example.other" override, so it stays the
    // same whatever identifier the descriptor was given.
    EXPECT_EQ(blanks.id(), "bundle:com.example.editor|pid:10|window:20");
}

TEST(SourcePreviewWindowDescriptorTest, EqualityComparesEveryField) {
    const SelectedWindowReference reference{ApplicationIdentity("com.example.a", "A"), 1, 2};
    const SourcePreviewWindowDescriptor active(reference, "T", "A", std::nullopt, Rect(0, 0, 10, 10), true, true);
    // Differs from `active` in one flag only, so a comparison that skipped this flag would fail
    // the test.
    const SourcePreviewWindowDescriptor inactive(reference, "T", "A", std::nullopt, Rect(0, 0, 10, 10), false, true);
    EXPECT_NE(active, inactive);
    EXPECT_EQ(active, SourcePreviewWindowDescriptor(reference, "T", "A", std::nullopt, Rect(0, 0, 10, 10), true, true));
}

TEST(SourcePreviewApplicationStateTest, NegativeCountBecomesZero) {
    EXPECT_EQ(SourcePreviewApplicationState(true, -3).visibleWindowCount, 0);
    EXPECT_EQ(SourcePreviewApplicationState(true, 4).visibleWindowCount, 4);
}

TEST(SourcePreviewWindowPickerPolicyTest, OffersOnScreenWindowsAndTheSelectedOneThatCanBeRecordedAlone) {
    const ApplicationIdentity identity("com.example.a", "A");
    const SelectedWindowReference selected{identity, 5, 9};
    // Same numbers 5 and 9 as `selected` but another application, to show that matching numbers
    // alone do not make a window the selected one.
    const SelectedWindowReference otherApplication{ApplicationIdentity("com.example.b", "B"), 5, 9};
    const auto descriptor = [](SelectedWindowReference reference, bool onScreen) {
        return SourcePreviewWindowDescriptor(std::move(reference), "T", "A", std::nullopt, {}, false, onScreen);
    };
    EXPECT_TRUE(SourcePreviewWindowPickerPolicy::shouldPresent(descriptor(selected, true), std::nullopt));
    EXPECT_FALSE(SourcePreviewWindowPickerPolicy::shouldPresent(descriptor(selected, false), std::nullopt));
    // An off-screen window is offered only while it is the selected one, so the user's current
    // choice does not vanish from the picker.
    EXPECT_TRUE(SourcePreviewWindowPickerPolicy::shouldPresent(descriptor(selected, false), selected));
    EXPECT_FALSE(SourcePreviewWindowPickerPolicy::shouldPresent(descriptor(otherApplication, false), selected));
    // Same application and process, but window 10 instead of 9, so it is not the selection.
    EXPECT_FALSE(SourcePreviewWindowPickerPolicy::shouldPresent(descriptor(SelectedWindowReference{identity, 5, 10}, false), selected));
    // A window no application names cannot be recorded on its own, so it is never offered.
    const SelectedWindowReference unnamed{ApplicationIdentity(std::nullopt, "zentavo-test-window"), 6, 11};
    EXPECT_FALSE(SourcePreviewWindowPickerPolicy::shouldPresent(descriptor(unnamed, true), std::nullopt));
    // Being on screen and selected does not help here: the need for a nameable application
    // outranks both.
    EXPECT_FALSE(SourcePreviewWindowPickerPolicy::shouldPresent(descriptor(unnamed, true), unnamed));
}

}  // namespace
}  // namespace source_preview_contracts_tests

}  // namespace zentavo::core
