#pragma once

#include "Foundation/Concurrency/Actor.h"
#include "ZentavoCore/Media/ProtectedApplicationMaskDiscovering.h"
#include "ZentavoCore/Media/ProtectedApplicationWindowPublicationPolicy.h"
#include "ZentavoCore/Discovery/ApplicationDiscoverySource.h"
#include "ZentavoCore/Discovery/ShareableContent.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace zentavo::core {

// The window server's own view of the screen, beside the capture source's shareable content.
struct WindowServerMaskSnapshot {
    std::vector<std::uint32_t> frontToBackWindowIDs;  // on-screen windows, frontmost first
    std::set<std::uint32_t> opaqueWindowIDs;          // layer 0, fully opaque
    ProtectedApplicationWindowPublicationPolicy::Surfaces surfaces;  // windows with an owner process
};

// Reads both window lists afresh on every call (nothing is cached) and resolves the protected
// regions of one display, one call at a time.
class ProtectedApplicationMaskDiscovery final : public Actor, public ProtectedApplicationMaskDiscovering {
public:
    using WindowServerReader = std::function<WindowServerMaskSnapshot()>;

    static constexpr double windowPadding = 12;

    // Without a reader, the window server's view is taken from the source's front-to-back list
    // and its content. The X server reports no reliable opacity, so that view names no window
    // opaque: nothing hides a protected window, which masks more rather than less.
    explicit ProtectedApplicationMaskDiscovery(std::shared_ptr<ApplicationDiscoverySource> source,
                                               WindowServerReader windowServer = {});

    asio::awaitable<ProtectedApplicationMaskSnapshot> protectedApplicationMask(ApplicationIdentitySet protectedIdentities,
                                                                               DisplayDescriptor display,
                                                                               Size canvasSize) override;

    // The decision itself, from the two readings.
    [[nodiscard]] static ProtectedApplicationMaskSnapshot resolve(const ApplicationIdentitySet& protectedIdentities,
                                                                  std::uint32_t displayID, const ShareableContent& content,
                                                                  const WindowServerMaskSnapshot& windowServer);
    // The protected processes among the content's running applications.
    [[nodiscard]] static std::set<std::int32_t> protectedProcesses(const ApplicationIdentitySet& protectedIdentities,
                                                                   const ShareableContent& content);

private:
    std::shared_ptr<ApplicationDiscoverySource> source_;
    WindowServerReader windowServer_;
};

}  // namespace zentavo::core
