#pragma once

#include "Platform/Capture/CaptureContentFilter.h"
#include "Platform/Capture/CaptureSampleBuffer.h"
#include "Platform/X11/Capture/X11FrameComposer.h"
#include "Platform/X11/X11ContentReader.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zentavo::platform {

class DesktopEntryIndex;

// What the composer draws for `filter`.
[[nodiscard]] X11CaptureScope captureScopeOf(const CaptureContentFilter& filter, bool includesChildWindows);

// Whether frames of `scope` need windows named even where nothing is protected: a scope of chosen
// applications draws only windows named as one of them.
[[nodiscard]] bool namesWindows(const X11CaptureScope& scope);

// Gathers what names the windows a frame would show, on a connection of its own (so its replies
// never pull in the composer's notifications), and asks `admission` whether frames may show
// each application the evidence points at. A server that cannot be reached keeps every window
// out. Used on one capture thread; it reads no file but /proc: the installed applications come
// from an index built on another thread.
class X11ApplicationScreen final : public X11WindowScreen {
public:
    X11ApplicationScreen(CaptureApplicationAdmission admission, std::string display);
    ~X11ApplicationScreen() override;
    X11ApplicationScreen(const X11ApplicationScreen&) = delete;
    X11ApplicationScreen& operator=(const X11ApplicationScreen&) = delete;

    std::map<xcb_window_t, WindowClaims> claims(const std::vector<IdentitySubject>& subjects) override;
    bool admits(const ApplicationClaim& claim, std::int32_t processId) override;
    void keptUnidentified(const IdentitySubject& subject) override;

    // How many processes were found that nothing names since the last call (each counted once
    // while it keeps its process number; a window of an unknown process counts on its own).
    [[nodiscard]] std::int64_t takeUnidentifiedCount();

    // One index of the installed applications for every screen.
    [[nodiscard]] static std::shared_ptr<DesktopEntryIndex> installedApplications();

private:
    CaptureApplicationAdmission admission_;
    std::string display_;
    std::unique_ptr<X11ContentReader> reader_;
    std::set<IdentitySubject> unidentified_;
    std::int64_t newlyUnidentified_ = 0;
};

}  // namespace zentavo::platform
