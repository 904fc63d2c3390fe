/*
 * Turns a snapshot of shareable content into what a preview pass works with. A saved selection is
 * matched to running applications, each application's windows are filtered, and from those come
 * both the descriptors for the picker and the one window that stands for the application. Choosing
 * that window is left to SourcePreviewRepresentativeWindowPolicy, which gets the windows as
 * candidates with their stacking positions. The functions share no state; the content and the
 * stacking order are passed in by the caller.
 */
#include "ZentavoCore/Previews/SourcePreviewWindowCatalogPolicy.h"

#include "Foundation/Text/TextOperations.h"
#include "Foundation/Text/Unicode.h"
#include "ZentavoCore/Previews/SourcePreviewRepresentativeWindowPolicy.h"
#include "ZentavoCore/Selection/CurrentProcessExclusionPolicy.h"
#include "ZentavoCore/Selection/Normalization.h"

#include <algorithm>
#include <cmath>

namespace zentavo::core {

namespace {

// Same limits as the size check in SourcePreviewRepresentativeWindowPolicy, so a window that
// passes here is not turned down there for its size. Change both together.
bool catalogableSize(const Rect& frame) {
    const double width = frame.width();
    const double height = frame.height();
    return std::isfinite(width) && std::isfinite(height) && width > 1 && height > 1;
}

bool ignoredInTitle(char32_t scalar) {
    switch (scalar) {
        case 0x200B:
        case 0x200C:
        case 0x200D:
        case 0x2060:
        case 0xFEFF:
            return true;
        default:
            break;
    }
    // White space and line breaks cover the whole separator category (Zs, Zl, Zp).
    return isMember(CharacterClass::whitespacesAndNewlines, scalar) || isMember(CharacterClass::controls, scalar);
}

}  // namespace

FrontToBackOrder SourcePreviewWindowCatalogPolicy::frontToBackOrder(const std::vector<std::uint32_t>& frontToBackWindowIDs) {
    FrontToBackOrder order;
    std::int64_t position = 0;
    for (const auto windowID : frontToBackWindowIDs) {
        // emplace leaves an existing entry alone, which keeps the front-most position, while the
        // counter still moves on: 7, 9, 7, 4 gives 7 at 0, 9 at 1 and 4 at 3.
        order.emplace(windowID, position);
        ++position;
    }
    return order;
}

bool SourcePreviewWindowCatalogPolicy::hasUserVisibleTitle(const std::optional<std::string_view>& title) {
    if (!title) return false;
    const auto scalars = unicodeScalars(*title);
    // One visible scalar is enough. An empty title has none, so it counts as untitled just like an
    // absent one.
    return std::any_of(scalars.begin(), scalars.end(), [](char32_t scalar) { return !ignoredInTitle(scalar); });
}

std::vector<ShareableWindow> SourcePreviewWindowCatalogPolicy::catalogWindows(const ShareableApplication& application,
                                                                              const ShareableContent& content) {
    std::vector<ShareableWindow> windows;
    for (const auto& window : content.windows) {
        // The application's own windows: its process may also show another application's.
        if (window.owningApplication != application) continue;
        // Off-screen windows are not dropped here; representativeWindow leaves them out later
        // through its policy, and the descriptor carries the flag on.
        if (window.windowLayer != 0 || !catalogableSize(window.frame)) continue;
        const bool titled = hasUserVisibleTitle(std::string_view(window.title));
        // An untitled window must reach both limits: 120 x 80 stays, 119 x 500 goes. A titled one
        // needs only the size check above.
        if (!titled && !(window.frame.width() >= 120 && window.frame.height() >= 80)) continue;
        windows.push_back(window);
    }
    return windows;
}

// The reference joins the requested identity to the process and window actually found. The bundle
// identifier is passed as present even when blank; the descriptor's constructor then falls back to
// the identity's.
SourcePreviewWindowDescriptor SourcePreviewWindowCatalogPolicy::windowDescriptor(const ShareableWindow& window,
                                                                                 const ShareableApplication& application,
                                                                                 const ApplicationIdentity& requestedIdentity) {
    SelectedWindowReference reference{requestedIdentity, application.processID, window.windowID};
    return SourcePreviewWindowDescriptor(std::move(reference), window.title, application.applicationName,
                                         std::optional<std::string>(application.bundleIdentifier), window.frame, window.isActive,
                                         window.isOnScreen);
}

// A strict "comes before" test fit for sorting: descriptors equal in all five keys give false both
// ways. Names or titles that compare as equal, such as ones differing only in letter case, fall
// through to the next key, and the window ID settles what is left.
bool SourcePreviewWindowCatalogPolicy::windowDescriptorOrder(const SourcePreviewWindowDescriptor& a,
                                                             const SourcePreviewWindowDescriptor& b) {
    if (const int byName = compareLocalizedCaseInsensitive(a.applicationName, b.applicationName); byName != 0) return byName < 0;
    if (a.isActive != b.isActive) return a.isActive;
    if (const int byTitle = compareLocalizedCaseInsensitive(a.title, b.title); byTitle != 0) return byTitle < 0;
    if (a.reference.processIdentifier != b.reference.processIdentifier)
        return a.reference.processIdentifier < b.reference.processIdentifier;
    return a.reference.windowID < b.reference.windowID;
}

std::optional<ShareableWindow> SourcePreviewWindowCatalogPolicy::representativeWindow(const std::vector<ShareableWindow>& windows,
                                                                                      const FrontToBackOrder& order) {
    std::vector<SourcePreviewWindowCandidate> candidates;
    candidates.reserve(windows.size());
    for (const auto& window : windows) {
        std::optional<std::int64_t> position;
        // A window missing from the order keeps an empty position and so ranks behind those that
        // have one, if layer and active state are equal.
        if (const auto it = order.find(window.windowID); it != order.end()) position = it->second;
        candidates.push_back({window.windowID, window.frame, window.windowLayer, window.isOnScreen, window.isActive, position});
    }
    const auto preferred = SourcePreviewRepresentativeWindowPolicy::preferred(candidates);
    // Empty when no window is both on screen and of usable size, even if the list itself is not
    // empty.
    if (!preferred) return std::nullopt;
    // The policy hands back only a candidate, so the full window is looked up again by its ID;
    // with a repeated ID the first one is returned.
    const auto it = std::find_if(windows.begin(), windows.end(),
                                 [&](const ShareableWindow& window) { return window.windowID == preferred->windowID; });
    if (it == windows.end()) return std::nullopt;
    return *it;
}

bool SourcePreviewWindowCatalogPolicy::isRecorder(const ShareableApplication& application,
                                                  const ApplicationProcessIdentity& currentProcess) {
    const ApplicationProcessIdentity candidate{application.bundleIdentifier, application.processID};
    return CurrentProcessExclusionPolicy::shouldExclude(candidate, currentProcess, false);
}

std::vector<ShareableApplication> SourcePreviewWindowCatalogPolicy::resolveApplications(
    const PersistedApplicationSelection& selection, const ShareableContent& content,
    const ApplicationProcessIdentity& currentProcess) {
    const ApplicationIdentity& identity = selection.identity;
    std::vector<ShareableApplication> matches;
    for (const auto& application : content.applications) {
        // Tested before matching, so the recorder stays out even when the selection names it.
        if (isRecorder(application, currentProcess)) continue;
        // Only the running application's side is normalized or trimmed here. The identity must
        // already hold its identifier in normalized form, or the exact comparison fails.
        const bool matched = identity.bundleIdentifier
                                 ? normalizedIdentifier(application.bundleIdentifier) == *identity.bundleIdentifier
                                 : compareLocalizedCaseInsensitive(trimming(application.applicationName), identity.nameFallback) == 0;
        if (matched) matches.push_back(application);
    }
    const auto lastKnown = selection.lastKnownProcessIdentifier;
    // With matches 10, 20 and 30 and a last known process of 30, the result is 30, 10, 20. If that
    // process is gone, plain ascending order remains.
    std::stable_sort(matches.begin(), matches.end(), [lastKnown](const ShareableApplication& a, const ShareableApplication& b) {
        if (lastKnown) {
            const bool aIsLast = a.processID == *lastKnown;
            const bool bIsLast = b.processID == *lastKnown;
            if (aIsLast != bIsLast) return aIsLast;
        }
        return a.processID < b.processID;
    });
    return matches;
}

}  // namespace zentavo::core
