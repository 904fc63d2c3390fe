/*
 * Turns a capture recipe into a concrete platform filter by checking it against one snapshot of
 * displays, applications and windows. The dispatch on the recipe's target sends each kind through
 * lookup helpers that either find the live object or throw, and the result pairs the filter with
 * metadata describing what was applied. Display-based targets must first pass the hardware
 * identity check, while a single window is checked by its number or its owner instead. Nothing is
 * kept between calls, so a result is only as current as the content handed in. For a display
 * target, processes launched around the time of the snapshot can be merged in afterwards, which
 * relies on the protected sets stored in the result.
 */
#include "ZentavoCore/Capture/ScreenCaptureFilterFactory.h"

#include "Foundation/Text/TextOperations.h"
#include "ZentavoCore/Capture/CaptureEngineError.h"
#include "ZentavoCore/Selection/CurrentProcessExclusionPolicy.h"
#include "ZentavoCore/Selection/Normalization.h"

#include <algorithm>
#include <set>

namespace zentavo::core {

namespace {

// Identifiers with this prefix are derived from the display number, so they cannot show that a
// number still belongs to the same hardware. The display check refuses them both as the expected
// and as the current identity.
constexpr std::string_view numberedPrefix = "cgdisplay:";

bool isNumberedIdentifier(std::string_view identifier) { return identifier.starts_with(numberedPrefix); }

// The normalized bundle identifier, or nothing when absent or blank.
std::optional<std::string> meaningfulBundle(const std::optional<std::string>& bundleIdentifier) {
    // Absent and blank identifiers both come back as nothing, so callers need a single test. An
    // application lookup then falls back to the process number, while an owned-window request is
    // refused.
    if (!bundleIdentifier) return std::nullopt;
    std::string normalized = normalizedIdentifier(*bundleIdentifier);
    if (normalized.empty()) return std::nullopt;
    return normalized;
}

ApplicationIdentitySet filterIdentitySet(const std::vector<ApplicationIdentity>& identities) {
    return ApplicationIdentitySet(identities.begin(), identities.end());
}

}  // namespace

// Carries both bundle and process number, so that a later lookup can find the bundle and still
// prefer this very process when several share it.
CaptureApplicationReference ScreenCaptureFilterFactory::reference(const ShareableApplication& application) {
    return CaptureApplicationReference{application.bundleIdentifier, application.processID};
}

bool ScreenCaptureFilterFactory::isRecorder(const ShareableApplication& application,
                                            const ApplicationProcessIdentity& currentProcess) {
    // The last argument is fixed at false, so the answer does not vary with the recipe. Callers
    // that honour includeRecorderWindows test that flag themselves before acting on the result.
    return CurrentProcessExclusionPolicy::shouldExclude(
        ApplicationProcessIdentity{application.bundleIdentifier, application.processID}, currentProcess, false);
}

// Finds the display by number, then demands proof that the number still means the expected
// hardware. The result refers into context.content.displays, so it must not outlive that content.
// The order of the tests decides the error: a missing display is reported before a faulty recipe,
// and a faulty recipe before a changed identity.
const ShareableDisplay& ScreenCaptureFilterFactory::resolvedDisplay(std::uint32_t displayID,
                                                                    const std::optional<DisplayIdentity>& expectedIdentity,
                                                                    const Context& context) {
    const auto& displays = context.content.displays;
    const auto found = std::find_if(displays.begin(), displays.end(),
                                    [&](const ShareableDisplay& display) { return display.displayID == displayID; });
    if (found == displays.end()) {
        throw CaptureEngineError::displayUnavailable(displayID);
    }
    // lastKnownDisplayID is optional, and an empty optional compares unequal to any number, so an
    // identity without a remembered number is refused here too.
    if (!expectedIdentity || expectedIdentity->lastKnownDisplayID != displayID) {
        throw CaptureEngineError::invalidFilterRecipe();
    }
    if (isNumberedIdentifier(expectedIdentity->persistentIdentifier)) {
        throw CaptureEngineError::stableDisplayIdentityUnavailable(displayID);
    }
    // The lookup may be an empty function, and calling one would throw std::bad_function_call. The
    // fallback builds an identifier from the number alone, and if that carries the numbered prefix
    // the next test rejects it, so a missing lookup does not pass as proof of identity.
    const std::string current = context.displayIdentifier ? context.displayIdentifier(displayID)
                                                          : DisplayDescriptor::numberedIdentifier(displayID);
    if (isNumberedIdentifier(current)) {
        throw CaptureEngineError::stableDisplayIdentityUnavailable(displayID);
    }
    // The expected identifier is compared exactly as stored: a hand-edited one never matches.
    if (normalizedIdentifier(current) != expectedIdentity->persistentIdentifier) {
        throw CaptureEngineError::displayIdentityChanged(displayID);
    }
    return *found;
}

// Scans the applications once and fills two separate lists. The display is taken as given: its
// identity must already have been confirmed by resolvedDisplay.
ScreenCaptureFilterFactory::DisplayFilter ScreenCaptureFilterFactory::displayFilter(
    const ShareableDisplay& display, bool includeRecorderWindows,
    const std::vector<ApplicationIdentity>& protectedApplications, const Context& context) {
    const ApplicationIdentitySet protectedSet = filterIdentitySet(protectedApplications);
    DisplayFilter result;
    result.filter.displayID = display.displayID;
    // The recorder's own process is left out whole. A protected application's process is listed
    // apart: it may also show an ordinary application (a browser and one of its installed web
    // applications), whose windows stay in the picture; the frame keeps out each window named
    // as the protected application, and each that names nothing while anything is protected.
    const auto add = [](std::vector<std::int32_t>& list, std::int32_t processID) {
        // Several application entries can share one process, so a number is added once, in the
        // order the content first lists it.
        if (std::find(list.begin(), list.end(), processID) == list.end()) list.push_back(processID);
    };
    for (const auto& application : context.content.applications) {
        const bool isProtected = ProtectedApplicationFilterPolicy::shouldExclude(application.identity(), protectedSet);
        // This test and the protected one are independent: a recorder that is itself protected
        // lands in both lists when its windows are not wanted.
        if (!includeRecorderWindows && isRecorder(application, context.currentProcess)) {
            add(result.filter.excludedProcessIDs, application.processID);
        }
        if (isProtected) add(result.filter.protectedProcessIDs, application.processID);
        // The set takes positive process numbers only, while the filter's list above takes the
        // number as reported. excludeLaunchedProcesses applies the same limit, so the set holds
        // positive numbers throughout.
        if (isProtected && application.processID > 0) {
            result.protectedProcessIdentifiers.insert(application.processID);
        }
    }
    return result;
}

// Amends an already resolved filter in place, so it must run after resolve and before the filter
// is put to use.
void ScreenCaptureFilterFactory::excludeLaunchedProcesses(ResolvedScreenCaptureFilter& resolved,
                                                          const ProcessIdentifierSet& launched) {
    auto* filter = std::get_if<platform::DisplayExcludingApplications>(&resolved.filter);
    // Filters of another kind, and display filters built without protected applications, are left
    // untouched.
    if (filter == nullptr || resolved.protectedApplicationIdentities.empty()) return;
    for (const auto processID : launched) {
        // Inserting into the set doubles as the duplicate test. With 40 already known and 0, 40
        // and 52 reported, 0 is not a usable number, 40 fails to insert, and 52 alone reaches the
        // filter's list.
        if (processID <= 0 || !resolved.protectedProcessIdentifiers.insert(processID).second) continue;
        if (std::find(filter->protectedProcessIDs.begin(), filter->protectedProcessIDs.end(), processID) ==
            filter->protectedProcessIDs.end()) {
            filter->protectedProcessIDs.push_back(processID);
        }
    }
    // The metadata holds its own copy of the set, so it has to be refreshed or it would describe
    // the filter as it was before the additions.
    resolved.metadata.protectedProcessIdentifiers = resolved.protectedProcessIdentifiers;
}

// A usable bundle identifier decides the search by itself. If no application carries it the result
// is empty, even when the remembered process number is still listed, because that number may by
// now belong to another program.
std::optional<ShareableApplication> ScreenCaptureFilterFactory::resolvedApplication(
    const CaptureApplicationReference& reference, const ShareableContent& content) {
    std::vector<ShareableApplication> candidates;
    if (const auto bundle = meaningfulBundle(reference.bundleIdentifier)) {
        for (const auto& application : content.applications) {
            if (lowercased(application.bundleIdentifier) == *bundle) candidates.push_back(application);
        }
    } else if (reference.processID) {
        for (const auto& application : content.applications) {
            if (application.processID == *reference.processID) candidates.push_back(application);
        }
    } else {
        return std::nullopt;
    }
    // Among several processes of one bundle, the remembered process wins, then the oldest.
    const auto before = [&](const ShareableApplication& a, const ShareableApplication& b) {
        // With processes 310, 205 and 480 of one bundle and 480 remembered, 480 is chosen. If 480
        // has gone, neither remaining process matches and the lowest number, 205, is taken.
        if (reference.processID) {
            const bool aMatches = a.processID == *reference.processID;
            const bool bMatches = b.processID == *reference.processID;
            if (aMatches != bMatches) return aMatches;
        }
        return a.processID < b.processID;
    };
    const auto first = std::min_element(candidates.begin(), candidates.end(), before);
    // min_element returns the end iterator for an empty list, so this covers the case where
    // nothing matched.
    if (first == candidates.end()) return std::nullopt;
    return *first;
}

// All or nothing: the result has one application per reference, in the order of the references, or
// the call throws. A partial match is not returned, since the capture would then silently lack an
// application.
std::vector<ShareableApplication> ScreenCaptureFilterFactory::resolvedApplications(
    const std::vector<CaptureApplicationReference>& references, const ShareableContent& content) {
    if (references.empty()) {
        throw CaptureEngineError::invalidFilterRecipe();
    }
    std::vector<ShareableApplication> kept;
    std::set<std::int32_t> seen;
    for (const auto& reference : references) {
        const auto application = resolvedApplication(reference, content);
        // The set rejects a second reference that resolves to the same process. Two references
        // that both lead to process 205 keep one entry, and the count check below then fails with
        // 1 against 2.
        if (application && seen.insert(application->processID).second) {
            kept.push_back(*application);
        }
    }
    // Two references to one running application fail like a vanished one.
    if (kept.size() != references.size()) {
        throw CaptureEngineError::applicationUnavailable();
    }
    return kept;
}

std::vector<ShareableWindow> ScreenCaptureFilterFactory::resolvedWindows(const std::vector<std::uint32_t>& windowIDs,
                                                                         const ShareableContent& content) {
    // The set removes repeats and sorts, so a request for 9, 4, 9 is looked up and returned as 4,
    // 9. Callers must compare counts with the distinct numbers and not with the raw request.
    const std::set<std::uint32_t> distinct(windowIDs.begin(), windowIDs.end());
    if (distinct.empty()) {
        throw CaptureEngineError::invalidFilterRecipe();
    }
    std::vector<ShareableWindow> windows;
    for (const auto id : distinct) {
        const auto found = std::find_if(content.windows.begin(), content.windows.end(),
                                        [id](const ShareableWindow& window) { return window.windowID == id; });
        if (found == content.windows.end()) {
            // One missing window fails the whole request, and the error names the lowest missing
            // number because the set is walked in ascending order.
            throw CaptureEngineError::windowUnavailable(id);
        }
        windows.push_back(*found);
    }
    return windows;
}

// Judges the request alone, without looking at the content. A true result guarantees a positive
// process number and a non-blank bundle, and resolvedOwnedWindowFilter depends on that when it
// dereferences the process number.
bool OwnedWindowCaptureAuthorizationPolicy::isValidRequest(const CaptureApplicationReference& application,
                                                           std::uint32_t windowID,
                                                           const ApplicationProcessIdentity& currentProcess) {
    if (windowID == 0) return false;
    if (!application.processID || *application.processID < 1) return false;
    const auto bundle = meaningfulBundle(application.bundleIdentifier);
    if (!bundle) return false;
    // An unknown or non-positive recorder process number cannot identify the recorder, so the
    // comparison is skipped and the bundle test below still applies.
    if (currentProcess.processID && *currentProcess.processID > 0 && *currentProcess.processID == *application.processID) {
        return false;
    }
    const auto recorderBundle = meaningfulBundle(currentProcess.bundleIdentifier);
    // A different process with the recorder's bundle is refused as well. When the recorder has no
    // usable bundle, the process comparison above is the only one that can tell them apart.
    return !recorderBundle || *recorderBundle != *bundle;
}

ResolvedScreenCaptureFilter ScreenCaptureFilterFactory::resolvedOwnedWindowFilter(
    const CaptureApplicationReference& application, std::uint32_t windowID, std::uint64_t generation,
    const Context& context) {
    // Must come first: the ownership test below dereferences application.processID, which may be
    // empty in a request that has not passed.
    if (!OwnedWindowCaptureAuthorizationPolicy::isValidRequest(application, windowID, context.currentProcess)) {
        throw CaptureEngineError::invalidFilterRecipe();
    }
    const auto& windows = context.content.windows;
    const auto found = std::find_if(windows.begin(), windows.end(),
                                    [windowID](const ShareableWindow& window) { return window.windowID == windowID; });
    // A window without a known owner is treated like a missing one, since its ownership cannot be
    // confirmed.
    if (found == windows.end() || !found->owningApplication) {
        throw CaptureEngineError::windowUnavailable(windowID);
    }
    const ShareableApplication& owner = *found->owningApplication;
    const auto ownerBundle = meaningfulBundle(owner.bundleIdentifier);
    // Both process and bundle must still match. A window number or a process number can be reused
    // after its holder is gone, so agreement on one of them is not enough.
    if (owner.processID != *application.processID || !ownerBundle ||
        *ownerBundle != meaningfulBundle(application.bundleIdentifier)) {
        throw CaptureEngineError::windowUnavailable(windowID);
    }
    ResolvedScreenCaptureFilter result;
    result.filter = platform::DesktopIndependentWindow{found->windowID, owner.bundleIdentifier};
    result.metadata.generation = generation;
    // The bundle is recorded as the content spells it, not as the request did. The process number
    // is the same on both sides by now.
    result.metadata.applications = {CaptureApplicationReference{owner.bundleIdentifier, application.processID}};
    result.metadata.windowIDs = {found->windowID};
    return result;
}

// Includes the recorder as the sole application and then excepts its windows, which leaves a valid
// display filter with nothing to show. It serves as the waiting state when the user's selection
// has nothing to capture yet.
ResolvedScreenCaptureFilter ScreenCaptureFilterFactory::emptyRecorderAnchor(const DisplayIdentity& displayIdentity,
                                                                            const Context& context) {
    if (!displayIdentity.lastKnownDisplayID) {
        throw CaptureEngineError::invalidFilterRecipe();
    }
    const std::uint32_t displayID = *displayIdentity.lastKnownDisplayID;
    (void)resolvedDisplay(displayID, displayIdentity, context);
    const auto& applications = context.content.applications;
    const auto recorder = std::find_if(applications.begin(), applications.end(), [&](const ShareableApplication& a) {
        return isRecorder(a, context.currentProcess);
    });
    // The filter needs a listed application to include, so without the recorder in the content
    // there is no anchor to build.
    if (recorder == applications.end()) {
        throw CaptureEngineError::applicationUnavailable();
    }
    platform::DisplayIncludingApplications filter{displayID, {recorder->processID}, {}};
    // The exceptions are the recorder's windows in this content. Windows without an owner need no
    // exception, because the filter includes applications and not windows.
    for (const auto& window : context.content.windows) {
        if (window.owningApplication && window.owningApplication->processID == recorder->processID) {
            filter.exceptingWindowIDs.push_back(window.windowID);
        }
    }
    ResolvedScreenCaptureFilter result;
    result.filter = std::move(filter);
    result.metadata.displayID = displayID;
    return result;
}

// Unlike resolve, this tolerates a selection that is not available yet and falls back to the empty
// anchor. A display that fails its identity check still throws on the anchor and application
// paths.
ResolvedScreenCaptureFilter ScreenCaptureFilterFactory::resolveInitialDynamicVisualFilter(
    const DisplayIdentity& displayIdentity, const RecordingSettings& settings, const Context& context) {
    if (settings.sourceMode == RecordingSettings::SourceMode::selectedWindow) {
        if (settings.selectedWindow) {
            const auto& selected = *settings.selectedWindow;
            try {
                // An owned window is captured apart from any display, so displayIdentity is not
                // consulted when this succeeds. The first filter carries generation 0.
                return resolvedOwnedWindowFilter(
                    CaptureApplicationReference{selected.applicationIdentity.bundleIdentifier, selected.processIdentifier},
                    selected.windowID, 0, context);
            } catch (const CaptureEngineError&) {
                // The chosen window is gone: the session starts on the empty anchor and waits.
            }
        }
        return emptyRecorderAnchor(displayIdentity, context);
    }
    if (!usesApplicationSelection(settings.sourceMode) || !displayIdentity.lastKnownDisplayID) {
        throw CaptureEngineError::invalidFilterRecipe();
    }
    const std::uint32_t displayID = *displayIdentity.lastKnownDisplayID;
    (void)resolvedDisplay(displayID, displayIdentity, context);
    ApplicationIdentitySet selected;
    for (const auto& selection : settings.applicationSelections) {
        // Entries the user has switched off stay in the settings, so the flag has to be checked
        // here.
        if (selection.isSelected) selected.insert(selection.identity);
    }
    std::vector<ShareableApplication> candidates;
    std::set<std::int32_t> seen;
    for (const auto& application : context.content.applications) {
        // A selected recorder is passed over without an error, whereas resolve refuses a recipe
        // that names it. Every process of a selected identity is taken, not just one as in
        // resolvedApplication. The insertion stands last so that only accepted processes are
        // marked as seen.
        if (selected.contains(application.identity()) && !isRecorder(application, context.currentProcess) &&
            seen.insert(application.processID).second) {
            candidates.push_back(application);
        }
    }
    if (candidates.empty()) {
        return emptyRecorderAnchor(displayIdentity, context);
    }
    // Ordering by process number makes the filter independent of the order in which the content
    // lists applications: 480, 205 and 205, 480 give the same lists.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const ShareableApplication& a, const ShareableApplication& b) { return a.processID < b.processID; });
    platform::DisplayIncludingApplications filter{displayID, {}, {}};
    ResolvedScreenCaptureFilter result;
    result.metadata.displayID = displayID;
    for (const auto& application : candidates) {
        // The two lists and the metadata grow together, so the same index refers to the same
        // application in all three.
        filter.includedProcessIDs.push_back(application.processID);
        filter.includedApplicationIDs.push_back(application.bundleIdentifier);
        result.metadata.applications.push_back(reference(application));
    }
    result.filter = std::move(filter);
    return result;
}

// Each branch validates before it fills the result, and any failure leaves by exception, so
// callers never receive a half-built filter.
ResolvedScreenCaptureFilter ScreenCaptureFilterFactory::resolve(const CaptureFilterRecipe& recipe,
                                                                std::uint64_t generation, const Context& context) {
    ResolvedScreenCaptureFilter result;
    result.metadata.generation = generation;
    const auto& target = recipe.target;
    if (const auto* display = std::get_if<capture_target::Display>(&target)) {
        const auto& resolved = resolvedDisplay(display->displayID, recipe.expectedDisplayIdentity, context);
        auto filter = displayFilter(resolved, recipe.includeRecorderWindows, recipe.protectedApplications, context);
        result.filter = std::move(filter.filter);
        result.metadata.displayID = display->displayID;
        // Copied before the next line moves the set away. In the opposite order the metadata would
        // take its copy from a moved-from set.
        result.metadata.protectedProcessIdentifiers = filter.protectedProcessIdentifiers;
        result.protectedProcessIdentifiers = std::move(filter.protectedProcessIdentifiers);
        // excludeLaunchedProcesses does nothing while this set is empty, so leaving it out would
        // stop launched processes from being added.
        result.protectedApplicationIdentities = filterIdentitySet(recipe.protectedApplications);
    } else if (const auto* applications = std::get_if<capture_target::Applications>(&target)) {
        (void)resolvedDisplay(applications->displayID, recipe.expectedDisplayIdentity, context);
        const auto resolved = resolvedApplications(applications->applications, context.content);
        platform::DisplayIncludingApplications filter{applications->displayID, {}, {}};
        for (const auto& application : resolved) {
            // A recipe that names the recorder while keeping its windows out contradicts itself,
            // so it is refused instead of being quietly reduced.
            if (!recipe.includeRecorderWindows && isRecorder(application, context.currentProcess)) {
                throw CaptureEngineError::invalidFilterRecipe();
            }
            filter.includedProcessIDs.push_back(application.processID);
            filter.includedApplicationIDs.push_back(application.bundleIdentifier);
            result.metadata.applications.push_back(reference(application));
        }
        result.filter = std::move(filter);
        result.metadata.displayID = applications->displayID;
    } else if (const auto* windows = std::get_if<capture_target::Windows>(&target)) {
        const auto resolved = resolvedWindows(windows->windowIDs, context.content);
        // Without a display the window is captured independently of the desktop, which works for
        // exactly one. The count is taken after repeats are removed, so 7, 7 passes as one window
        // and 7, 8 does not.
        if (!windows->displayID) {
            if (resolved.size() != 1) {
                throw CaptureEngineError::invalidFilterRecipe();
            }
            const auto& owner = resolved.front().owningApplication;
            // The owner is optional here, and an ownerless window gets an empty application
            // identifier instead of failing as it would in the owned-window path.
            result.filter = platform::DesktopIndependentWindow{resolved.front().windowID, owner ? owner->bundleIdentifier : std::string()};
            result.metadata.windowIDs = {resolved.front().windowID};
        } else {
            (void)resolvedDisplay(*windows->displayID, recipe.expectedDisplayIdentity, context);
            platform::DisplayIncludingWindows filter{*windows->displayID, {}};
            for (const auto& window : resolved) filter.windowIDs.push_back(window.windowID);
            result.metadata.displayID = windows->displayID;
            // Copied before the filter is moved into the result on the next line.
            result.metadata.windowIDs = filter.windowIDs;
            result.filter = std::move(filter);
        }
    } else if (const auto* owned = std::get_if<capture_target::OwnedWindow>(&target)) {
        // An owned-window request can never name the recorder, so a recipe that also asks for
        // recorder windows is inconsistent.
        if (recipe.includeRecorderWindows) {
            throw CaptureEngineError::invalidFilterRecipe();
        }
        return resolvedOwnedWindowFilter(owned->application, owned->windowID, generation, context);
    } else if (const auto* applicationWindows = std::get_if<capture_target::ApplicationWindows>(&target)) {
        (void)resolvedDisplay(applicationWindows->displayID, recipe.expectedDisplayIdentity, context);
        const auto application = resolvedApplication(applicationWindows->application, context.content);
        if (!application) {
            throw CaptureEngineError::applicationUnavailable();
        }
        if (!recipe.includeRecorderWindows && isRecorder(*application, context.currentProcess)) {
            throw CaptureEngineError::invalidFilterRecipe();
        }
        // Confirms that each window exists, without regard to its owner. It also throws on an
        // empty list, which is what makes the front() call below valid.
        const auto resolved = resolvedWindows(applicationWindows->windowIDs, context.content);
        platform::DisplayIncludingWindows filter{applicationWindows->displayID, {}};
        for (const auto& window : resolved) {
            // Windows that belong to another process, or to none, are dropped here and noticed by
            // the count below.
            if (window.owningApplication && window.owningApplication->processID == application->processID) {
                filter.windowIDs.push_back(window.windowID);
            }
        }
        const std::set<std::uint32_t> distinct(applicationWindows->windowIDs.begin(), applicationWindows->windowIDs.end());
        // Repeats must not count as missing windows, hence the distinct set. For 4, 9, 9 where 9
        // belongs to another process, one window is kept against two distinct numbers, and the
        // request fails.
        if (filter.windowIDs.size() != distinct.size()) {
            throw CaptureEngineError::windowUnavailable(applicationWindows->windowIDs.front());
        }
        result.metadata.displayID = applicationWindows->displayID;
        result.metadata.applications = {reference(*application)};
        result.metadata.windowIDs = filter.windowIDs;
        result.filter = std::move(filter);
    }
    return result;
}

}  // namespace zentavo::core
