/*
 * Pins the exact wording, symbols and number formatting that the settings panel shows, by calling
 * free functions with hand-built settings, displays and applications and comparing what they
 * return. The small builders at the top fill in the descriptors, so each test spells out just the
 * values that matter to it. Several tests change one settings or snapshot object step by step, so
 * the order of their lines counts: a later expectation relies on the earlier assignments. No
 * widget is created; one test writes a short JSON file to the temporary folder and removes it
 * again.
 */
#include "Platform/System/BundleInfo.h"
#include "ZentavoApp/Settings/SettingsPanelTexts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace zentavo::app::settings {
namespace {

using core::RecordingSettings;

RecordingSettings defaults() { return RecordingSettings("/tmp/recordings"); }

// The frame starts at (0, 0), the same width and height are passed again as the core::Size, and
// the scale is fixed at 2.0. The name comes from the id, so display(7, ...) is "Display 7", which
// the expected texts below rely on.
core::DisplayDescriptor display(std::uint32_t id, double width, double height, bool main, std::string identifier) {
    return core::DisplayDescriptor(id, "Display " + std::to_string(id), core::Rect(0, 0, width, height), std::nullopt,
                                   core::Size{width, height}, 2.0, identifier, 0, main);
}

// Without a bundle, the identity rests on the name alone. Running is the default, so a stopped
// application has to say so in its last argument.
core::PersistedApplicationSelection app(std::optional<std::string_view> bundle, std::string name, bool selected, std::int64_t windows,
                                        bool running = true) {
    core::PersistedApplicationSelection entry;
    entry.identity = core::ApplicationIdentity(bundle, name);
    // The name is moved out here, so the identity above has to be built first; swapped, it would
    // be made from a moved-from string.
    entry.lastKnownName = std::move(name);
    entry.isSelected = selected;
    entry.isRunning = running;
    entry.visibleWindowCount = windows;
    return entry;
}

// Keeps the order of the entries, so comparing the result with a list checks the sequence as well
// as the membership.
std::vector<std::string> names(const std::vector<core::PersistedApplicationSelection>& entries) {
    std::vector<std::string> result;
    for (const auto& entry : entries) result.push_back(entry.lastKnownName);
    return result;
}

TEST(SettingsPanelTexts, GainPercentAndMeter) {
    // The 104% is deliberate. In float arithmetic 0.35F * 100 rounds to exactly 35, but the float
    // nearest 1.05 times 100 stays just below 105, so cutting off the fraction gives 35 and 104.
    // Rounding to the nearest percent would give 105, and a product in double, cut off, would turn
    // 0.35F into 34.
    const std::pair<float, const char*> gains[] = {
        {0.35F, "35%"}, {1.0F, "100%"}, {2.0F, "200%"}, {static_cast<float>(21 * 0.05), "104%"}, {0.0F, "0%"}};
    for (const auto& [gain, text] : gains) EXPECT_EQ(gainPercentText(gain), text) << gain;
    // The bar shows four times the level and is full from 0.25 upwards: 0.9 would give 3.6 and is
    // capped at 1. The expected value widens 0.1F to double before multiplying, so it carries the
    // float's own error.
    EXPECT_DOUBLE_EQ(meterFraction(0.1F), static_cast<double>(0.1F) * 4);
    EXPECT_DOUBLE_EQ(meterFraction(0.25F), 1.0);
    EXPECT_DOUBLE_EQ(meterFraction(0.9F), 1.0);
}

TEST(SettingsPanelTexts, BitrateLabelSteppingAndSuggestion) {
    EXPECT_EQ(bitrateLabel(8'000'000), "Bitrate: 8 Mbps");
    // The label drops the fraction of a megabit, so 1.5 Mbps reads as 1.
    EXPECT_EQ(bitrateLabel(1'500'000), "Bitrate: 1 Mbps");
    // A step adds or takes 1,000,000 to the current value without snapping to whole megabits, so
    // 1.5 becomes 2.5 Mbps. The result stays between 1,000,000 and 120,000,000, and stepping past
    // either end returns that end.
    EXPECT_EQ(steppedBitrate(1'500'000, 1), 2'500'000);
    EXPECT_EQ(steppedBitrate(1'000'000, -1), 1'000'000);
    EXPECT_EQ(steppedBitrate(120'000'000, 1), 120'000'000);

    auto settings = defaults();
    EXPECT_EQ(suggestedBitrate(settings, {}), 8'000'000);  // 1920 x 1080 at 30 FPS
    settings.frameRate = core::FrameRate::fps60;
    EXPECT_EQ(suggestedBitrate(settings, {}), 12'000'000);
    // Matching the initial display: the saved fixed display decides, whatever the source mode.
    settings = defaults();
    settings.resolution = core::Resolution::matchInitialDisplay;
    const std::vector<core::DisplayDescriptor> displays{display(1, 1920, 1080, true, "main"), display(2, 3840, 2160, false, "big")};
    // No fixed display is saved yet, so the figure is the one for 1920 x 1080, the size of the
    // main display, although a larger display is listed.
    EXPECT_EQ(suggestedBitrate(settings, displays), 8'000'000);
    settings.fixedDisplaySelection = core::PersistedDisplaySelection(displays[1], true);
    // The saved display is 3840 x 2160, and the frame rate is back at its default since the
    // settings were made anew, so this is the 30 FPS figure.
    EXPECT_EQ(suggestedBitrate(settings, displays), 35'000'000);
}

TEST(SettingsPanelTexts, PrivacyPreviewByModeAndBehaviour) {
    using core::ExcludedApplicationBehavior;
    using core::ExcludedDisplayBehavior;
    using core::SourceMode;
    // One row per combination: the two behaviours go in, and the opening words of the text and the
    // symbol's name come out.
    struct Case {
        SourceMode mode;
        ExcludedApplicationBehavior application;
        ExcludedDisplayBehavior display;
        const char* start;
        const char* symbol;
    };
    // Rows pair different behaviours to show which one counts. Selected applications follow the
    // application's behaviour and following the mouse follows the display's: row three keeps the
    // last application although displays ask for the privacy screen. In the combined mode the text
    // opens with the display's behaviour, so row seven starts with "An excluded display" although
    // applications pause the video.
    const Case cases[] = {
        {SourceMode::selectedWindow, ExcludedApplicationBehavior::pauseVideo, ExcludedDisplayBehavior::pauseVideo, "A minimized", "lock.shield"},
        {SourceMode::selectedApplications, ExcludedApplicationBehavior::privacyScreen, ExcludedDisplayBehavior::pauseVideo, "An excluded application", "lock.shield"},
        {SourceMode::selectedApplications, ExcludedApplicationBehavior::keepLastSelectedApplication, ExcludedDisplayBehavior::privacyScreen, "The last permitted", "eye.slash"},
        {SourceMode::followMouse, ExcludedApplicationBehavior::privacyScreen, ExcludedDisplayBehavior::privacyScreen, "An excluded display", "lock.shield"},
        {SourceMode::followMouse, ExcludedApplicationBehavior::privacyScreen, ExcludedDisplayBehavior::keepLastAllowedDisplay, "The last permitted", "eye.slash"},
        {SourceMode::selectedApplicationsAndDisplays, ExcludedApplicationBehavior::keepLastSelectedApplication, ExcludedDisplayBehavior::pauseVideo, "Video pauses", "eye.slash"},
        {SourceMode::selectedApplicationsAndDisplays, ExcludedApplicationBehavior::pauseVideo, ExcludedDisplayBehavior::privacyScreen, "An excluded display", "lock.shield"},
    };
    for (const auto& c : cases) {
        auto settings = defaults();
        settings.sourceMode = c.mode;
        settings.excludedApplicationBehavior = c.application;
        settings.excludedDisplayBehavior = c.display;
        const auto preview = privacyPreview(settings);
        // rfind with position 0 can match just at the start, so this is a prefix test; wording
        // after the opening words may change without breaking it.
        EXPECT_EQ(preview.text.rfind(c.start, 0), 0U) << preview.text;
        EXPECT_EQ(preview.symbol, c.symbol) << preview.text;
    }
}

TEST(SettingsPanelTexts, ApplicationFiltersKeepSelectedAndProtectedEntriesAndSearchNameOrBundle) {
    // Each entry differs in one way that matters below: Notes has windows, Terminal has neither
    // windows nor a bundle, Mail is selected without windows, and Chat is stopped but has a stored
    // count of 3.
    const std::vector<core::PersistedApplicationSelection> entries{
        app("org.example.notes", "Notes", false, 2), app(std::nullopt, "Terminal", false, 0), app("org.example.mail", "Mail", true, 0),
        app("org.example.chat", "Chat", false, 3, false)};
    std::map<std::string, core::SourcePreviewApplicationState> states;
    // The store's count wins over the stored one.
    states[entries[3].identity.id()] = core::SourcePreviewApplicationState(true, 0);
    // With the flag off, an entry needs visible windows or a selection. Notes passes by its 2
    // windows and Mail by being selected; Terminal has none, and Chat's 3 give way to the 0 in
    // `states`.
    EXPECT_EQ(names(filteredApplications(entries, states, false, "")), (std::vector<std::string>{"Notes", "Mail"}));
    // The flag now lets entries without windows through, and the query is trimmed and compared
    // without regard to case.
    EXPECT_EQ(names(filteredApplications(entries, states, true, "  NOTES ")), (std::vector<std::string>{"Notes"}));
    // The text occurs in the bundle org.example.mail but not in the name "Mail", so this match
    // proves that bundles are searched.
    EXPECT_EQ(names(filteredApplications(entries, states, true, "example.ma")), (std::vector<std::string>{"Mail"}));
    // A query of blanks trims to nothing and filters nothing out.
    EXPECT_EQ(names(filteredApplications(entries, states, true, "   ")).size(), 4U);
    EXPECT_EQ(emptyApplicationsText(""), "No shareable applications found.");
    EXPECT_EQ(emptyApplicationsText(" "), "No matching applications.");

    // Protected list: running or protected; a protected one that stopped stays.
    const std::set<std::string> protectedIDs{entries[3].identity.id()};
    // Window counts play no part here: Terminal stays with 0 because it runs, and Chat stays
    // because its ID is protected. Without that ID, two lines further down, Chat drops out and
    // three remain.
    EXPECT_EQ(names(filteredProtectedApplications(entries, protectedIDs, "")),
              (std::vector<std::string>{"Notes", "Terminal", "Mail", "Chat"}));
    EXPECT_EQ(names(filteredProtectedApplications(entries, {}, "term")), (std::vector<std::string>{"Terminal"}));
    EXPECT_EQ(names(filteredProtectedApplications(entries, {}, "")).size(), 3U);
}

TEST(SettingsPanelTexts, FixedDisplayChoicesAndMessages) {
    auto settings = defaults();
    const auto main = display(1, 2560, 1440, true, "desk");
    EXPECT_TRUE(automaticMainDisplayIsSelected(settings));
    EXPECT_EQ(automaticMainDisplayAccessibilityValue(settings, {main}), "Selected, currently Display 1");
    EXPECT_EQ(automaticMainDisplayAccessibilityValue(settings, {}), "Selected, currently No main display available");
    // The selection and the ID are set together because they are taken apart below: first the
    // selection is marked disconnected, then it is removed while the ID stays.
    settings.fixedDisplaySelection = core::PersistedDisplaySelection(main, true);
    settings.fixedDisplayID = 1;
    EXPECT_FALSE(automaticMainDisplayIsSelected(settings));
    // The same display is passed for all three roles, so every label appears at once and their
    // order is fixed.
    EXPECT_EQ(fixedDisplayAccessibilityValue(settings, main, main, main), "Selected, Connected, Main display, Pointer display, Captured display");
    EXPECT_FALSE(fixedDisplayReselectionMessage(settings).has_value());
    settings.fixedDisplaySelection->isConnected = false;
    EXPECT_TRUE(fixedDisplayNeedsReselection(settings));
    // A disconnected selection no longer counts as a match, even for the very display it was made
    // from.
    EXPECT_FALSE(isSelectedFixedDisplay(settings, main));
    EXPECT_EQ(fixedDisplayReselectionMessage(settings),
              std::optional<std::string>("The previously selected display is disconnected. Reselect a display before recording."));
    // The ID 1 is still set. An ID without a selection gets the legacy message, and it also keeps
    // the automatic main display from counting as chosen.
    settings.fixedDisplaySelection.reset();
    EXPECT_EQ(fixedDisplayReselectionMessage(settings),
              std::optional<std::string>("The saved legacy display ID cannot be verified. Reselect a display before recording."));
    EXPECT_FALSE(automaticMainDisplayIsSelected(settings));
    // The fraction is cut off, not rounded, and values above a second stay in milliseconds.
    EXPECT_EQ(stabilizationDelayText(212.7), "212 ms");
    EXPECT_EQ(stabilizationDelayText(1500), "1500 ms");
}

TEST(SettingsPanelTexts, WindowsRecorderNotesPreflightAndRelay) {
    EXPECT_EQ(windowGroupHeader("Editor", 1), "Editor \u00B7 1 window");
    EXPECT_EQ(windowGroupHeader("Editor", 3), "Editor \u00B7 3 windows");
    const core::SelectedWindowReference reference{core::ApplicationIdentity(std::optional<std::string_view>("a.b"), "A"), 5, 9};
    const core::SourcePreviewWindowDescriptor listed(reference, "t", "A", std::nullopt, core::Rect(), false, true);
    // With nothing selected, nothing is unavailable, whatever the flag says. With a selection,
    // being absent from the list is enough, and a true flag makes even a listed window
    // unavailable.
    EXPECT_FALSE(selectedWindowIsUnavailable(std::nullopt, true, {}));
    EXPECT_TRUE(selectedWindowIsUnavailable(reference, false, {}));
    EXPECT_FALSE(selectedWindowIsUnavailable(reference, false, {listed}));
    EXPECT_TRUE(selectedWindowIsUnavailable(reference, true, {listed}));

    using core::RecordingSessionMode;
    using core::SourceMode;
    // The source mode's note comes before the one for Live Share: a selected window shows it in a
    // sharing mode too. Following the mouse has a note just when the session shares.
    EXPECT_EQ(recorderWindowsNote(SourceMode::selectedWindow, RecordingSessionMode::liveShare),
              std::optional<std::string>("Zentavo windows are always excluded from application and window recording."));
    EXPECT_EQ(recorderWindowsNote(SourceMode::followMouse, RecordingSessionMode::recordAndLiveShare),
              std::optional<std::string>("Zentavo windows are always excluded during Live Share to prevent recursion."));
    EXPECT_FALSE(recorderWindowsNote(SourceMode::followMouse, RecordingSessionMode::record).has_value());

    // The lock hides the reason for a disabled start, so the text is the same whatever reason is
    // passed.
    EXPECT_EQ(preflightStatus(true, "reason").text, "Source configuration is locked for the active session.");
    EXPECT_EQ(preflightStatus(false, "No display").accessibilityLabel, std::optional<std::string>("Start disabled: No display"));
    EXPECT_EQ(preflightStatus(false, std::nullopt).tint, "green");

    EXPECT_EQ(relayStatusRow(true, true, false, DiscordAudioRelayState::live())->label,
              (SymbolText{"Relay: Live", "waveform.badge.checkmark"}));
    EXPECT_EQ(relayStatusRow(true, true, false, DiscordAudioRelayState::failed("x"))->label,
              (SymbolText{"Relay: Unavailable", "exclamationmark.triangle"}));
    // With the first argument false and the relay off, the third argument decides whether there is
    // a row at all.
    EXPECT_TRUE(relayStatusRow(false, true, true, DiscordAudioRelayState::off())->orange);
    EXPECT_FALSE(relayStatusRow(false, true, false, DiscordAudioRelayState::off()).has_value());
    // Either mode can show the sections: the first is plain recording in both lines, and the
    // second argument alone makes the difference.
    EXPECT_TRUE(relaySectionsVisible(RecordingSessionMode::record, RecordingSessionMode::liveShare));
    EXPECT_FALSE(relaySectionsVisible(RecordingSessionMode::record, std::nullopt));
    EXPECT_EQ(systemAudioScopeRowTitle(core::SystemAudioScope::selectedApplicationsOnly),
              "Selected Applications Only \u2014 Unsupported");
    EXPECT_EQ(captureScopeRowTitle(core::ApplicationCaptureScope::allVisibleApplicationWindows),
              "All Visible Application Windows (Unavailable)");
}

// The file name uses a 12-hour clock without a leading zero and with dots for colons, so 21:05:42
// becomes 9.05.42 PM. The time zone is passed by name, which keeps the result independent of the
// machine's own zone.
TEST(SettingsPanelTexts, OutputFormatFileNameAndVersion) {
    auto settings = defaults();
    EXPECT_EQ(formatSummary(settings), "MP4 \u2022 H.264 \u2022 AAC \u2022 1920 \u00D7 1080 \u2022 30 FPS");
    settings.codec = core::Codec::hevc;
    settings.resolution = core::Resolution::uhd4K;
    settings.frameRate = core::FrameRate::fps60;
    EXPECT_EQ(formatSummary(settings), "MP4 \u2022 HEVC \u2022 AAC \u2022 3840 \u00D7 2160 \u2022 60 FPS");
    // 2025-03-07 21:05:42 UTC.
    EXPECT_EQ(filenamePreview(Date{1741381542}, "UTC"), "Recording 2025-03-07 at 9.05.42 PM.mp4");

    const auto file = std::filesystem::path(::testing::TempDir()) / "zentavo-info-version.json";
    // The short version is a JSON number instead of a string, so it reads as "Unknown", while the
    // build string "57" is kept. The stream is a temporary, closed at the end of this statement,
    // so the file is complete before it is loaded.
    std::ofstream(file) << R"({"CFBundleShortVersionString": 2.1, "CFBundleVersion": "57"})";
    EXPECT_EQ(versionDescription(platform::BundleInfo::load(file)), "Unknown (57)");
    std::filesystem::remove(file);
}

TEST(SettingsPanelTexts, DiagnosticsRows) {
    auto settings = defaults();
    core::PersistedDisplaySelection twelve("d12", 12, "A", 1, 1, 1, 0, true, true);
    core::PersistedDisplaySelection five("d5", 5, "B", 1, 1, 1, 0, true, true);
    core::PersistedDisplaySelection unknown("dx", std::nullopt, "C", 1, 1, 1, 0, true, true);
    // Out of order on purpose: the row must read "5, 12", sorted as numbers, since sorting as text
    // would put 12 first. The display without an ID is left out.
    settings.displaySelections = {twelve, five, unknown};
    // Selected applications are listed by bundle, or by name where there is none, in sorted order:
    // "Alpha, org.z". The unselected B is missing from the row.
    settings.applicationSelections = {app("org.z", "Zed", true, 1), app(std::nullopt, "Alpha", true, 1), app("org.b", "B", false, 1)};
    core::TrackedApplication front(core::ApplicationIdentity(std::optional<std::string_view>("org.z"), "Zed"), "Zed", std::nullopt,
                                   true, 1, false, false);
    const auto rows = captureSelectionRows(settings, front, std::nullopt, "No active capture");
    // An assertion rather than an expectation, so a shorter result ends the test before the
    // indexing below reads past its end.
    ASSERT_EQ(rows.size(), 11U);
    EXPECT_EQ(rows[1], (DiagnosticRow{"Allowed Display IDs", "5, 12"}));
    EXPECT_EQ(rows[2], (DiagnosticRow{"Excluded Display IDs", "None"}));
    EXPECT_EQ(rows[3], (DiagnosticRow{"Selected Applications", "Alpha, org.z"}));
    EXPECT_EQ(rows[4], (DiagnosticRow{"Frontmost Application", "Zed"}));
    EXPECT_EQ(rows[5], (DiagnosticRow{"Frontmost PID", "None"}));
    EXPECT_EQ(rows[6], (DiagnosticRow{"Captured Application", "None"}));

    core::DiagnosticsSnapshot snapshot;
    // Seconds become milliseconds with three decimals, 0.0123 giving "12.300 ms", and the capture
    // size loses its fractions: 640.9 x 480.2 reads 640 × 480.
    snapshot.estimatedAVDriftSeconds = 0.0123;
    snapshot.captureResolution = core::Size{640.9, 480.2};
    snapshot.cursorDisplayID = 3;
    snapshot.missedUpdates = 93;
    snapshot.unidentifiedApplications = 2;
    const auto live = liveSessionRows(snapshot);
    ASSERT_EQ(live.size(), 16U);
    EXPECT_EQ(live[0].second, "idle");
    EXPECT_EQ(live[2].second, "3");
    EXPECT_EQ(live[4].second, "640 \u00D7 480");
    EXPECT_EQ(live[8], (DiagnosticRow{"Missed Updates", "93"}));
    EXPECT_EQ(live[9], (DiagnosticRow{"Unidentified Apps Kept Out", "2"}));
    EXPECT_EQ(live[10], (DiagnosticRow{"Launch Watch", "Following"}));
    EXPECT_EQ(live[13].second, "12.300 ms");
    // The rows are built afresh from the changed snapshot. The drift keeps its sign, and the lost
    // watch replaces "Following" in row 10.
    snapshot.estimatedAVDriftSeconds = -0.002;
    snapshot.launchWatchLost = true;
    EXPECT_EQ(liveSessionRows(snapshot)[13].second, "-2.000 ms");
    EXPECT_EQ(liveSessionRows(snapshot)[10], (DiagnosticRow{"Launch Watch", "Lost; picture masked"}));

    const auto lines = displayDiagnosticLines(display(7, 640, 480, true, "x"));
    EXPECT_EQ(lines.first, "Display 7 \u2022 ID 7");
    // Coordinates carry one decimal and the scale six. The 2.000000 comes from the scale fixed in
    // display().
    EXPECT_EQ(lines.second, "bottom-left origin (0.0, 0.0, 640.0, 480.0) \u2022 top-left origin (0.0, 0.0, 640.0, 480.0) \u2022 scale 2.000000");
}

}  // namespace
}  // namespace zentavo::app::settings
