/*
 * Turns a diagnostics snapshot into plain text, one entry per line. Small helpers turn each kind
 * of value into text and agree on one word for a missing value, so an absent value still gets its
 * line. The report runs from a fixed block of lines through one line per display and two per media
 * track to two closing times, and is joined at the end. Lists and displays are sorted on copies,
 * which keeps the output independent of most input order and leaves the snapshot untouched.
 */
#include "ZentavoCore/Recording/RecordingDiagnostics.h"

#include "Foundation/Formatting/DateFormatting.h"
#include "Foundation/Formatting/DoubleDescription.h"
#include "ZentavoCore/Settings/ProductInfo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zentavo::core {
namespace {

constexpr const char* none = "none";

// Formats into a fixed buffer: snprintf writes at most 127 characters and the terminator, so a
// longer result is cut. The argument types must match the format, which is why callers cast float
// levels to double.
template <typename... Arguments>
std::string printed(const char* format, Arguments... arguments) {
    char text[128];
    std::snprintf(text, sizeof text, format, arguments...);
    return text;
}

template <typename E>
std::string name(const std::optional<E>& value) {
    return value ? std::string(zentavo::storedValue(*value)) : none;
}

template <typename N>
std::string decimal(const std::optional<N>& value) {
    return value ? std::to_string(*value) : none;
}

// Takes the list by value so that sorting leaves the caller's list alone. The order is numeric,
// not textual: {10, 2} prints as "2, 10".
std::string idList(std::vector<std::uint32_t> numbers) {
    if (numbers.empty()) {
        return none;
    }
    std::sort(numbers.begin(), numbers.end());
    std::string text;
    for (const auto number : numbers) {
        text += (text.empty() ? "" : ", ") + std::to_string(number);
    }
    return text;
}

// Sorts by character value, so with ASCII text capitals come before small letters. Repeated texts
// are kept.
std::string textList(std::vector<std::string> texts) {
    if (texts.empty()) {
        return none;
    }
    std::sort(texts.begin(), texts.end());
    std::string text;
    // The separator depends on the index, not on whether text is still empty, because the first
    // entry may itself be an empty string and must still be followed by a comma.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        text += (i == 0 ? "" : ", ") + texts[i];
    }
    return text;
}

std::string app(const std::optional<ApplicationIdentity>& identity) {
    return identity ? identity->id() : none;
}

// A time that is present but not numeric prints the same as a missing one, so seconds() is read
// only from numeric times.
std::string time(const std::optional<RationalTime>& value) {
    if (!value || !value->isNumeric()) {
        return none;
    }
    return printed("%.6f", value->seconds());
}

// Drops the fraction instead of rounding: 1919.9 prints as 1919, where "%.0f" alone would give
// 1920. Infinities and NaN have no whole part and go to doubleDescription.
std::string whole(double value) {
    if (!std::isfinite(value)) {
        return doubleDescription(value);
    }
    // Adding zero turns the negative zero that dropping the fraction of -0.5 leaves into 0.
    return printed("%.0f", std::trunc(value) + 0.0);
}

std::string size(Size value) {
    return whole(value.width) + "x" + whole(value.height);
}

std::string boolean(bool value) {
    return value ? "true" : "false";
}

std::string shortest(double value) {
    return doubleDescription(value);
}

// Returns the whole line, label included, because the unit must vanish together with the value:
// 0.25 gives "label: 0.250000 seconds", a missing or non-finite value "label: none". The label is
// joined outside the format, so a percent sign in it stays literal.
std::string describeSeconds(const std::string& label, const std::optional<double>& value) {
    if (!value || !std::isfinite(*value)) {
        return label + ": none";
    }
    return label + printed(": %.6f seconds", *value);
}

// Prints the outcome followed by the three flags stored beside it, so a reader can compare the
// decision with its inputs.
std::string describe(const std::optional<CaptureEligibility>& eligibility) {
    if (!eligibility) {
        return none;
    }
    return std::string(zentavo::storedValue(eligibility->outcome)) + " (applicationAllowed=" +
           boolean(eligibility->applicationAllowed) + ", displayAllowed=" + boolean(eligibility->displayAllowed) +
           ", hasVisibleWindows=" + boolean(eligibility->hasVisibleWindows) + ")";
}

std::string describe(const std::optional<ActiveCaptureContentState>& state) {
    if (!state) {
        return none;
    }
    using S = ActiveCaptureContentState;
    // The visitor is compiled once for each alternative of the variant. The two capturing cases
    // name what is captured; all others share the last branch, which needs a caseName and a
    // reason. A new alternative lacking either fails to compile until it gets its own branch.
    return std::visit(
        [](const auto& active) -> std::string {
            using Case = std::decay_t<decltype(active)>;
            if constexpr (std::is_same_v<Case, S::CapturingDisplay>) {
                return "capturingDisplay(" + active.display.persistentIdentifier + ")";
            } else if constexpr (std::is_same_v<Case, S::CapturingApplication>) {
                return "capturingApplication(" + active.application.id() +
                       ", display=" + (active.display ? active.display->persistentIdentifier : std::string(none)) + ")";
            } else {
                return std::string(Case::caseName) + "(" + std::string(zentavo::storedValue(active.reason)) + ")";
            }
        },
        state->value);
}

}  // namespace

std::string diagnosticsReport(const DiagnosticsSnapshot& s, Date generatedAt) {
    // These entries are present in every report, whatever the snapshot holds, so their order does
    // not shift when values are missing. The heading for the displays must stay last, because the
    // display lines are appended straight after it.
    std::vector<std::string> lines {
        std::string(ProductInfo::diagnosticsFilePrefix),
        "Generated: " + iso8601String(generatedAt),
        "Recording state: " + std::string(zentavo::storedValue(s.recordingState)),
        "Source mode: " + name(s.sourceMode),
        "Allowed display IDs: " + idList(s.allowedDisplayIDs),
        "Excluded display IDs: " + idList(s.excludedDisplayIDs),
        "Selected application bundle IDs: " + textList(s.selectedApplicationBundleIDs),
        "Selected application identities: " + textList(s.selectedApplicationIdentifiers),
        "Frontmost application: " + app(s.currentFrontmostApplication),
        "Frontmost PID: " + decimal(s.currentFrontmostPID),
        "Captured application: " + app(s.currentCapturedApplication),
        "Captured application PID: " + decimal(s.currentCapturedPID),
        "Active application window count: " + std::to_string(s.activeApplicationWindowCount),
        "Application capture scope: " + name(s.applicationCaptureScope),
        "Capture eligibility: " + describe(s.captureEligibility),
        "Active content state: " + describe(s.activeCaptureContentState),
        "Active privacy reason: " + name(s.activePrivacyReason),
        "Latest requested filter generation: " + decimal(s.latestFilterGeneration),
        "Applied filter generation: " + decimal(s.appliedFilterGeneration),
        "Stale filter requests discarded: " + std::to_string(s.staleFilterRequestsDiscarded),
        describeSeconds("Filter update duration", s.filterUpdateDurationSeconds),
        "Application activation: " + time(s.applicationActivationTimestamp),
        describeSeconds("Activation to first accepted frame", s.activationToFirstAcceptedFrameSeconds),
        "System audio scope: " + name(s.systemAudioScope),
        "Excluded-content audio behavior: " + name(s.excludedContentAudioBehavior),
        "Cursor: (" + shortest(s.cursorPosition.x) + ", " + shortest(s.cursorPosition.y) + ")",
        "Cursor display: " + decimal(s.cursorDisplayID),
        "Captured display: " + decimal(s.capturedDisplayID),
        "Capture resolution: " + size(s.captureResolution),
        "Output resolution: " + size(s.outputResolution),
        printed("Observed FPS: %.2f", s.currentFPS),
        "Dropped ingress frames: " + std::to_string(s.droppedVideoFrames),
        "Missed updates: " + std::to_string(s.missedUpdates),
        "Unidentified applications kept out: " + std::to_string(s.unidentifiedApplications),
        std::string("Launch watch: ") + (s.launchWatchLost ? "lost; the picture is masked until it is back" : "following"),
        "Rejected video frames: " + std::to_string(s.rejectedVideoFrames),
        "Video backpressure drops: " + std::to_string(s.videoBackpressureDrops),
        "Rejected audio buffers: " + std::to_string(s.rejectedAudioBuffers),
        printed("System audio level: %.4f", static_cast<double>(s.systemAudioLevel)),
        printed("Microphone level: %.4f", static_cast<double>(s.microphoneLevel)),
        printed("Estimated A/V drift: %.6f seconds", s.estimatedAVDriftSeconds),
        "Last screen capture error: " + s.lastScreenCaptureError.value_or(none),
        "Last writer error: " + s.lastWriterError.value_or(none),
        "Displays:",
    };

    // The snapshot is const, so a copy is sorted. Displays that share a number keep their snapshot
    // order.
    auto displays = s.displays;
    std::stable_sort(displays.begin(), displays.end(),
                     [](const DisplayDescriptor& a, const DisplayDescriptor& b) { return a.id < b.id; });
    // Prints x, y, width and height in that order; the caller supplies the words that say which
    // corner the origin refers to.
    const auto rectangle = [](const Rect& r) {
        return "(" + shortest(r.origin.x) + ", " + shortest(r.origin.y) + ", " + shortest(r.size.width) + ", " +
               shortest(r.size.height) + ")";
    };
    for (const auto& display : displays) {
        lines.push_back("- " + std::to_string(display.id) + " " + display.name + ": bottom-left origin=" + rectangle(display.frame) +
                        ", top-left origin=" + rectangle(display.topLeftOriginBounds) + ", pixels=(" +
                        shortest(display.pixelSize.width) + ", " + shortest(display.pixelSize.height) +
                        "), scale=" + shortest(display.scaleFactor) + ", main=" + boolean(display.isMain));
    }

    // Walks the enum's cases instead of the maps, so a track without any times still gets its two
    // lines, such as "First microphone: none". A case added to the enum's table appears here
    // without further changes.
    for (const auto track : zentavo::allCases<MediaTrack>()) {
        const std::string trackName(zentavo::storedValue(track));
        // The maps are const, so find is used, and its iterator is dereferenced below only after
        // the comparison with end().
        const auto first = s.firstTimestamps.find(track);
        const auto last = s.lastAcceptedTimestamps.find(track);
        lines.push_back("First " + trackName + ": " +
                        time(first == s.firstTimestamps.end() ? std::nullopt : std::optional(first->second)));
        lines.push_back("Last " + trackName + ": " +
                        time(last == s.lastAcceptedTimestamps.end() ? std::nullopt : std::optional(last->second)));
    }
    lines.push_back("Writer origin: " + time(s.writerSessionOrigin));
    lines.push_back("Last display transition: " + time(s.lastDisplaySwitchTimestamp));

    // Newlines go between lines only, so the report does not end with one of its own.
    std::string report;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        report += (i == 0 ? "" : "\n") + lines[i];
    }
    return report;
}

}  // namespace zentavo::core
