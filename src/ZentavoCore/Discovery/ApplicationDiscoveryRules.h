#pragma once

#include "ZentavoCore/Discovery/ApplicationActivationPolicySnapshot.h"
#include "ZentavoCore/Discovery/ApplicationCaptureSnapshot.h"
#include "ZentavoCore/Selection/ApplicationIdentity.h"
#include "ZentavoCore/Discovery/ApplicationProcessIdentity.h"
#include "ZentavoCore/Discovery/CaptureWindowDisplayResolver.h"
#include "ZentavoCore/Discovery/SelectedWindowCaptureSnapshot.h"
#include "ZentavoCore/Selection/SelectedWindowReference.h"
#include "ZentavoCore/Discovery/ShareableContent.h"
#include "ZentavoCore/Selection/TrackedApplication.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentavo::core {

// The decisions of application discovery as pure functions of the readings (shareable content,
// activation policies, the front-to-back window list) and the recorder's own identity.
struct ApplicationDiscoveryRules {
    ApplicationDiscoveryRules() = delete;
    using Policies = std::map<std::int32_t, ApplicationActivationPolicySnapshot>;

    // Trimmed and lower-cased; nothing when that leaves no text.
    [[nodiscard]] static std::optional<std::string> normalizedBundleIdentifier(std::string_view bundleIdentifier);
    // A name ending " helper" or holding "helper (renderer)", any letter case, or a bundle
    // identifier ending ".helper" or holding ".helper.".
    [[nodiscard]] static bool isHelper(const std::optional<std::string>& trimmedName,
                                       const std::optional<std::string>& normalizedBundleIdentifier);
    // One of the known system components, or a process named "Window Server".
    [[nodiscard]] static bool isBackgroundOnly(const std::optional<std::string>& trimmedName,
                                               const std::optional<std::string>& normalizedBundleIdentifier);
    // On screen and larger than 1 x 1.
    [[nodiscard]] static bool isVisible(const ShareableWindow& window);
    [[nodiscard]] static bool matches(const ShareableApplication& application, const ApplicationIdentity& identity);

    [[nodiscard]] static std::vector<TrackedApplication> discoverApplications(const ShareableContent& content,
                                                                              const Policies& policies,
                                                                              const ApplicationProcessIdentity& currentProcess,
                                                                              bool showApplicationsWithoutWindows);

    [[nodiscard]] static std::optional<ApplicationCaptureSnapshot> captureSnapshot(
        const ShareableContent& content, const Policies& policies, const std::vector<std::uint32_t>& frontToBackWindowIDs,
        const ApplicationIdentity& identity, std::optional<std::int32_t> preferredProcessIdentifier,
        std::optional<std::uint32_t> pointerDisplayID, std::optional<std::uint32_t> mainDisplayID,
        const CaptureWindowDisplayResolver& resolver = {});

    [[nodiscard]] static std::optional<SelectedWindowCaptureSnapshot> captureWindowSnapshot(
        const ShareableContent& content, const ApplicationProcessIdentity& currentProcess,
        const SelectedWindowReference& reference, std::optional<std::uint32_t> pointerDisplayID,
        std::optional<std::uint32_t> mainDisplayID, const CaptureWindowDisplayResolver& resolver = {});
};

}  // namespace zentavo::core
