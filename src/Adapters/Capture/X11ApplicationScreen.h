#pragma once

#include "Platform/Capture/CaptureSampleBuffer.h"
#include "Platform/X11/Capture/X11FrameComposer.h"
#include "Platform/X11/X11ContentReader.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zentavo::platform {

class DesktopEntryIndex;


// Names an owner a frame would show, on a connection of its own (so its replies never pull in
// the composer's notifications), and asks `admission` whether frames may show it. While anything
// is screened, an owner nothing names is never shown: it could be any application, a protected
// one among them. A server that cannot be reached to name an owner keeps it out too. Used on
// one capture thread.
class X11ApplicationScreen final : public X11OwnerScreen {
public:
    X11ApplicationScreen(CaptureApplicationAdmission admission, std::string display);
    ~X11ApplicationScreen() override;
    X11ApplicationScreen(const X11ApplicationScreen&) = delete;
    X11ApplicationScreen& operator=(const X11ApplicationScreen&) = delete;

    X11OwnerVerdict admits(const WindowOwner& owner, const std::vector<std::uint32_t>& windows) override;
    // Reads the display's windows at most once for all of them.
    std::map<WindowOwner, X11OwnerVerdict> admitsAll(const std::map<WindowOwner, std::vector<std::uint32_t>>& owners) override;

    // How many processes were found that nothing names since the last call (each counted once
    // while it keeps its process number).
    [[nodiscard]] std::int64_t takeUnidentifiedCount();

    // One index of the installed applications for every screen: it reads the entries once and
    // again only when a folder changes.
    [[nodiscard]] static std::shared_ptr<DesktopEntryIndex> installedApplications();

private:
    X11OwnerVerdict decide(const WindowOwner& owner, const std::vector<std::uint32_t>& windows,
                           X11ContentReader::SharedLook& look);

    CaptureApplicationAdmission admission_;
    std::string display_;
    std::unique_ptr<X11ContentReader> namer_;
    std::set<WindowOwner> unidentified_;
    std::int64_t newlyUnidentified_ = 0;
};

}  // namespace zentavo::platform
