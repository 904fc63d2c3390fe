#pragma once

#include "ZentavoCore/Discovery/ApplicationDiscoverySource.h"

#include <memory>

namespace zentavo::platform {
class DesktopEntryIndex;
class X11Session;
struct X11ShareableContent;
}  // namespace zentavo::platform

namespace zentavo::platform {

// The readings of the X server: its top-level windows and the processes that own them. Frames
// are moved into the top-left space of the main display, as DisplayDescriptor's bounds are.
class SystemApplicationDiscoverySource final : public core::ApplicationDiscoverySource {
public:
    SystemApplicationDiscoverySource();  // $DISPLAY and the installed desktop entries
    SystemApplicationDiscoverySource(std::shared_ptr<platform::X11Session> session,
                                     std::shared_ptr<platform::DesktopEntryIndex> desktopEntries);

    [[nodiscard]] std::map<std::int32_t, core::ApplicationActivationPolicySnapshot> runningApplicationActivationPolicies() override;
    // Throws platform::X11Error when the server cannot be reached or goes away while reading.
    [[nodiscard]] core::ShareableContent shareableContent() override;
    [[nodiscard]] std::vector<std::uint32_t> frontToBackOnScreenWindowIDs() override;

    [[nodiscard]] static core::ShareableContent convert(const platform::X11ShareableContent& content);

private:
    std::shared_ptr<platform::X11Session> session_;
    std::shared_ptr<platform::DesktopEntryIndex> desktopEntries_;
};

}  // namespace zentavo::platform
