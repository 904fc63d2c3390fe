/*
 * Turns the recording settings, session modes, display and window catalogs and diagnostics into
 * the sentences, symbols, filtered lists and small numbers that the settings tabs show. The
 * functions keep no state between calls: each works from its arguments, so they can be called in
 * any order. A few small rules are shared on purpose, such as the one for a fixed display that
 * must be chosen again, which also decides which display row counts as selected. Optional inputs
 * get a readable fallback or an empty result, and doubles shown as whole numbers pass through one
 * truncating helper so that odd values cannot overflow.
 */
#include "ZentavoApp/Settings/SettingsPanelTexts.h"

#include "ZentavoApp/Settings/SettingsText.h"

#include "Foundation/EnumTable.h"
#include "Foundation/Formatting/DateFormatting.h"
#include "Foundation/Formatting/DoubleDescription.h"
#include "Foundation/Formatting/NumberFormatting.h"
#include "Foundation/Text/TextOperations.h"
#include "Foundation/Text/TextSearch.h"
#include "Platform/System/BundleInfo.h"
#include "ZentavoApp/Surfaces/SurfaceTexts.h"
#include "ZentavoCore/Previews/SourcePreviewWindowPickerPolicy.h"
#include "ZentavoCore/Policies/RecordingPreflightSummary.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zentavo::app::settings {

namespace {

// A whole number from a finite double with the fraction dropped; values that do not fit are
// held at the ends of the range rather than overflowing.
long long truncated(double value) {
    // NaN needs its own exit: it would pass through the clamp unchanged, because its comparisons
    // are false, and converting it to an integer is undefined.
    if (std::isnan(value)) return 0;
    // The bound lies just below 2^63, about 9.223e18. The largest long long has no exact double
    // and rounds up to 2^63, which would overflow in the cast. An infinite value ends up at this
    // bound too.
    constexpr double limit = 9.2e18;
    return static_cast<long long>(std::clamp(std::trunc(value), -limit, limit));
}

// An absent display matches nothing, so an unknown pointer or captured display adds no words to a
// row.
bool samePersistentIdentifier(const std::optional<core::DisplayDescriptor>& display, const std::string& identifier) {
    return display && display->persistentIdentifier == identifier;
}

}  // namespace

// ---- Source & Video: capture source and displays

bool fixedDisplayNeedsReselection(const core::RecordingSettings& settings) {
    // A saved selection decides alone, and the bare ID counts only without one. A connected
    // selection with an ID beside it gives false; an ID by itself gives true.
    if (settings.fixedDisplaySelection) return !settings.fixedDisplaySelection->isConnected;
    return settings.fixedDisplayID.has_value();
}

// True only when neither a selection nor a bare ID is saved. A disconnected fixed display
// therefore does not make the automatic row look chosen.
bool automaticMainDisplayIsSelected(const core::RecordingSettings& settings) {
    return !fixedDisplayNeedsReselection(settings) && !settings.fixedDisplaySelection && !settings.fixedDisplayID;
}

// While a reselection is due this is false for any display passed in, even one with the saved
// identifier. Neither the automatic row nor a fixed row is then marked, which agrees with the
// message asking for a new choice.
bool isSelectedFixedDisplay(const core::RecordingSettings& settings, const core::DisplayDescriptor& display) {
    return !fixedDisplayNeedsReselection(settings) && settings.fixedDisplaySelection &&
           settings.fixedDisplaySelection->persistentIdentifier == display.persistentIdentifier;
}

std::string automaticMainDisplayAccessibilityValue(const core::RecordingSettings& settings,
                                                   const std::vector<core::DisplayDescriptor>& displays) {
    // The first display flagged as main is named, whether or not the automatic row is selected.
    // With an empty list the result reads, for example, "Selected, currently No main display
    // available".
    const auto main = std::find_if(displays.begin(), displays.end(), [](const auto& d) { return d.isMain; });
    return std::string(automaticMainDisplayIsSelected(settings) ? "Selected" : "Not selected") + ", currently " +
           (main != displays.end() ? main->name : std::string("No main display available"));
}

std::string fixedDisplayAccessibilityValue(const core::RecordingSettings& settings, const core::DisplayDescriptor& display,
                                           const std::optional<core::DisplayDescriptor>& cursorDisplay,
                                           const std::optional<core::DisplayDescriptor>& activeDisplay) {
    // "Connected" is added without a test, so callers must pass a display that is connected now.
    // The later parts are independent, and one display can carry all of them.
    std::vector<std::string> parts{isSelectedFixedDisplay(settings, display) ? "Selected" : "Not selected", "Connected"};
    if (display.isMain) parts.emplace_back("Main display");
    if (samePersistentIdentifier(cursorDisplay, display.persistentIdentifier)) parts.emplace_back("Pointer display");
    if (samePersistentIdentifier(activeDisplay, display.persistentIdentifier)) parts.emplace_back("Captured display");
    return joined(parts, ", ");
}

// The two branches cover exactly the cases in which fixedDisplayNeedsReselection is true. Change
// them together, or a row could lose its selected mark with no message to explain it.
std::optional<std::string> fixedDisplayReselectionMessage(const core::RecordingSettings& settings) {
    if (settings.fixedDisplaySelection && !settings.fixedDisplaySelection->isConnected) {
        return "The previously selected display is disconnected. Reselect a display before recording.";
    }
    if (!settings.fixedDisplaySelection && settings.fixedDisplayID) {
        return "The saved legacy display ID cannot be verified. Reselect a display before recording.";
    }
    return std::nullopt;
}

// A stored 212.9 gives "212 ms", since the fraction is dropped and not rounded; NaN gives "0 ms".
std::string stabilizationDelayText(double milliseconds) { return std::to_string(truncated(milliseconds)) + " ms"; }

// ---- Source & Video: applications

std::int64_t applicationWindowCount(const core::PersistedApplicationSelection& entry,
                                    const std::map<std::string, core::SourcePreviewApplicationState>& states) {
    // A state that is found wins even when its count is zero. The number saved with the entry is
    // used only for an application without a state, and a negative one is raised to zero.
    if (const auto state = states.find(entry.identity.id()); state != states.end()) return state->second.visibleWindowCount;
    return std::max<std::int64_t>(entry.visibleWindowCount, 0);
}

std::vector<core::PersistedApplicationSelection> filteredApplications(
    const std::vector<core::PersistedApplicationSelection>& selections,
    const std::map<std::string, core::SourcePreviewApplicationState>& states, bool showApplicationsWithoutWindows,
    std::string_view search) {
    // Trimming comes first so that a search of nothing but spaces counts as no search and hides
    // nothing.
    const std::string query = trimming(search);
    std::vector<core::PersistedApplicationSelection> result;
    for (const auto& entry : selections) {
        // A selected application stays listed after its last window closes, so the choice does not
        // vanish from the grid. The search below can still hide it.
        const bool listed = showApplicationsWithoutWindows || applicationWindowCount(entry, states) > 0 || entry.isSelected;
        if (!listed) continue;
        // A match in either the name or the bundle identifier is enough. An entry without a bundle
        // identifier is judged by its name alone, and the optional is tested before it is read.
        if (!query.empty() && !localizedCaseInsensitiveContains(entry.lastKnownName, query) &&
            !(entry.identity.bundleIdentifier && localizedCaseInsensitiveContains(*entry.identity.bundleIdentifier, query))) {
            continue;
        }
        result.push_back(entry);
    }
    return result;
}

std::vector<core::PersistedApplicationSelection> filteredProtectedApplications(
    const std::vector<core::PersistedApplicationSelection>& selections, const std::set<std::string>& protectedApplicationIDs,
    std::string_view search) {
    const std::string query = trimming(search);
    std::vector<core::PersistedApplicationSelection> result;
    for (const auto& entry : selections) {
        // Window counts play no part here. A protected application that is not running is kept, so
        // its protection can still be seen in the list; one that is neither running nor protected
        // is dropped before the search is looked at.
        if (!entry.isRunning && !protectedApplicationIDs.contains(entry.identity.id())) continue;
        if (!query.empty() && !localizedCaseInsensitiveContains(entry.lastKnownName, query) &&
            !(entry.identity.bundleIdentifier && localizedCaseInsensitiveContains(*entry.identity.bundleIdentifier, query))) {
            continue;
        }
        result.push_back(entry);
    }
    return result;
}

std::string emptyApplicationsText(std::string_view search) {
    return search.empty() ? "No shareable applications found." : "No matching applications.";
}

std::string emptyWindowsText(std::string_view search) {
    return search.empty() ? "No shareable windows found." : "No matching windows.";
}

std::string captureScopeRowTitle(core::ApplicationCaptureScope scope) {
    std::string text(core::title(scope));
    // An unsupported scope keeps its title and only gains the suffix; whether the row can be
    // chosen is not decided here.
    if (!core::isSupported(scope)) text += " (Unavailable)";
    return text;
}

// ---- Source & Video: window picker

bool selectedWindowIsUnavailable(const std::optional<core::SelectedWindowReference>& selectedWindow, bool selectedWindowInvalidated,
                                 const std::vector<core::SourcePreviewWindowDescriptor>& catalog) {
    // Having chosen no window is not the same as missing one, so that case leaves first. The
    // invalidated flag then outranks the catalog: a window still listed there counts as
    // unavailable once the flag is set. With an empty catalog, any chosen window is unavailable.
    if (!selectedWindow) return false;
    if (selectedWindowInvalidated) return true;
    return std::none_of(catalog.begin(), catalog.end(), [&](const auto& window) { return window.reference == *selectedWindow; });
}

bool leavesOutUnnamedWindows(const std::vector<core::SourcePreviewWindowDescriptor>& catalog) {
    return std::any_of(catalog.begin(), catalog.end(), [](const auto& window) {
        // Off-screen windows are ignored, so they do not bring up the explanation. One on-screen
        // window that the picker policy rejects is enough, and an empty catalog gives false.
        return window.isOnScreen && !core::SourcePreviewWindowPickerPolicy::canBeRecordedAlone(window);
    });
}

std::string windowGroupHeader(std::string_view applicationName, std::size_t count) {
    // Only a count of exactly one is singular, so zero reads "0 windows".
    return std::string(applicationName) + " \u00B7 " + std::to_string(count) + " window" + (count == 1 ? "" : "s");
}

// ---- Source & Video: privacy preview, preflight and video

SymbolText privacyPreview(const core::RecordingSettings& settings) {
    // A saved behavior counts only if the source mode shows its section. Without these flags, a
    // setting left over from another mode could change the sentence.
    const core::RecordingSourceSectionVisibility v(settings.sourceMode);
    const bool applicationRule = v.showsExcludedApplicationBehavior;
    const bool displayRule = v.showsExcludedDisplayBehavior;
    const auto application = settings.excludedApplicationBehavior;
    const auto display = settings.excludedDisplayBehavior;
    const auto shield = [](const char* text) { return SymbolText{text, "lock.shield"}; };
    const auto eye = [](const char* text) { return SymbolText{text, "eye.slash"}; };
    // The order of the tests sets the priority: window mode first, then a Privacy Screen from
    // either rule, then a pause from either rule. If applications pause the video and displays use
    // the Privacy Screen, with both rules in force, the display's Privacy Screen sentence is
    // shown.
    if (v.showsWindows) return shield("A minimized or unavailable selected window activates a generated Privacy Screen.");
    if (applicationRule && application == core::ExcludedApplicationBehavior::privacyScreen) {
        return shield("An excluded application activates a generated Privacy Screen.");
    }
    if (displayRule && display == core::ExcludedDisplayBehavior::privacyScreen) {
        return shield("An excluded display activates a generated Privacy Screen.");
    }
    if ((applicationRule && application == core::ExcludedApplicationBehavior::pauseVideo) ||
        (displayRule && display == core::ExcludedDisplayBehavior::pauseVideo)) {
        return eye("Video pauses on a safe held frame while excluded content is active.");
    }
    // Reached when no rule in force asks for a Privacy Screen or a pause, which includes modes
    // that show neither rule.
    return eye("The last permitted content remains visible while excluded content is active.");
}

std::int64_t suggestedBitrate(const core::RecordingSettings& settings, const std::vector<core::DisplayDescriptor>& displays) {
    core::Size pixels{1920, 1080};
    const core::DisplayDescriptor* source = nullptr;
    // The saved identifier is looked up in the given list so that the pixel size comes from the
    // display as it is now, not from the saved selection.
    if (settings.fixedDisplaySelection) {
        for (const auto& display : displays) {
            if (display.persistentIdentifier == settings.fixedDisplaySelection->persistentIdentifier) {
                source = &display;
                break;
            }
        }
    }
    // Also covers a fixed display that is saved but absent from the list. If no display is main
    // either, the 1920 by 1080 default stands.
    if (source == nullptr) {
        for (const auto& display : displays) {
            if (display.isMain) {
                source = &display;
                break;
            }
        }
    }
    if (source != nullptr) pixels = source->pixelSize;
    // Sizes of connected displays are finite; a broken one falls back rather than poisoning the canvas.
    if (!std::isfinite(pixels.width) || !std::isfinite(pixels.height)) pixels = core::Size{1920, 1080};
    // The bitrate depends on the canvas, not directly on the display: the resolution setting and
    // the display's pixels give the canvas, and the settings then give the rate for it.
    return settings.videoBitrate(core::canvasSize(settings.resolution, pixels));
}

// Integer division drops the remainder, so 8,500,000 bits per second reads "Bitrate: 8 Mbps".
std::string bitrateLabel(std::int64_t bitsPerSecond) {
    return "Bitrate: " + std::to_string(bitsPerSecond / 1'000'000) + " Mbps";
}

std::int64_t steppedBitrate(std::int64_t bitsPerSecond, int steps) {
    // The step count is widened before multiplying; in 32 bits, a few thousand steps of one
    // million would overflow. The result is not snapped to whole steps: one step up from 2,500,000
    // gives 3,500,000. Five steps down from 3,000,000 reach -2,000,000, which the clamp raises to
    // 1,000,000.
    const std::int64_t value = bitsPerSecond + static_cast<std::int64_t>(steps) * customBitrateStep;
    return std::clamp(value, minimumCustomBitrate, maximumCustomBitrate);
}

PreflightStatus preflightStatus(bool isSessionActive, const std::optional<std::string>& startDisabledReason) {
    // The session lock outranks a disabled reason, so a reason that is present during a session is
    // not shown.
    if (isSessionActive) return {"Source configuration is locked for the active session.", "lock.fill", "secondary", std::nullopt};
    // The spoken label adds "Start disabled:" because the visible text leaves that meaning to the
    // symbol and the color. The other two states need no separate label.
    if (startDisabledReason) {
        return {*startDisabledReason, "exclamationmark.triangle.fill", "orange", "Start disabled: " + *startDisabledReason};
    }
    return {"Ready to start this configuration", "checkmark.circle.fill", "green", std::nullopt};
}

std::optional<std::string> recorderWindowsNote(core::SourceMode sourceMode, core::RecordingSessionMode selectedMode) {
    // The source mode is tested first, so a dynamic source combined with a live mode gets the
    // application and window sentence, not the Live Share one.
    if (core::usesDynamicVisualSelection(sourceMode)) return "Zentavo windows are always excluded from application and window recording.";
    if (core::sharesLive(selectedMode)) return "Zentavo windows are always excluded during Live Share to prevent recursion.";
    return std::nullopt;
}

bool recorderWindowsToggleDisabled(core::SourceMode sourceMode, core::RecordingSessionMode selectedMode) {
    // These are the same two conditions that make recorderWindowsNote return a text, so a disabled
    // toggle has a note explaining it. Keep both functions in step.
    return core::usesDynamicVisualSelection(sourceMode) || core::sharesLive(selectedMode);
}

// ---- Audio

bool audioAppliesToCurrentMode(core::RecordingSessionMode currentSessionMode) { return core::recordsToDisk(currentSessionMode); }

// The second test keeps the sections visible when the selected mode is changed to one that does
// not share live while the other mode still does. Without an active mode, the selection decides
// alone.
bool relaySectionsVisible(core::RecordingSessionMode selectedMode, std::optional<core::RecordingSessionMode> activeMode) {
    return core::sharesLive(selectedMode) || (activeMode && core::sharesLive(*activeMode));
}

std::optional<RelayStatusRow> relayStatusRow(bool isSessionActive, bool relayEnabled, bool relayApplicationsEmpty,
                                             const DiscordAudioRelayState& state) {
    // With the relay enabled, an active session reports the relay's state and returns, so the hint
    // about opening Discord below can appear only outside a session.
    if (isSessionActive && relayEnabled) {
        const auto& v = state.value;
        // Ready, Live and Paused get the checkmark; any other state gets the warning triangle. The
        // row's orange flag stays false in both cases, so the symbol and the word carry the
        // difference.
        const bool running = std::holds_alternative<DiscordAudioRelayState::Ready>(v) ||
                             std::holds_alternative<DiscordAudioRelayState::Live>(v) ||
                             std::holds_alternative<DiscordAudioRelayState::Paused>(v);
        const std::string word = surface::relayWord(state);
        const std::string symbol = running ? "waveform.badge.checkmark" : "exclamationmark.triangle";
        return RelayStatusRow{{"Relay: " + word, symbol}, false};
    }
    if (relayEnabled && relayApplicationsEmpty) {
        return RelayStatusRow{{"Open Discord, then return here and select it.", "exclamationmark.triangle"}, true};
    }
    return std::nullopt;
}

RecordingAudioTexts recordingAudioTexts(bool appliesToCurrentMode, core::RecordingSessionMode selectedMode, bool relayEnabled) {
    if (appliesToCurrentMode) {
        // The caller has already established that a file is written, so the selected mode only
        // chooses between two wordings: recording together with Live Share, which must set the MP4
        // mix apart from the relay, and plain local recording.
        const bool both = selectedMode == core::RecordingSessionMode::recordAndLiveShare;
        return {{both ? "These settings are saved in the local MP4 only." : "These settings apply to the local recording.",
                 "waveform.badge.mic"},
                both ? "The MP4 mix stays independent from the Discord relay. Your microphone remains under Discord\u2019s control."
                     : "These settings apply to the local recording."};
    }
    // Without a local file, the relay flag changes only the label. The note is the same either
    // way, because it is about the microphone and the kept preferences.
    return {relayEnabled ? SymbolText{"Local recording audio is off; Discord relay settings are above.", "waveform"}
                         : SymbolText{"Live Share is video-only until the relay is enabled.", "speaker.slash"},
            "Zentavo does not capture the microphone in Live Share. Use Discord for the microphone and call audio. Recording "
            "preferences below are retained for Record and Record + Live."};
}

std::string systemAudioScopeRowTitle(core::SystemAudioScope scope) {
    std::string text(core::title(scope));
    // As with capture scopes, an unsupported scope keeps its title and gains a suffix, here set
    // off by a dash.
    if (!core::isSupported(scope)) text += " \u2014 Unsupported";
    return text;
}

std::string gainPercentText(float gain) {
    // The product must stay in single precision. A gain of 0.35F is stored slightly below 0.35;
    // times 100 in float it rounds to exactly 35, while in double it would be 34.999999 and
    // truncate to "34%".
    const float percent = gain * 100.0F;
    return std::to_string(truncated(static_cast<double>(percent))) + "%";
}

// The factor of four makes the meter full from a level of 0.25 upward; a level of 0.1 fills 0.4 of
// it.
double meterFraction(float level) { return std::min(static_cast<double>(level) * 4.0, 1.0); }

// ---- Permissions

std::string resetAlertTitle(std::optional<core::PermissionResetScope> scope) {
    // A missing scope gets a general title, while resetAlertMessage returns an empty text for it,
    // so the pair can be asked for when no reset is pending.
    if (!scope) return "Reset Permission?";
    return "Reset " + std::string(enumTitle(*scope)) + " Permission?";
}

std::string resetAlertMessage(std::optional<core::PermissionResetScope> scope, const std::optional<std::string>& command) {
    if (!scope) return {};
    // A scope without a command still yields the full message, with a sentence in the command's
    // place.
    return "A terminal will run:\n\n" + command.value_or("Permission reset command unavailable") +
           "\n\nThe system may first ask whether Zentavo can control a terminal. Zentavo uses that access only to send the "
           "command above.\n\nThis clears Zentavo's saved system decision. Zentavo will quit; reopen it and choose Request "
           "Permission.";
}

std::optional<SymbolText> permissionResetStatus(bool isResettingPermission, bool isStartingSession, bool isSessionActive) {
    // The first true flag wins. A reset in progress hides both session notes, and if a session is
    // starting and active at once, the text asks to wait, not to stop it.
    if (isResettingPermission) return SymbolText{"Opening the permission reset command in a terminal\u2026", "terminal"};
    if (isStartingSession) return SymbolText{"Wait for session preparation to finish.", "lock.fill"};
    if (isSessionActive) return SymbolText{"Stop the current session before resetting permissions.", "lock.fill"};
    return std::nullopt;
}

// ---- Output

std::string filenamePreview(Date now, std::string_view timeZoneIdentifier) {
    // The fixed POSIX locale keeps the digits and the AM or PM marker the same whatever the user's
    // language. The quotes stop the letters of "at" from being read as date fields, and dots stand
    // where a clock time would have colons, which are awkward in file names.
    return "Recording " + formatDate(now, "yyyy-MM-dd 'at' h.mm.ss a", "en_US_POSIX", timeZoneIdentifier) + ".mp4";
}

std::string formatSummary(const core::RecordingSettings& settings) {
    // The container and audio format are fixed words; only the codec, resolution and frame rate
    // follow the settings.
    return joined({"MP4", std::string(core::title(settings.codec)), "AAC", std::string(core::title(settings.resolution)),
                   std::string(core::title(settings.frameRate))},
                  " \u2022 ");
}

// ---- Updates

std::string versionDescription(const platform::BundleInfo& bundle) {
    // Each entry falls back on its own, so a bundle with only a build number gives, for example,
    // "Unknown (57)".
    const std::string version = bundle.string("CFBundleShortVersionString").value_or("Unknown");
    const std::string build = bundle.string("CFBundleVersion").value_or("Unknown");
    return version + " (" + build + ")";
}

// ---- Diagnostics

std::string sizeDescription(core::Size size) {
    // Truncation applies to each side alone: 1919.6 by 1080 reads as 1919 by 1080, and a NaN side
    // reads as 0.
    return std::to_string(truncated(size.width)) + " \u00D7 " + std::to_string(truncated(size.height));
}

// Unlike sizeDescription this keeps fractions, so a display origin or size that is not whole shows
// up in the diagnostics.
std::string rectDescription(const core::Rect& rect) {
    return "(" + doubleDescription(rect.origin.x) + ", " + doubleDescription(rect.origin.y) + ", " +
           doubleDescription(rect.size.width) + ", " + doubleDescription(rect.size.height) + ")";
}

namespace {

// One pass handles one side of the allowed flag, so the caller asks twice to get both lists. A
// selection without a last known ID appears in neither.
std::string displayIDList(const std::vector<core::PersistedDisplaySelection>& selections, bool allowed) {
    std::vector<std::uint32_t> numbers;
    for (const auto& selection : selections) {
        if (selection.isAllowed == allowed && selection.lastKnownDisplayID) numbers.push_back(*selection.lastKnownDisplayID);
    }
    if (numbers.empty()) return "None";
    // Sorting happens on the numbers, before they become text: 2 comes before 10, whereas as
    // strings "10" would come first.
    std::sort(numbers.begin(), numbers.end());
    std::vector<std::string> texts;
    for (const auto number : numbers) texts.push_back(std::to_string(number));
    return joined(texts, ", ");
}

// Only an absent number reads "None"; an ID of 0 is printed as "0".
std::string optionalNumber(const std::optional<std::uint32_t>& number) {
    return number ? std::to_string(*number) : std::string("None");
}

}  // namespace

std::vector<DiagnosticRow> captureSelectionRows(const core::RecordingSettings& settings,
                                                const std::optional<core::TrackedApplication>& frontmost,
                                                const std::optional<core::TrackedApplication>& captured,
                                                const std::string& activeContentDescription) {
    std::vector<std::string> applications;
    for (const auto& entry : settings.applicationSelections) {
        // The bundle identifier is preferred, and the last known name stands in when there is
        // none, so the sorted list can mix both kinds.
        if (entry.isSelected) applications.push_back(entry.identity.bundleIdentifier.value_or(entry.lastKnownName));
    }
    // Plain comparison of the bytes of UTF-8 orders as Unicode scalar values do.
    std::sort(applications.begin(), applications.end());
    // The rows and their order are the same for any input; missing values become "None" instead of
    // dropping a row. The process number needs two tests, since an application can be known
    // without one.
    return {
        {"Source Mode", std::string(core::title(settings.sourceMode))},
        {"Allowed Display IDs", displayIDList(settings.displaySelections, true)},
        {"Excluded Display IDs", displayIDList(settings.displaySelections, false)},
        {"Selected Applications", applications.empty() ? std::string("None") : joined(applications, ", ")},
        {"Frontmost Application", frontmost ? frontmost->name : std::string("None")},
        {"Frontmost PID",
         frontmost && frontmost->processIdentifier ? std::to_string(*frontmost->processIdentifier) : std::string("None")},
        {"Captured Application", captured ? captured->name : std::string("None")},
        {"Content State", activeContentDescription},
        {"Application Scope", std::string(core::title(settings.applicationCaptureScope))},
        {"System Audio Scope", std::string(core::title(settings.systemAudioScope))},
        {"Excluded Audio", std::string(core::title(settings.excludedContentAudioBehavior))},
    };
}

std::vector<DiagnosticRow> liveSessionRows(const core::DiagnosticsSnapshot& s) {
    // As above, the set of rows is fixed, and absent IDs and errors read "None". The drift is held
    // in seconds and shown in milliseconds, so 0.0125 becomes "12.500 ms".
    return {
        {"State", std::string(zentavo::storedValue(s.recordingState))},
        {"Cursor", formatString("%.1f, %.1f", s.cursorPosition.x, s.cursorPosition.y)},
        {"Cursor Display", optionalNumber(s.cursorDisplayID)},
        {"Captured Display", optionalNumber(s.capturedDisplayID)},
        {"Capture Resolution", sizeDescription(s.captureResolution)},
        {"Output Resolution", sizeDescription(s.outputResolution)},
        {"Observed FPS", formatString("%.2f", s.currentFPS)},
        {"Dropped Frames", std::to_string(s.droppedVideoFrames)},
        {"Missed Updates", std::to_string(s.missedUpdates)},
        {"Unidentified Apps Kept Out", std::to_string(s.unidentifiedApplications)},
        {"Launch Watch", s.launchWatchLost ? "Lost; picture masked" : "Following"},
        {"Writer Backpressure", std::to_string(s.videoBackpressureDrops)},
        {"Rejected Audio Buffers", std::to_string(s.rejectedAudioBuffers)},
        {"A/V Drift", formatString("%.3f ms", s.estimatedAVDriftSeconds * 1000.0)},
        {"Last Capture Error", s.lastScreenCaptureError.value_or("None")},
        {"Last Writer Error", s.lastWriterError.value_or("None")},
    };
}

// The first text names the display and the second gives its geometry. The same display is
// described in two coordinate systems, one measured from the bottom left and one from the top
// left, so each rectangle is labeled with its origin. The scale prints with six decimals: 2 reads
// "2.000000".
std::pair<std::string, std::string> displayDiagnosticLines(const core::DisplayDescriptor& display) {
    return {display.name + " \u2022 ID " + std::to_string(display.id),
            "bottom-left origin " + rectDescription(display.frame) + " \u2022 top-left origin " + rectDescription(display.topLeftOriginBounds) +
                " \u2022 scale " + formatString("%lf", display.scaleFactor)};
}

}  // namespace zentavo::app::settings
