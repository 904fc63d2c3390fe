#pragma once

#include "ZentavoCore/Discovery/DisplayProviding.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zentavo::platform {
class X11Session;
struct X11Monitor;
}  // namespace zentavo::platform

namespace zentavo::platform {

// The connected displays of the X server. The primary monitor is the main display; both frames
// are measured from its corners, so the main display's frame and bounds both start at (0, 0).
class SystemDisplayProvider final : public core::DisplayProviding {
public:
    SystemDisplayProvider();  // the process's session on $DISPLAY
    explicit SystemDisplayProvider(std::shared_ptr<platform::X11Session> session);

    // Empty when the X server cannot be reached; never throws.
    [[nodiscard]] std::vector<core::DisplayDescriptor> displays() override;

    // The descriptors of monitors read from the server, in the server's order.
    [[nodiscard]] static std::vector<core::DisplayDescriptor> descriptors(const std::vector<platform::X11Monitor>& monitors);

    // The persistent identifier of the display numbered `displayID` now: its lower-case UUID,
    // else "cgdisplay:" and the number.
    [[nodiscard]] std::string systemPersistentIdentifier(std::uint32_t displayID);

private:
    std::shared_ptr<platform::X11Session> session_;
};

}  // namespace zentavo::platform
