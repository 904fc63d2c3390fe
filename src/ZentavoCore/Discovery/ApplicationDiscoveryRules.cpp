/*
 * Turns readings of the shareable content, activation policies and window order into three
 * answers: the applications to offer, the process and windows that stand for one application, and
 * the state of one selected window. Each answer is computed from its arguments alone, with no
 * state kept between calls. The list and application paths share the policy, helper and
 * system-component filters, and skip a process that has no entry in the policies. The window path
 * chooses by exact process, identity and window ID instead.
 */
#include "ZentavoCore/Discovery/ApplicationDiscoveryRules.h"

#include "Foundation/Text/TextOperations.h"
#include "ZentavoCore/Selection/ApplicationSelectionReconciler.h"
#include "ZentavoCore/Selection/CurrentProcessExclusionPolicy.h"
#include "ZentavoCore/Selection/Normalization.h"

#include <algorithm>
#include <array>
#include <limits>

namespace zentavo::core {

namespace {

constexpr std::string_view kUnknownApplication = "Unknown Application";

// Compared with identifiers that are already trimmed and lower-cased, so an entry containing a
// capital letter would never match.
constexpr std::array<std::string_view, 7> kSystemComponents = {
    "com.apple.controlcenter",       "com.apple.dock",           "com.apple.loginwindow",
    "com.apple.notificationcenterui", "com.apple.systemuiserver", "com.apple.wallpaper.agent",
    "com.apple.windowmanager",
};

std::optional<std::string> nonEmpty(std::string text) {
    if (text.empty()) return std::nullopt;
    return text;
}

std::vector<CaptureWindowDisplayResolver::DisplayFrame> displayFrames(const ShareableContent& content) {
    std::vector<CaptureWindowDisplayResolver::DisplayFrame> frames;
    frames.reserve(content.displays.size());
    for (const auto& display : content.displays) frames.emplace_back(display.displayID, display.frame);
    return frames;
}

// A window reported without an owning application belongs to no process.
bool ownedBy(const ShareableWindow& window, std::int32_t processID) {
    return window.owningApplication && window.owningApplication->processID == processID;
}

// One process may show several applications' windows (a browser and its web applications): a
// window is an application's when it is named as that application, not merely made by its process.
bool ownedBy(const ShareableWindow& window, const ShareableApplication& application) {
    return ownedBy(window, application.processID) && window.owningApplication->bundleIdentifier == application.bundleIdentifier;
}

// The type of the owner selects the ownedBy overload: a process ID counts the windows of every
// application that process shows, while an application counts only the windows named as its own.
template <typename Owner>
std::int64_t visibleWindowCount(const ShareableContent& content, const Owner& owner) {
    return std::count_if(content.windows.begin(), content.windows.end(), [&](const ShareableWindow& w) {
        return ownedBy(w, owner) && ApplicationDiscoveryRules::isVisible(w);
    });
}

ApplicationWindowSnapshot snapshotOf(const ShareableWindow& window) {
    return {window.windowID, window.frame, window.windowLayer, window.isOnScreen, window.isActive};
}

}  // namespace

std::optional<std::string> ApplicationDiscoveryRules::normalizedBundleIdentifier(std::string_view bundleIdentifier) {
    return nonEmpty(normalizedIdentifier(bundleIdentifier));
}

// An absent name or bundle becomes empty text, which matches none of the patterns. The name is
// lower-cased here, but the bundle must arrive normalized. "Editor Helper" matches by its ending;
// a process named just "Helper" does not, because the pattern includes the leading space.
bool ApplicationDiscoveryRules::isHelper(const std::optional<std::string>& trimmedName,
                                         const std::optional<std::string>& normalizedBundle) {
    const std::string name = normalizedIdentifier(trimmedName.value_or(std::string()));
    const std::string bundle = normalizedBundle.value_or(std::string());
    return name.ends_with(" helper") || name.find("helper (renderer)") != std::string::npos ||
           bundle.ends_with(".helper") || bundle.find(".helper.") != std::string::npos;
}

bool ApplicationDiscoveryRules::isBackgroundOnly(const std::optional<std::string>& trimmedName,
                                                 const std::optional<std::string>& normalizedBundle) {
    if (normalizedBundle &&
        std::find(kSystemComponents.begin(), kSystemComponents.end(), *normalizedBundle) != kSystemComponents.end()) {
        return true;
    }
    return trimmedName && compareLocalizedCaseInsensitive(*trimmedName, "Window Server") == 0;
}

// Both sides must exceed 1, so an on-screen window of 1 x 500 is not visible.
bool ApplicationDiscoveryRules::isVisible(const ShareableWindow& window) {
    return window.isOnScreen && window.frame.width() > 1.0 && window.frame.height() > 1.0;
}

// A bundle identifier in the identity decides alone, and the name is compared only when there is
// none. The identity's bundle identifier is compared as it stands, so it must already be
// normalized. An application whose own identifier is blank normalizes to nothing and cannot match
// an identity that has one.
bool ApplicationDiscoveryRules::matches(const ShareableApplication& application, const ApplicationIdentity& identity) {
    if (identity.bundleIdentifier) {
        return normalizedBundleIdentifier(application.bundleIdentifier) == identity.bundleIdentifier;
    }
    return compareLocalizedCaseInsensitive(trimming(application.applicationName), identity.nameFallback) == 0;
}

// Counts the visible windows once, filters the reported applications against those counts and the
// policies, then passes the survivors through the reconciler, whose entries form the result.
std::vector<TrackedApplication> ApplicationDiscoveryRules::discoverApplications(const ShareableContent& content,
                                                                                const Policies& policies,
                                                                                const ApplicationProcessIdentity& currentProcess,
                                                                                bool showApplicationsWithoutWindows) {
    // Keyed by process and bundle identifier together, so one process showing two applications'
    // windows gives each its own count. The key holds the identifier as reported, and the lookup
    // below must use that same text, not the normalized form.
    std::map<std::pair<std::int32_t, std::string>, std::int64_t> visibleCounts;
    for (const auto& window : content.windows) {
        if (isVisible(window) && window.owningApplication) {
            ++visibleCounts[{window.owningApplication->processID, window.owningApplication->bundleIdentifier}];
        }
    }

    std::vector<TrackedApplication> discovered;
    for (const auto& application : content.applications) {
        const ApplicationProcessIdentity candidate{application.bundleIdentifier, application.processID};
        if (CurrentProcessExclusionPolicy::shouldExclude(candidate, currentProcess, false)) continue;
        const std::string name = trimming(application.applicationName);
        const auto bundle = normalizedBundleIdentifier(application.bundleIdentifier);
        const auto counted = visibleCounts.find({application.processID, application.bundleIdentifier});
        const auto count = counted != visibleCounts.end() ? counted->second : 0;
        const auto policy = policies.find(application.processID);
        if (policy == policies.end()) continue;
        const bool regular = policy->second == ApplicationActivationPolicySnapshot::regular;
        const bool accessory = policy->second == ApplicationActivationPolicySnapshot::accessory;
        if (!(regular || accessory) || isHelper(nonEmpty(name), bundle) || isBackgroundOnly(nonEmpty(name), bundle)) continue;
        // The flag helps regular applications only. With a count of 0 and the flag set, a regular
        // application stays and an accessory is dropped; with a count of 1, both stay whatever the
        // flag says.
        if (!((regular && showApplicationsWithoutWindows) || count > 0)) continue;
        // The identity is made from the reported name even when that is blank; the placeholder
        // serves only as the display name. A process ID below 1 is stored as absent.
        discovered.emplace_back(ApplicationIdentity::reported(application.bundleIdentifier, name),
                                name.empty() ? std::string(kUnknownApplication) : name,
                                application.processID < 1 ? std::nullopt : std::optional<std::int32_t>(application.processID),
                                true, count, false, false);
    }

    std::vector<TrackedApplication> result;
    // No earlier selections are passed in, so the entries come from this discovery. Their order
    // and grouping are the reconciler's, and a count below 0 is raised to 0.
    for (const auto& selection : ApplicationSelectionReconciler::reconcile({}, discovered)) {
        result.emplace_back(selection.identity, selection.lastKnownName, selection.lastKnownProcessIdentifier,
                            selection.isRunning, std::max<std::int64_t>(selection.visibleWindowCount, 0), false, false);
    }
    return result;
}

// Works in three steps: keep the eligible processes that match the identity, rank them and take
// the first, then order that process's visible windows front to back. Nothing is returned when no
// candidate is left. A chosen process without visible windows still gives a snapshot, with no
// frontmost window.
std::optional<ApplicationCaptureSnapshot> ApplicationDiscoveryRules::captureSnapshot(
    const ShareableContent& content, const Policies& policies, const std::vector<std::uint32_t>& frontToBackWindowIDs,
    const ApplicationIdentity& identity, std::optional<std::int32_t> preferredProcessIdentifier,
    std::optional<std::uint32_t> pointerDisplayID, std::optional<std::uint32_t> mainDisplayID,
    const CaptureWindowDisplayResolver& resolver) {
    // These point into the content, so ranking moves pointers rather than copying applications,
    // and they are valid only while the content is.
    std::vector<const ShareableApplication*> candidates;
    for (const auto& application : content.applications) {
        if (!matches(application, identity)) continue;
        const auto policy = policies.find(application.processID);
        if (policy == policies.end()) continue;
        // A regular process qualifies without any window; an accessory needs at least one visible
        // window named as its own.
        const bool eligible = policy->second == ApplicationActivationPolicySnapshot::regular ||
                              (policy->second == ApplicationActivationPolicySnapshot::accessory &&
                               visibleWindowCount(content, application) > 0);
        const std::string name = trimming(application.applicationName);
        const auto bundle = normalizedBundleIdentifier(application.bundleIdentifier);
        if (!eligible || isHelper(nonEmpty(name), bundle) || isBackgroundOnly(nonEmpty(name), bundle)) continue;
        candidates.push_back(&application);
    }
    if (candidates.empty()) return std::nullopt;

    const auto ownedWindows = [&](const ShareableApplication* application) {
        return std::count_if(content.windows.begin(), content.windows.end(),
                             [application](const ShareableWindow& w) { return ownedBy(w, *application); });
    };
    // The preferred process wins, then the one owning more windows, then the lower process ID.
    // Windows that are not visible count too: process 40 with three minimized windows beats
    // process 30 with one visible window, unless 30 is preferred.
    const auto before = [&](const ShareableApplication* a, const ShareableApplication* b) {
        if (preferredProcessIdentifier) {
            const bool aPreferred = a->processID == *preferredProcessIdentifier;
            const bool bPreferred = b->processID == *preferredProcessIdentifier;
            if (aPreferred != bPreferred) return aPreferred;
        }
        const auto aWindows = ownedWindows(a);
        const auto bWindows = ownedWindows(b);
        if (aWindows != bWindows) return aWindows > bWindows;
        return a->processID < b->processID;
    };
    // Entries that tie on every rule, such as two with the same process ID and window count, keep
    // their order in the content.
    std::stable_sort(candidates.begin(), candidates.end(), before);
    const ShareableApplication& chosen = *candidates.front();

    std::map<std::uint32_t, std::size_t> positions;
    // If a window ID is listed twice, try_emplace keeps its first, frontmost position.
    for (std::size_t i = 0; i < frontToBackWindowIDs.size(); ++i) positions.try_emplace(frontToBackWindowIDs[i], i);
    const auto positionOf = [&](std::uint32_t id) {
        const auto it = positions.find(id);
        // A window absent from the list sorts behind every listed one.
        return it == positions.end() ? std::numeric_limits<std::size_t>::max() : it->second;
    };
    std::vector<const ShareableWindow*> windows;
    for (const auto& window : content.windows) {
        if (ownedBy(window, chosen) && isVisible(window)) windows.push_back(&window);
    }
    // With the list 12, 7 and the windows 7, 12 and 30, the order becomes 12, 7, 30. When the list
    // is empty all positions tie, so the lower layer comes first and then the lower window ID,
    // which keeps the result independent of the content's order.
    std::stable_sort(windows.begin(), windows.end(), [&](const ShareableWindow* a, const ShareableWindow* b) {
        const auto aPosition = positionOf(a->windowID);
        const auto bPosition = positionOf(b->windowID);
        if (aPosition != bPosition) return aPosition < bPosition;
        if (a->windowLayer != b->windowLayer) return a->windowLayer < b->windowLayer;
        return a->windowID < b->windowID;
    });

    ApplicationCaptureSnapshot snapshot;
    for (const auto* window : windows) snapshot.visibleWindows.push_back(snapshotOf(*window));
    // Stays absent when no window is visible, leaving the resolver to decide from the displays,
    // the pointer's display and the main display.
    std::optional<Rect> frontmostFrame;
    if (!windows.empty()) {
        snapshot.frontmostWindowID = windows.front()->windowID;
        frontmostFrame = windows.front()->frame;
    }
    snapshot.activeDisplayID = resolver.activeDisplayID(frontmostFrame, displayFrames(content), pointerDisplayID, mainDisplayID);
    const std::string name = trimming(chosen.applicationName);
    // The identity comes from the chosen process, not from the one asked for, which lends only its
    // fallback name when the reported name is blank. The window count equals the length of the
    // visible window list.
    snapshot.application = TrackedApplication(ApplicationIdentity::reported(chosen.bundleIdentifier, name),
                                              name.empty() ? identity.nameFallback : name, chosen.processID, true,
                                              static_cast<std::int64_t>(windows.size()), false, false);
    return snapshot;
}

// Finds the owning application first and then the window, returning nothing if either is gone.
// Visibility is not required, so a minimized window still gives a snapshot that carries its
// on-screen state.
std::optional<SelectedWindowCaptureSnapshot> ApplicationDiscoveryRules::captureWindowSnapshot(
    const ShareableContent& content, const ApplicationProcessIdentity& currentProcess, const SelectedWindowReference& reference,
    std::optional<std::uint32_t> pointerDisplayID, std::optional<std::uint32_t> mainDisplayID,
    const CaptureWindowDisplayResolver& resolver) {
    const auto owner = std::find_if(content.applications.begin(), content.applications.end(), [&](const ShareableApplication& a) {
        // A reference with a process ID of 0 or less finds no owner, even if the content lists an
        // application with that ID.
        if (reference.processIdentifier <= 0 || a.processID != reference.processIdentifier) return false;
        const auto bundle = normalizedBundleIdentifier(a.bundleIdentifier);
        // The process ID alone is not enough: the system can reuse it, and one process may stand
        // for several applications.
        if (a.identity().id() != reference.applicationIdentity.id()) return false;
        return !CurrentProcessExclusionPolicy::shouldExclude(ApplicationProcessIdentity{bundle, reference.processIdentifier},
                                                              currentProcess, false);
    });
    if (owner == content.applications.end()) return std::nullopt;

    // The window ID must still belong to the referenced process; an ID now owned by another
    // process is treated as gone.
    const auto window = std::find_if(content.windows.begin(), content.windows.end(), [&](const ShareableWindow& w) {
        return w.windowID == reference.windowID && ownedBy(w, reference.processIdentifier);
    });
    if (window == content.windows.end()) return std::nullopt;

    SelectedWindowCaptureSnapshot snapshot;
    snapshot.window = snapshotOf(*window);
    snapshot.activeDisplayID = resolver.activeDisplayID(window->frame, displayFrames(content), pointerDisplayID, mainDisplayID);
    const std::string name = trimming(owner->applicationName);
    // Keeps the reference's identity rather than deriving a new one, so the result stays tied to
    // the selection. The count is by process ID and covers visible windows only, so it can be 0
    // when the selected window is minimized.
    snapshot.application = TrackedApplication(reference.applicationIdentity,
                                              name.empty() ? reference.applicationIdentity.nameFallback : name,
                                              reference.processIdentifier, true,
                                              visibleWindowCount(content, reference.processIdentifier), false, false);
    return snapshot;
}

}  // namespace zentavo::core
