/*
 * Gives each policy enum the same four functions: enum to stored text, enum to title, stored text
 * back to enum, and the list of cases. They forward to the generic templates, which work from the
 * enum tables in the header, so a new case is added there. Two policies also report whether a case
 * can be honoured and, if not, why.
 */
#include "ZentavoCore/Selection/CapturePolicies.h"

namespace zentavo::core {

namespace {

// A namespace-scope constant has static storage, so the spans handed out below do not depend on a
// local that ends with the call.
template <TabledEnum E>
inline constexpr auto casesOf = zentavo::allCases<E>();

}  // namespace

// The zentavo:: qualification matters here and in the functions below: an unqualified call would
// pick this very overload and recurse without end.
std::string_view storedValue(ExcludedDisplayBehavior behavior) { return zentavo::storedValue(behavior); }
std::string_view title(ExcludedDisplayBehavior behavior) { return zentavo::enumTitle(behavior); }
std::optional<ExcludedDisplayBehavior> excludedDisplayBehavior(std::string_view stored) {
    // The enum type has to be spelled out, because the text argument gives the compiler nothing to
    // deduce it from.
    return zentavo::fromStoredValue<ExcludedDisplayBehavior>(stored);
}
std::span<const ExcludedDisplayBehavior> allExcludedDisplayBehaviors() { return casesOf<ExcludedDisplayBehavior>; }

std::string_view storedValue(ApplicationCaptureScope scope) { return zentavo::storedValue(scope); }
std::string_view title(ApplicationCaptureScope scope) { return zentavo::enumTitle(scope); }
// Parsing does not check support, so callers must ask isSupported separately.
std::optional<ApplicationCaptureScope> applicationCaptureScope(std::string_view stored) {
    return zentavo::fromStoredValue<ApplicationCaptureScope>(stored);
}
std::span<const ApplicationCaptureScope> allApplicationCaptureScopes() { return casesOf<ApplicationCaptureScope>; }

std::string_view storedValue(ExcludedApplicationBehavior behavior) { return zentavo::storedValue(behavior); }
std::string_view title(ExcludedApplicationBehavior behavior) { return zentavo::enumTitle(behavior); }
// The texts "privacyScreen" and "pauseVideo" also belong to ExcludedDisplayBehavior, so stored
// text does not identify its policy; the caller has to pick the matching parser.
std::optional<ExcludedApplicationBehavior> excludedApplicationBehavior(std::string_view stored) {
    return zentavo::fromStoredValue<ExcludedApplicationBehavior>(stored);
}
std::span<const ExcludedApplicationBehavior> allExcludedApplicationBehaviors() { return casesOf<ExcludedApplicationBehavior>; }

std::string_view storedValue(MultiApplicationBehavior behavior) { return zentavo::storedValue(behavior); }
std::string_view title(MultiApplicationBehavior behavior) { return zentavo::enumTitle(behavior); }
std::optional<MultiApplicationBehavior> multiApplicationBehavior(std::string_view stored) {
    return zentavo::fromStoredValue<MultiApplicationBehavior>(stored);
}
// The table has one row, so this span holds a single case.
std::span<const MultiApplicationBehavior> allMultiApplicationBehaviors() { return casesOf<MultiApplicationBehavior>; }

std::string_view storedValue(SystemAudioScope scope) { return zentavo::storedValue(scope); }
std::string_view title(SystemAudioScope scope) { return zentavo::enumTitle(scope); }
std::optional<SystemAudioScope> systemAudioScope(std::string_view stored) {
    return zentavo::fromStoredValue<SystemAudioScope>(stored);
}
std::span<const SystemAudioScope> allSystemAudioScopes() { return casesOf<SystemAudioScope>; }

std::string_view storedValue(ExcludedContentAudioBehavior behavior) { return zentavo::storedValue(behavior); }
std::string_view title(ExcludedContentAudioBehavior behavior) { return zentavo::enumTitle(behavior); }
std::optional<ExcludedContentAudioBehavior> excludedContentAudioBehavior(std::string_view stored) {
    return zentavo::fromStoredValue<ExcludedContentAudioBehavior>(stored);
}
std::span<const ExcludedContentAudioBehavior> allExcludedContentAudioBehaviors() { return casesOf<ExcludedContentAudioBehavior>; }

// Names the one unsupported case, so a newly added scope counts as supported unless it is listed
// here.
bool isSupported(ApplicationCaptureScope scope) {
    return scope != ApplicationCaptureScope::allVisibleApplicationWindows;
}

std::optional<std::string_view> availabilityMessage(ApplicationCaptureScope scope) {
    // Deriving the answer from isSupported keeps the two in step: a message exists exactly when
    // the scope is unsupported. The returned view points at a string literal and stays valid.
    if (isSupported(scope)) {
        return std::nullopt;
    }
    return "All-display application capture is unavailable because the screen capture application "
           "filters are display-anchored. Choose the active-display or frontmost-window scope.";
}

// The reverse of the application scope check: a newly added audio scope counts as unsupported
// until it is named here.
bool isSupported(SystemAudioScope scope) { return scope == SystemAudioScope::allSystemAudio; }

std::optional<std::string_view> availabilityMessage(SystemAudioScope scope) {
    if (isSupported(scope)) {
        return std::nullopt;
    }
    return "Selected-application audio isolation is not currently supported.";
}

}  // namespace zentavo::core
