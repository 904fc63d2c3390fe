#pragma once

#include "ZentavoCore/Previews/SourcePreviewWindowDescriptor.h"
#include "ZentavoCore/Selection/ApplicationIdentity.h"
#include "ZentavoCore/Discovery/ApplicationProcessIdentity.h"
#include "ZentavoCore/Selection/PersistedApplicationSelection.h"
#include "ZentavoCore/Discovery/ShareableContent.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace zentavo::core {

// Window ID to its position in the on-screen front-to-back order, 0 being the front-most.
using FrontToBackOrder = std::map<std::uint32_t, std::int64_t>;

// The rules a preview pass applies to the shareable content: which windows of an application a
// user could mean, how each is described, the order the picker lists them in, which one stands
// for the application, and which running processes a selected application is. All stateless.
struct SourcePreviewWindowCatalogPolicy {
    SourcePreviewWindowCatalogPolicy() = delete;

    // Positions from a front-to-back list of window IDs. A window listed twice keeps its front-most
    // position; positions count every entry.
    [[nodiscard]] static FrontToBackOrder frontToBackOrder(const std::vector<std::uint32_t>& frontToBackWindowIDs);

    // A title shows something when one of its scalars is neither white space, a line break, a
    // control or format character, nor one of the zero-width characters. Examined untrimmed.
    [[nodiscard]] static bool hasUserVisibleTitle(const std::optional<std::string_view>& title);

    // The application's windows on the normal layer, of a usable size, titled or at least
    // 120 x 80 points; on screen or not, in the content's order.
    [[nodiscard]] static std::vector<ShareableWindow> catalogWindows(const ShareableApplication& application,
                                                                     const ShareableContent& content);

    // The catalog entry of a window, named by the identity the request asked with.
    [[nodiscard]] static SourcePreviewWindowDescriptor windowDescriptor(const ShareableWindow& window,
                                                                        const ShareableApplication& application,
                                                                        const ApplicationIdentity& requestedIdentity);

    // Application name (locale-aware, letter case ignored), the active window first, title
    // (the same way), process ID, window ID.
    [[nodiscard]] static bool windowDescriptorOrder(const SourcePreviewWindowDescriptor& a, const SourcePreviewWindowDescriptor& b);

    // The window whose screenshot stands for the application, among `windows`.
    [[nodiscard]] static std::optional<ShareableWindow> representativeWindow(const std::vector<ShareableWindow>& windows,
                                                                             const FrontToBackOrder& order);

    // The running processes a selection means, the recorder's own left out: matched by bundle
    // identifier when the identity has one (never by name then), else by name. The last known
    // process comes first, the rest by ascending process ID.
    [[nodiscard]] static std::vector<ShareableApplication> resolveApplications(const PersistedApplicationSelection& selection,
                                                                               const ShareableContent& content,
                                                                               const ApplicationProcessIdentity& currentProcess);

    // The recorder itself, by process ID or exact bundle identifier.
    [[nodiscard]] static bool isRecorder(const ShareableApplication& application, const ApplicationProcessIdentity& currentProcess);
};

}  // namespace zentavo::core
