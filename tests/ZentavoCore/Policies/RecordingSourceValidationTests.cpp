/*
 * Feeds a table of recording settings, each with an optional display count and an optional display
 * list, to RecordingSourceValidation and compares the whole issue list, so order counts as much as
 * content. Small builders supply displays and saved selections, and a lambda in each row edits
 * fresh settings before one shared loop checks the issues, canStart and primaryMessage together. A
 * second test fixes the message texts, the declaration order and the string lookup of the issues.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ZentavoCore/Policies/RecordingSourceValidation.h"

namespace zentavo::core {
namespace {

using Issue = RecordingSourceValidationIssue;
using Displays = std::optional<std::vector<DisplayDescriptor>>;

// A nullopt identifier stands for a display whose hardware identity could not be read; the
// `unstable` list in the test is built that way.
DisplayDescriptor connected(std::uint32_t number, std::optional<std::string_view> identifier) {
    return DisplayDescriptor(number, "Display " + std::to_string(number), Rect(0, 0, 1920, 1080), std::nullopt,
                             Size{1920, 1080}, 1, identifier, 0, number == 1);
}

// Memberwise, so identifiers keep the letter case and blanks a hand-edited file may hold.
PersistedDisplaySelection saved(std::string identifier, bool allowed, bool isConnected, std::uint32_t number = 1) {
    PersistedDisplaySelection selection;
    selection.persistentIdentifier = std::move(identifier);
    // The default 1 equals the number of the display in the `stable` list, so a row saved under
    // "uuid-b" differs from the live display by identifier, not by number.
    selection.lastKnownDisplayID = number;
    selection.lastKnownName = "Saved";
    selection.isAllowed = allowed;
    selection.isConnected = isConnected;
    return selection;
}

// With false the entry stays in the list but is not selected, so rows can expect
// noSelectedApplications although the list is not empty.
PersistedApplicationSelection application(bool selected) {
    return PersistedApplicationSelection(ApplicationIdentity("com.example.mail", "Mail"), "Mail", 7, selected, true, 1);
}

// One table row. The edit runs on newly built settings, count and displays go to the validation
// unchanged, and issues is the complete expected result in order; an empty one means recording may
// start.
struct Scenario {
    std::string name;
    std::function<void(RecordingSettings&)> edit;
    std::optional<std::int64_t> count;
    // nullopt means no list was supplied, while an empty vector says that nothing is connected.
    // The two must stay distinct because rows expect different results for them.
    Displays displays;
    std::vector<Issue> issues;
};

TEST(RecordingSourceValidation, ReportsEveryIssueInCheckOrder) {
    const Displays stable = std::vector{connected(1, "uuid-a")};
    const Displays unstable = std::vector{connected(1, std::nullopt)};
    // The returned lambda holds its own copy of the selections, because the rows run after the
    // temporaries in the table's initializer are gone.
    const auto followMouse = [](std::vector<PersistedDisplaySelection> selections) {
        return [selections](RecordingSettings& s) {
            s.sourceMode = SourceMode::followMouse;
            s.displaySelections = selections;
        };
    };
    // A supplied list outranks the count: with count 3 and an empty list, noConnectedDisplays is
    // still expected. Count 0 without a list gives the same issue, and with neither given no
    // connection issue arises. The saved connected flag matters too: two allowed displays both
    // saved as disconnected give noConnectedAllowedDisplays, even though a stable display is
    // present.
    const std::vector<Scenario> scenarios = {
        {"all well", followMouse({saved("uuid-a", true, true)}), std::nullopt, stable, {}},
        {"empty list beats the count", followMouse({saved("uuid-a", true, true)}), 3, Displays(std::vector<DisplayDescriptor>{}),
         {Issue::noConnectedDisplays}},
        {"count zero", followMouse({saved("uuid-a", true, true)}), 0, std::nullopt,
         {Issue::noConnectedDisplays}},
        {"neither count nor list", followMouse({saved("uuid-a", true, true)}), std::nullopt, std::nullopt, {}},
        {"no allowed display", followMouse({saved("uuid-a", false, true)}), std::nullopt, stable,
         {Issue::noAllowedDisplays}},
        {"allowed all disconnected", followMouse({saved("uuid-a", true, false), saved("uuid-b", true, false)}),
         std::nullopt, stable, {Issue::noConnectedAllowedDisplays}},
        {"allowed under a fallback identifier", followMouse({saved("fallback:1:dell", true, true)}), std::nullopt,
         stable, {Issue::stableDisplayIdentityUnavailable}},
        {"allowed display not among the connected", followMouse({saved("uuid-b", true, true)}), std::nullopt, stable,
         {Issue::stableDisplayIdentityUnavailable}},
        {"identifier differs in case and blanks only", followMouse({saved(" UUID-A ", true, true)}), std::nullopt,
         stable, {}},
        {"connected display lacks a hardware identity", followMouse({saved("uuid-a", true, true)}), std::nullopt,
         unstable, {Issue::stableDisplayIdentityUnavailable}},
        {"saved flags only without a list", followMouse({saved("cgdisplay:2", true, true)}), 2, std::nullopt,
         {Issue::stableDisplayIdentityUnavailable}},
        {"fixed selection disconnected",
         [](auto& s) {
             s.sourceMode = SourceMode::fixedDisplay;
             s.fixedDisplayID = 2;
             // "uuid-b" is also missing from the list, yet the saved disconnected flag settles the
             // case and no identity issue is added.
             s.fixedDisplaySelection = saved("uuid-b", true, false, 2);
         },
         std::nullopt, stable, {Issue::selectedFixedDisplayDisconnected}},
        {"fixed number without a saved selection",
         [](auto& s) {
             s.sourceMode = SourceMode::fixedDisplay;
             // Only the number is known, so nothing can be matched to hardware; the unstable list
             // adds no second issue.
             s.fixedDisplayID = 2;
         },
         std::nullopt, unstable, {Issue::unverifiedFixedDisplaySelection}},
        {"fixed selection connected and recognized",
         [](auto& s) {
             s.sourceMode = SourceMode::fixedDisplay;
             s.fixedDisplaySelection = saved("UUID-A", true, true);
         },
         std::nullopt, stable, {}},
        {"fixed selection connected but not recognized",
         [](auto& s) {
             s.sourceMode = SourceMode::fixedDisplay;
             // The saved flag claims a connection, but the list holds only "uuid-a", so the result
             // is an identity issue and not a disconnected one.
             s.fixedDisplaySelection = saved("uuid-z", true, true);
         },
         std::nullopt, stable, {Issue::stableDisplayIdentityUnavailable}},
        {"fixed main display needs some stable display", [](auto& s) { s.sourceMode = SourceMode::fixedDisplay; },
         std::nullopt, unstable, {Issue::stableDisplayIdentityUnavailable}},
        {"fixed selection judged from its flags without a list",
         [](auto& s) {
             s.sourceMode = SourceMode::fixedDisplay;
             // Without a list the identifier's own form decides: a "fallback:" value is no stable
             // identity even when the saved flag says connected.
             s.fixedDisplaySelection = saved("fallback:unknown:", true, true);
         },
         std::nullopt, std::nullopt, {Issue::stableDisplayIdentityUnavailable}},
        {"applications: everything wrong at once",
         [](auto& s) {
             s.sourceMode = SourceMode::selectedApplications;
             s.applicationCaptureScope = ApplicationCaptureScope::allVisibleApplicationWindows;
             s.systemAudioScope = SystemAudioScope::selectedApplicationsOnly;
             // Four checks fail together, which fixes their order: identity, application
             // selection, window scope, then audio scope.
             s.applicationSelections = {application(false)};
         },
         std::nullopt, unstable,
         {Issue::stableDisplayIdentityUnavailable, Issue::noSelectedApplications,
          Issue::unsupportedAllVisibleApplicationWindows, Issue::unsupportedSelectedApplicationAudio}},
        {"applications without a list have no identity issue",
         [](auto& s) {
             s.sourceMode = SourceMode::selectedApplications;
             s.applicationSelections = {application(true)};
         },
         std::nullopt, std::nullopt, {}},
        {"applications and displays check both selections",
         [](auto& s) {
             s.sourceMode = SourceMode::selectedApplicationsAndDisplays;
             // No display selection is set, so both halves of the combined mode fail, the display
             // half first.
             s.applicationSelections = {application(false)};
         },
         std::nullopt, stable, {Issue::noAllowedDisplays, Issue::noSelectedApplications}},
        {"unsupported audio scope while system audio is off",
         [](auto& s) {
             s.displaySelections = {saved("uuid-a", true, true)};
             s.systemAudioScope = SystemAudioScope::selectedApplicationsOnly;
             // The same audio scope is reported in the row where everything is wrong; turning
             // system audio off is what silences it here.
             s.capturesSystemAudio = false;
         },
         std::nullopt, stable, {}},
        {"window mode checks only the window",
         [](auto& s) {
             s.sourceMode = SourceMode::selectedWindow;
             // This scope is an issue in application mode but is ignored here, as is the lack of
             // any allowed display.
             s.applicationCaptureScope = ApplicationCaptureScope::allVisibleApplicationWindows;
         },
         std::nullopt, stable, {Issue::noSelectedWindow}},
        {"window mode with a window",
         [](auto& s) {
             s.sourceMode = SourceMode::selectedWindow;
             s.selectedWindow = SelectedWindowReference{ApplicationIdentity("com.example.mail", "Mail"), 7, 9};
         },
         std::nullopt, stable, {}},
    };
    for (const Scenario& scenario : scenarios) {
        // The rows share the same expectation lines, so a failure would not show which row caused
        // it without this trace.
        SCOPED_TRACE(scenario.name);
        // Built anew for each row so that one row's edits cannot leak into the next.
        RecordingSettings settings("/out");
        scenario.edit(settings);
        const RecordingSourceValidation validation(settings, scenario.count, scenario.displays);
        EXPECT_EQ(validation.issues, scenario.issues);
        EXPECT_EQ(validation.canStart(), scenario.issues.empty());
        // The primary message is that of the first issue, so reordering the checks would change
        // what the user reads.
        if (scenario.issues.empty()) {
            EXPECT_EQ(validation.primaryMessage(), std::nullopt);
        } else {
            EXPECT_EQ(validation.primaryMessage(), message(scenario.issues.front()));
        }
    }
}

TEST(RecordingSourceValidation, IssueMessages) {
    // Rows follow the enum's declaration order, because the loop below compares them by index.
    const std::vector<std::pair<Issue, std::string>> messages = {
        {Issue::noAllowedDisplays, "Select at least one allowed display."},
        {Issue::noConnectedAllowedDisplays, "None of the allowed displays are currently connected."},
        {Issue::noSelectedApplications, "Select at least one application to record."},
        {Issue::noSelectedWindow, "Select a window to record."},
        {Issue::noConnectedDisplays, "No displays are currently connected."},
        {Issue::selectedFixedDisplayDisconnected,
         "The selected fixed display is disconnected. Reselect a connected display."},
        {Issue::unverifiedFixedDisplaySelection,
         "Reselect the fixed display so Zentavo can save and verify its hardware identity."},
        {Issue::stableDisplayIdentityUnavailable,
         "The X server could not verify a stable hardware identity for an eligible display. Reconnect or select another "
         "display before recording."},
        {Issue::unsupportedAllVisibleApplicationWindows,
         "All-display application capture is unavailable because the screen capture application filters are "
         "display-anchored. Choose the active-display or frontmost-window scope."},
        {Issue::unsupportedSelectedApplicationAudio, "Selected-application audio isolation is not currently supported."},
    };
    // This stops the test on a size mismatch; the loop would otherwise index allCases past its end
    // or leave new issues unchecked.
    ASSERT_EQ(zentavo::allCases<Issue>().size(), messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(zentavo::allCases<Issue>()[i], messages[i].first);  // declaration order
        EXPECT_EQ(message(messages[i].first), messages[i].second);
    }
    // The lookup string is the enumerator's name, so renaming a value would break strings already
    // stored.
    EXPECT_EQ(zentavo::fromStoredValue<Issue>("noSelectedWindow"), Issue::noSelectedWindow);
}

}  // namespace
}  // namespace zentavo::core
