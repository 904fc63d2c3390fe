/*
 * Builds the display and application lists that diagnostics show for a capture session. The
 * settings constructor starts from the member-wise one with empty lists, then works out allowed
 * and excluded displays from the source mode and the connected displays. The list members take
 * their values through sortedUnique in both constructors, so equal choices given in a different
 * order or with repeats yield equal lists for the defaulted comparison.
 */
#include "ZentavoCore/Recording/CaptureDiagnosticsConfiguration.h"

#include "ZentavoCore/Selection/DisplayIdentity.h"

#include <algorithm>
#include <utility>

namespace zentavo::core {
namespace {

// Sorting comes first because std::unique removes only neighbouring equals: {3, 1, 3} becomes {1,
// 3, 3} and then {1, 3}.
std::vector<std::uint32_t> sortedUnique(std::vector<std::uint32_t> numbers) {
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

// Duplicates are dropped by ==, while the order comes from id(). Unequal identities that share an
// id text would therefore both stay, in input order, which is what the stable sort keeps.
std::vector<ApplicationIdentity> sortedUnique(std::vector<ApplicationIdentity> applications) {
    std::vector<ApplicationIdentity> unique;
    for (auto& application : applications) {
        if (std::find(unique.begin(), unique.end(), application) == unique.end()) {
            unique.push_back(std::move(application));
        }
    }
    std::stable_sort(unique.begin(), unique.end(),
                     [](const ApplicationIdentity& a, const ApplicationIdentity& b) { return a.id() < b.id(); });
    return unique;
}

// Keeps the order of the connected list. Allowed numbers that are not connected have no effect:
// connected {1, 2, 3} with allowed {2, 9} gives {1, 3}.
std::vector<std::uint32_t> allExcept(const std::vector<std::uint32_t>& connected,
                                     const std::vector<std::uint32_t>& allowed) {
    std::vector<std::uint32_t> excluded;
    for (const auto number : connected) {
        if (std::find(allowed.begin(), allowed.end(), number) == allowed.end()) {
            excluded.push_back(number);
        }
    }
    return excluded;
}

}  // namespace

CaptureDiagnosticsConfiguration::CaptureDiagnosticsConfiguration(
    RecordingSettings::SourceMode mode, std::vector<std::uint32_t> allowed, std::vector<std::uint32_t> excluded,
    std::vector<ApplicationIdentity> applications, ApplicationCaptureScope captureScope, SystemAudioScope audioScope,
    ExcludedContentAudioBehavior contentAudioBehavior)
    : sourceMode(mode),
      allowedDisplayIDs(sortedUnique(std::move(allowed))),
      excludedDisplayIDs(sortedUnique(std::move(excluded))),
      selectedApplications(sortedUnique(std::move(applications))),
      applicationCaptureScope(captureScope),
      systemAudioScope(audioScope),
      excludedContentAudioBehavior(contentAudioBehavior) {}

CaptureDiagnosticsConfiguration::CaptureDiagnosticsConfiguration(const RecordingSettings& settings,
                                                                 const std::vector<DisplayDescriptor>& connectedDisplays)
    : CaptureDiagnosticsConfiguration(settings.sourceMode, {}, {}, {}, settings.applicationCaptureScope,
                                      settings.systemAudioScope, settings.excludedContentAudioBehavior) {
    std::vector<std::uint32_t> connected;
    for (const auto& display : connectedDisplays) {
        connected.push_back(display.id);
    }
    connected = sortedUnique(std::move(connected));

    std::vector<std::uint32_t> allowed;
    std::vector<std::uint32_t> excluded;
    using SettingsMode = RecordingSettings::SourceMode;
    switch (settings.sourceMode) {
        case SettingsMode::followMouse:
        case SettingsMode::selectedApplicationsAndDisplays:
            // A selection without a last known display number cannot be listed and is skipped.
            // Numbers are not checked against the connected displays, so an allowed display that
            // is unplugged still appears as allowed.
            for (const auto& selection : settings.displaySelections) {
                if (selection.isAllowed && selection.lastKnownDisplayID) {
                    allowed.push_back(*selection.lastKnownDisplayID);
                }
            }
            // With nothing allowed, every connected display ends up excluded.
            excluded = allExcept(connected, allowed);
            break;
        case SettingsMode::fixedDisplay:
            if (settings.fixedDisplayID) {
                allowed.push_back(*settings.fixedDisplayID);
            } else {
                // Without a fixed number the choice falls on the first main display with a stable
                // hardware identifier, else on the first display that has one. If displays 4, 5
                // and 6 are connected, 4 has no stable identifier and 6 is main, 6 is chosen; with
                // no main among them it would be 5. If none qualifies, nothing is allowed.
                const DisplayDescriptor* first = nullptr;
                const DisplayDescriptor* firstMain = nullptr;
                for (const auto& display : connectedDisplays) {
                    if (!DisplayIdentity::isStableHardwareIdentifier(display.persistentIdentifier)) {
                        continue;
                    }
                    first = first ? first : &display;
                    if (display.isMain && !firstMain) {
                        firstMain = &display;
                    }
                }
                if (const auto* chosen = firstMain ? firstMain : first) {
                    allowed.push_back(chosen->id);
                }
            }
            excluded = allExcept(connected, allowed);
            break;
        case SettingsMode::selectedApplications:
        case SettingsMode::selectedWindow:
            // These modes do not choose by display, so all connected displays count as allowed and
            // the excluded list stays empty.
            allowed = connected;
            break;
    }

    std::vector<ApplicationIdentity> applications;
    for (const auto& selection : settings.applicationSelections) {
        if (selection.isSelected) {
            applications.push_back(selection.identity);
        }
    }
    // The allowed list may still hold repeats here, since two selections can carry the same last
    // known number.
    allowedDisplayIDs = sortedUnique(std::move(allowed));
    excludedDisplayIDs = sortedUnique(std::move(excluded));
    selectedApplications = sortedUnique(std::move(applications));
}

}  // namespace zentavo::core
