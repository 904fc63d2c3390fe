/*
 * Turns the recording settings into the short English lines that sum up a recording before it
 * starts, and decides which source sections apply to a mode. One helper per section reads the
 * settings and returns its lines, and the source mode largely decides which lines appear. An empty
 * result means the section has nothing to say in that mode or nothing is selected. The summary's
 * constructor calls each helper once and adds the validation result.
 */
#include "ZentavoCore/Policies/RecordingPreflightSummary.h"

#include <algorithm>
#include <string_view>

#include "ZentavoCore/Selection/Normalization.h"

namespace zentavo::core {

namespace {

// Names in the user's locale without regard to letter case; equal names by identifier, so the
// lines never reshuffle between refreshes.
bool namedBefore(std::string_view leftName, std::string_view leftID, std::string_view rightName,
                 std::string_view rightID) {
    const int byName = compareLocalizedCaseInsensitive(leftName, rightName);
    if (byName != 0) return byName < 0;
    // Reached for names such as "Mail" and "mail", which compare as equal without regard to case.
    // Plain byte order is enough here, since the identifier only has to give a fixed order.
    return leftID < rightID;
}

// Takes the name by value, so the note is added to a copy and the name in the settings stays as it
// is.
std::string withNote(std::string name, bool applies, std::string_view note) {
    if (applies) name += note;
    return name;
}

std::string displayLine(const PersistedDisplaySelection& selection) {
    return withNote(selection.lastKnownName, !selection.isConnected, " (Disconnected)");
}

std::vector<std::string> applicationDescriptions(const RecordingSettings& settings) {
    // Selections may still be in the settings from another mode; they are left out when this mode
    // does not use them.
    if (!usesApplicationSelection(settings.sourceMode)) return {};
    std::vector<PersistedApplicationSelection> selected;
    // Works on copies, because the settings are const and their own order must not change.
    std::copy_if(settings.applicationSelections.begin(), settings.applicationSelections.end(),
                 std::back_inserter(selected), [](const auto& selection) { return selection.isSelected; });
    std::stable_sort(selected.begin(), selected.end(), [](const auto& left, const auto& right) {
        return namedBefore(left.lastKnownName, left.id(), right.lastKnownName, right.id());
    });
    std::vector<std::string> lines;
    for (const auto& selection : selected) {
        // A selected application that is not running keeps its line, for example "Notes (Not
        // Running)".
        lines.push_back(withNote(selection.lastKnownName, !selection.isRunning, " (Not Running)"));
    }
    return lines;
}

std::vector<std::string> windowDescriptions(const RecordingSettings& settings) {
    if (settings.sourceMode != SourceMode::selectedWindow) return {};
    // Always one line in this mode, and it says only whether a window is chosen, not which one.
    return {settings.selectedWindow ? "One session-only window" : "No window selected"};
}

// Tries the most specific source first: the saved selection, then the bare display ID looked up
// among the known displays. With neither set, the line reads "Main Display".
std::string fixedDisplayLine(const RecordingSettings& settings) {
    if (settings.fixedDisplaySelection) return displayLine(*settings.fixedDisplaySelection);
    if (!settings.fixedDisplayID) return "Main Display";
    for (const auto& selection : settings.displaySelections) {
        // The first entry with this ID wins, and its line carries the disconnected note if that
        // applies.
        if (selection.lastKnownDisplayID == settings.fixedDisplayID) return displayLine(selection);
    }
    // No known display has this ID, so the number itself is shown: 7 gives "Display ID 7".
    return "Display ID " + std::to_string(*settings.fixedDisplayID);
}

std::vector<std::string> displayDescriptions(const RecordingSettings& settings) {
    switch (settings.sourceMode) {
        case SourceMode::followMouse:
        // Both modes choose from the allowed displays and share the list. If none is allowed, the
        // result is empty.
        case SourceMode::selectedApplicationsAndDisplays: {
            std::vector<PersistedDisplaySelection> allowed;
            std::copy_if(settings.displaySelections.begin(), settings.displaySelections.end(),
                         std::back_inserter(allowed), [](const auto& selection) { return selection.isAllowed; });
            std::stable_sort(allowed.begin(), allowed.end(), [](const auto& left, const auto& right) {
                return namedBefore(left.lastKnownName, left.persistentIdentifier, right.lastKnownName,
                                   right.persistentIdentifier);
            });
            std::vector<std::string> lines;
            for (const auto& selection : allowed) lines.push_back(displayLine(selection));
            return lines;
        }
        case SourceMode::fixedDisplay: return {fixedDisplayLine(settings)};
        case SourceMode::selectedApplications: return {"Display containing the active selected application"};
        case SourceMode::selectedWindow: return {"Display containing the selected window"};
    }
    // Reached only by a value that none of the cases names. With no default label, the compiler
    // can warn when a new mode is missing above.
    return {};
}

std::vector<std::string> excludedContentDescriptions(const RecordingSettings& settings) {
    const SourceMode mode = settings.sourceMode;
    std::vector<std::string> lines;
    // Protected applications are listed in these two modes alone; showsProtectedApplications below
    // tests the same pair, so change both together.
    if (mode == SourceMode::followMouse || mode == SourceMode::fixedDisplay) {
        std::vector<std::string> names;
        for (const auto& selection : settings.applicationSelections) {
            // Names come from applicationSelections, so a protected ID without an entry there adds
            // no name.
            if (settings.protectedApplicationIDs.contains(selection.id())) names.push_back(selection.lastKnownName);
        }
        // With no names the whole line is dropped, so the heading never stands alone.
        if (!names.empty()) {
            // Plain text order on purpose: the line lists names, it is not a sorted picker.
            std::sort(names.begin(), names.end());
            std::string line = "Protected applications: ";
            for (std::size_t i = 0; i < names.size(); ++i) {
                // Puts the separator before each name but the first: "Mail" and "Notes" give
                // "Protected applications: Mail, Notes".
                if (i > 0) line += ", ";
                line += names[i];
            }
            lines.push_back(std::move(line));
        }
    }
    // This check and the next are independent: a mode that passes both gets two lines, displays
    // first.
    if (usesAllowedDisplaySelection(mode)) {
        lines.push_back("Excluded displays: " + std::string(title(settings.excludedDisplayBehavior)));
    }
    if (usesApplicationSelection(mode)) {
        lines.push_back("Excluded applications: " + std::string(title(settings.excludedApplicationBehavior)));
    }
    return lines;
}

std::vector<std::string> audioDescriptions(const RecordingSettings& settings) {
    std::vector<std::string> lines;
    if (settings.capturesSystemAudio) {
        lines.push_back(withNote(std::string(title(settings.systemAudioScope)),
                                 settings.systemAudioScope != SystemAudioScope::allSystemAudio, " (Unsupported)"));
    }
    // A muted microphone still counts as captured, so it gets its own line and "No Audio" does not
    // appear.
    if (settings.capturesMicrophone) lines.emplace_back(settings.microphoneMuted ? "Microphone (Muted)" : "Microphone");
    if (!settings.capturesSystemAudio && !settings.capturesMicrophone) lines.emplace_back("No Audio");
    // Depends on the mode alone, so this line can also follow "No Audio". A fixed display has no
    // such line.
    if (settings.sourceMode != SourceMode::fixedDisplay) {
        lines.push_back("Excluded periods: " + std::string(title(settings.excludedContentAudioBehavior)));
    }
    return lines;
}

}  // namespace

// The text sections use the settings alone; the connected displays and their count go only to the
// validation. A "(Disconnected)" note therefore reflects the flag saved with the selection, not
// connectedDisplays.
RecordingPreflightSummary::RecordingPreflightSummary(
    const RecordingSettings& settings, std::optional<std::int64_t> connectedDisplayCount,
    const std::optional<std::vector<DisplayDescriptor>>& connectedDisplays)
    : sourceMode(settings.sourceMode),
      applications(applicationDescriptions(settings)),
      windows(windowDescriptions(settings)),
      displays(displayDescriptions(settings)),
      excludedContent(excludedContentDescriptions(settings)),
      audio(audioDescriptions(settings)),
      validation(settings, connectedDisplayCount, connectedDisplays) {}

// Derived from the mode alone, whatever is selected. For fixedDisplay, the fixed display and the
// protected applications are shown and the window section is hidden. Allowed displays and the
// behaviour for excluded ones share one test, so they appear together; the three application
// fields that use usesApplicationSelection do the same.
RecordingSourceSectionVisibility::RecordingSourceSectionVisibility(SourceMode mode)
    : showsFixedDisplay(mode == SourceMode::fixedDisplay),
      showsAllowedDisplays(usesAllowedDisplaySelection(mode)),
      showsExcludedDisplayBehavior(usesAllowedDisplaySelection(mode)),
      showsApplications(usesApplicationSelection(mode)),
      showsProtectedApplications(mode == SourceMode::followMouse || mode == SourceMode::fixedDisplay),
      showsWindows(mode == SourceMode::selectedWindow),
      showsApplicationCaptureScope(usesApplicationSelection(mode)),
      showsExcludedApplicationBehavior(usesApplicationSelection(mode)) {}

}  // namespace zentavo::core
