#pragma once

#include "Platform/Capture/CaptureContentFilter.h"
#include "ZentavoCore/Capture/AppliedCaptureFilter.h"
#include "ZentavoCore/Capture/CaptureFilterRecipe.h"
#include "ZentavoCore/Capture/ProtectedApplicationFilterPolicy.h"
#include "ZentavoCore/Capture/ProtectedApplicationSampleGuard.h"
#include "ZentavoCore/Discovery/ApplicationProcessIdentity.h"
#include "ZentavoCore/Discovery/ShareableContent.h"
#include "ZentavoCore/Settings/RecordingSettings.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zentavo::core {

// A recipe made concrete against the content of one moment.
struct ResolvedScreenCaptureFilter {
    platform::CaptureContentFilter filter;
    AppliedCaptureFilter metadata;
    // Only a display target fills these: the protected processes its filter lists (apart from the
    // processes it leaves out whole: each of their windows is judged by its own verdict), and the
    // protected identities it was built for. The stream's guard is bound to them.
    ProcessIdentifierSet protectedProcessIdentifiers;
    ApplicationIdentitySet protectedApplicationIdentities;
};

// The persistent identifier a display number carries now (CaptureContentProviding).
using DisplayIdentifierLookup = std::function<std::string(std::uint32_t displayID)>;

// Where the recorder's privacy rules become concrete: a display is used only while it carries
// the hardware identity the recipe expects, protected applications are left out, the
// recorder's own windows stay out unless asked for, and a single window is captured only while
// it still belongs to the application that was chosen. Stateless; every operation that can fail
// throws CaptureEngineError, and the first failing rule decides.
struct ScreenCaptureFilterFactory {
    ScreenCaptureFilterFactory() = delete;

    struct Context {
        const ShareableContent& content;
        const ApplicationProcessIdentity& currentProcess;
        const DisplayIdentifierLookup& displayIdentifier;
    };

    [[nodiscard]] static ResolvedScreenCaptureFilter resolve(const CaptureFilterRecipe& recipe, std::uint64_t generation,
                                                             const Context& context);
    // The first filter of a session in a mode whose content follows the user's selection.
    [[nodiscard]] static ResolvedScreenCaptureFilter resolveInitialDynamicVisualFilter(
        const DisplayIdentity& displayIdentity, const RecordingSettings& settings, const Context& context);
    // A protected process reported launched can lose every window before the content is read
    // (a splash gone within a tenth of a second): the content then does not list it, yet the
    // stream's guard holds every sample until a filter covers it. A display filter built for
    // protected applications therefore also lists these processes as protected applications'
    // ones: each window they show is kept out for what it is named as, like any other's.
    static void excludeLaunchedProcesses(ResolvedScreenCaptureFilter& resolved, const ProcessIdentifierSet& launched);
    // Keeps the stream on the display while showing none of its windows.
    [[nodiscard]] static ResolvedScreenCaptureFilter emptyRecorderAnchor(const DisplayIdentity& displayIdentity,
                                                                         const Context& context);

    struct DisplayFilter {
        platform::DisplayExcludingApplications filter;
        ProcessIdentifierSet protectedProcessIdentifiers;
    };
    [[nodiscard]] static DisplayFilter displayFilter(const ShareableDisplay& display, bool includeRecorderWindows,
                                                     const std::vector<ApplicationIdentity>& protectedApplications,
                                                     const Context& context);
    [[nodiscard]] static const ShareableDisplay& resolvedDisplay(std::uint32_t displayID,
                                                                 const std::optional<DisplayIdentity>& expectedIdentity,
                                                                 const Context& context);
    [[nodiscard]] static std::vector<ShareableApplication> resolvedApplications(
        const std::vector<CaptureApplicationReference>& references, const ShareableContent& content);
    [[nodiscard]] static std::optional<ShareableApplication> resolvedApplication(
        const CaptureApplicationReference& reference, const ShareableContent& content);
    [[nodiscard]] static std::vector<ShareableWindow> resolvedWindows(const std::vector<std::uint32_t>& windowIDs,
                                                                      const ShareableContent& content);
    [[nodiscard]] static ResolvedScreenCaptureFilter resolvedOwnedWindowFilter(
        const CaptureApplicationReference& application, std::uint32_t windowID, std::uint64_t generation,
        const Context& context);

    // A reference as the platform reports the application.
    [[nodiscard]] static CaptureApplicationReference reference(const ShareableApplication& application);
    // The recorder itself, whatever includeRecorderWindows says elsewhere.
    [[nodiscard]] static bool isRecorder(const ShareableApplication& application,
                                         const ApplicationProcessIdentity& currentProcess);
};

// Which single-window requests may be honoured at all: a real window of a real, identified
// application that is not the recorder (bundle identifiers compared normalized).
struct OwnedWindowCaptureAuthorizationPolicy {
    OwnedWindowCaptureAuthorizationPolicy() = delete;

    [[nodiscard]] static bool isValidRequest(const CaptureApplicationReference& application, std::uint32_t windowID,
                                             const ApplicationProcessIdentity& currentProcess);
};

}  // namespace zentavo::core
