/*
 * Checks the lines of text that sum up a recording before it starts: sources, excluded content and
 * audio, plus the validation result carried with them. Each test fills a RecordingSettings, passes
 * it through summaryOf and compares whole lists, so the order of the lines and the absence of
 * others are checked too. What a test leaves unset keeps its default, and several expected lines
 * rest on those defaults, such as the follow-mouse mode and both audio sources being on. The last
 * test covers which settings sections each source mode shows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ZentavoCore/Policies/RecordingPreflightSummary.h"

namespace zentavo::core {
namespace {

using Lines = std::vector<std::string>;

// Displays that leave out the number all get 1. The follow-mouse test lists three such displays
// separately, so a shared number must not merge them.
PersistedDisplaySelection saved(std::string identifier, std::string name, bool allowed, bool isConnected,
                                std::uint32_t number = 1) {
    return PersistedDisplaySelection(identifier, number, std::move(name), 1920, 1080, 1, 0, allowed, isConnected);
}

PersistedApplicationSelection application(std::string_view bundle, std::string name, bool selected,
                                          bool running = true) {
    // The name is used twice in this one call, so it is copied both times; moving it into either
    // argument could leave the other one empty.
    return PersistedApplicationSelection(ApplicationIdentity(bundle, name), name, 7, selected, running, 1);
}

RecordingPreflightSummary summaryOf(const RecordingSettings& settings) {
    return RecordingPreflightSummary(settings, std::nullopt, std::nullopt);
}

TEST(RecordingPreflightSummary, FollowMouseListsAllowedDisplaysByNameAndProtectedApplications) {
    RecordingSettings settings("/out");
    // The allowed displays are given in the reverse of the expected order, so a summary that kept
    // the order of the settings would fail. "Excluded" is connected but not allowed, and so is not
    // listed.
    settings.displaySelections = {saved("id-3", "beta", true, true), saved("id-2", "alpha", true, true),
                                  saved("id-1", "Alpha", true, false), saved("id-0", "Excluded", false, true)};
    settings.applicationSelections = {application("com.example.zeta", "zeta", false),
                                      application("com.example.mail", "Mail", true),
                                      application("com.example.bank", "Bank", false)};
    // Protected names are looked up among the application selections, whether selected or not:
    // zeta is unselected and still named. The "gone" entry matches no selection and adds nothing
    // to the line, and Bank is left out because it is not protected.
    settings.protectedApplicationIDs = {"bundle:com.example.zeta", "bundle:com.example.mail", "bundle:com.example.gone"};

    const auto summary = summaryOf(settings);
    EXPECT_EQ(summary.sourceMode, SourceMode::followMouse);
    // Mail is marked as selected, but this mode does not record by application, so the list stays
    // empty.
    EXPECT_EQ(summary.applications, Lines{});
    EXPECT_EQ(summary.windows, Lines{});
    EXPECT_EQ(summary.displays, (Lines{"Alpha (Disconnected)", "alpha", "beta"}));
    EXPECT_EQ(summary.excludedContent,
              (Lines{"Protected applications: Mail, zeta", "Excluded displays: Keep Last Allowed Display"}));
    EXPECT_EQ(summary.audio, (Lines{"All System Audio", "Microphone", "Excluded periods: Continue Audio"}));
    // Built with the same two empty arguments that summaryOf passes, so both validations judge the
    // same input.
    EXPECT_EQ(summary.validation, RecordingSourceValidation(settings, std::nullopt, std::nullopt));
}

TEST(RecordingPreflightSummary, FixedDisplayLine) {
    struct Case {
        std::string name;
        std::optional<std::uint32_t> number;
        std::optional<PersistedDisplaySelection> selection;
        std::string line;
    };
    // The line comes from the first source that has an answer: the saved fixed selection, then a
    // saved display with the chosen number, then the bare number. Number 2 alone finds "Side
    // (Disconnected)", but with a fixed selection it gives "Fixed", although Side has that number
    // too. With no number at all the text is "Main Display", not the saved display's name "Main".
    const std::vector<Case> cases = {
        {"nothing chosen", std::nullopt, std::nullopt, "Main Display"},
        {"number nobody remembers", 7, std::nullopt, "Display ID 7"},
        {"number a saved display remembers", 2, std::nullopt, "Side (Disconnected)"},
        {"saved fixed selection", 2, saved("uuid-f", "Fixed", true, true, 2), "Fixed"},
        {"saved fixed selection disconnected", 2, saved("uuid-f", "Fixed", true, false, 2), "Fixed (Disconnected)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSettings settings("/out");
        settings.sourceMode = SourceMode::fixedDisplay;
        // Side is not allowed, which has no bearing on a fixed display: its name is still found by
        // number.
        settings.displaySelections = {saved("uuid-m", "Main", true, true, 1), saved("uuid-s", "Side", false, false, 2)};
        settings.fixedDisplayID = c.number;
        settings.fixedDisplaySelection = c.selection;
        settings.applicationSelections = {application("com.example.bank", "bank", false),
                                          application("com.example.mail", "Mail", false)};
        settings.protectedApplicationIDs = {"bundle:com.example.bank", "bundle:com.example.mail"};
        const auto summary = summaryOf(settings);
        EXPECT_EQ(summary.displays, Lines{c.line});
        // Capital letters sort before small ones; no excluded-display or excluded-period line here.
        EXPECT_EQ(summary.excludedContent, Lines{"Protected applications: Mail, bank"});
        EXPECT_EQ(summary.audio, (Lines{"All System Audio", "Microphone"}));
    }
}

TEST(RecordingPreflightSummary, ApplicationModesListSelectedApplications) {
    RecordingSettings settings("/out");
    settings.sourceMode = SourceMode::selectedApplications;
    // "notes" is expected before "Zed", so this list ignores case, unlike the protected names in
    // the fixed-display test, where "Mail" precedes "bank". An application that is not running
    // stays in the list with a suffix, while the unselected Chat is dropped.
    settings.applicationSelections = {application("com.example.zed", "Zed", true),
                                      application("com.example.notes", "notes", true, false),
                                      application("com.example.chat", "Chat", false)};
    // Chat is protected, yet no protected-applications line is expected, since here applications
    // are recorded by selection.
    settings.protectedApplicationIDs = {"bundle:com.example.chat"};
    settings.excludedApplicationBehavior = ExcludedApplicationBehavior::pauseVideo;

    auto summary = summaryOf(settings);
    EXPECT_EQ(summary.applications, (Lines{"notes (Not Running)", "Zed"}));
    EXPECT_EQ(summary.displays, Lines{"Display containing the active selected application"});
    EXPECT_EQ(summary.excludedContent, Lines{"Excluded applications: Pause Video"});

    // The same settings go on into the combined mode, so the differences below come from the mode
    // and the added display. The display list replaces the general sentence, and the
    // excluded-displays line appears ahead of the one for applications.
    settings.sourceMode = SourceMode::selectedApplicationsAndDisplays;
    settings.displaySelections = {saved("uuid-a", "Desk", true, true)};
    summary = summaryOf(settings);
    EXPECT_EQ(summary.applications, (Lines{"notes (Not Running)", "Zed"}));
    EXPECT_EQ(summary.displays, Lines{"Desk"});
    EXPECT_EQ(summary.excludedContent,
              (Lines{"Excluded displays: Keep Last Allowed Display", "Excluded applications: Pause Video"}));
}

TEST(RecordingPreflightSummary, WindowModeNamesTheWindowOrItsAbsence) {
    RecordingSettings settings("/out");
    settings.sourceMode = SourceMode::selectedWindow;
    auto summary = summaryOf(settings);
    EXPECT_EQ(summary.windows, Lines{"No window selected"});
    EXPECT_EQ(summary.displays, Lines{"Display containing the selected window"});
    EXPECT_EQ(summary.excludedContent, Lines{});
    // The excluded-period line is present even though the excluded content is empty in this mode.
    EXPECT_EQ(summary.audio.back(), "Excluded periods: Continue Audio");
    EXPECT_EQ(summary.validation.issues, std::vector{RecordingSourceValidationIssue::noSelectedWindow});

    // The line stays general: neither the application's name nor the numbers in the reference
    // reach the text.
    settings.selectedWindow = SelectedWindowReference{ApplicationIdentity("com.example.mail", "Mail"), 7, 9};
    EXPECT_EQ(summaryOf(settings).windows, Lines{"One session-only window"});
}

TEST(RecordingPreflightSummary, AudioLines) {
    struct Case {
        bool system, microphone, muted;
        SystemAudioScope scope;
        Lines lines;
    };
    const std::string periods = "Excluded periods: Mute All Audio";
    // The scope counts only while system audio is captured, so the third row shows just the
    // microphone. Likewise, muting adds its suffix only to a captured microphone: the last row is
    // muted but reads "No Audio". The excluded-period line closes each list, even that one.
    for (const Case& c : {Case{true, true, true, SystemAudioScope::allSystemAudio,
                               {"All System Audio", "Microphone (Muted)", periods}},
                          Case{true, false, false, SystemAudioScope::selectedApplicationsOnly,
                               {"Selected Applications Only (Unsupported)", periods}},
                          Case{false, true, false, SystemAudioScope::selectedApplicationsOnly, {"Microphone", periods}},
                          Case{false, false, true, SystemAudioScope::allSystemAudio, {"No Audio", periods}}}) {
        RecordingSettings settings("/out");
        settings.capturesSystemAudio = c.system;
        settings.capturesMicrophone = c.microphone;
        settings.microphoneMuted = c.muted;
        settings.systemAudioScope = c.scope;
        settings.excludedContentAudioBehavior = ExcludedContentAudioBehavior::muteAllAudio;
        const auto summary = summaryOf(settings);
        EXPECT_EQ(summary.audio, c.lines);
        const auto& issues = summary.validation.issues;
        // Looks for this one issue instead of comparing the whole list, because the otherwise bare
        // settings may raise others.
        const bool unsupported = std::find(issues.begin(), issues.end(),
                                           RecordingSourceValidationIssue::unsupportedSelectedApplicationAudio) !=
                                 issues.end();
        // True for the second row alone: the third has the same scope, but its system audio is
        // off.
        EXPECT_EQ(unsupported, c.system && c.scope != SystemAudioScope::allSystemAudio);
    }
}

TEST(RecordingSourceSectionVisibility, SectionsFollowTheSourceMode) {
    // Columns: fixed display, allowed displays, excluded-display behaviour, applications,
    // protected applications, windows, capture scope, excluded-application behaviour.
    const std::vector<std::pair<SourceMode, std::string>> rows = {
        {SourceMode::followMouse, "01101000"},
        {SourceMode::fixedDisplay, "10001000"},
        {SourceMode::selectedApplications, "00010011"},
        {SourceMode::selectedApplicationsAndDisplays, "01110011"},
        {SourceMode::selectedWindow, "00000100"},
    };
    // The flags are joined into one string so that a failure shows the whole row at once. For
    // example, "01101000" for follow-mouse means allowed displays, excluded-display behaviour and
    // protected applications.
    for (const auto& [mode, expected] : rows) {
        const RecordingSourceSectionVisibility v(mode);
        std::string actual;
        // The order here must match the columns named above; swapping two flags would shift digits
        // in the result without any compile error.
        for (bool flag : {v.showsFixedDisplay, v.showsAllowedDisplays, v.showsExcludedDisplayBehavior,
                          v.showsApplications, v.showsProtectedApplications, v.showsWindows,
                          v.showsApplicationCaptureScope, v.showsExcludedApplicationBehavior}) {
            actual += flag ? '1' : '0';
        }
        EXPECT_EQ(actual, expected) << zentavo::storedValue(mode);
    }
}

}  // namespace
}  // namespace zentavo::core
