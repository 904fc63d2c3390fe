#include "Adapters/Capture/X11ApplicationScreen.h"

#include "Platform/X11/DesktopEntryIndex.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11ContentReader.h"
#include "Platform/X11/X11Error.h"
#include "Platform/X11/X11Log.h"

#include <utility>

namespace zentavo::platform {

namespace {

// Process numbers are used again; a set of those seen unnamed stays small by forgetting them all
// now and then rather than tracking each process's end.
constexpr std::size_t maximumRemembered = 4096;

}  // namespace

X11ApplicationScreen::X11ApplicationScreen(CaptureApplicationAdmission admission, std::string display)
    : admission_(std::move(admission)), display_(std::move(display)) {}

X11ApplicationScreen::~X11ApplicationScreen() = default;

std::shared_ptr<DesktopEntryIndex> X11ApplicationScreen::installedApplications() {
    return DesktopEntryIndex::shared();
}

X11OwnerVerdict X11ApplicationScreen::admits(const WindowOwner& owner, const std::vector<std::uint32_t>& windows) {
    X11ContentReader::SharedLook look;
    return decide(owner, windows, look);
}

std::map<WindowOwner, X11OwnerVerdict> X11ApplicationScreen::admitsAll(
    const std::map<WindowOwner, std::vector<std::uint32_t>>& owners) {
    X11ContentReader::SharedLook look;
    std::map<WindowOwner, X11OwnerVerdict> verdicts;
    for (const auto& [owner, windows] : owners) verdicts.emplace(owner, decide(owner, windows, look));
    return verdicts;
}

X11OwnerVerdict X11ApplicationScreen::decide(const WindowOwner& owner, const std::vector<std::uint32_t>& windows,
                                             X11ContentReader::SharedLook& look) {
    try {
        if (!namer_) namer_ = std::make_unique<X11ContentReader>(X11Connection::open(display_), installedApplications());
        const X11Application application = namer_->applicationShowing(owner.processId, windows, &look);
        if (application.bundleIdentifier.empty()) {
            if (unidentified_.size() >= maximumRemembered) unidentified_.clear();
            if (unidentified_.insert(owner).second) ++newlyUnidentified_;
            return X11OwnerVerdict::unidentified;
        }
        return admission_({owner.processId, application.bundleIdentifier, application.name}) ? X11OwnerVerdict::admitted
                                                                                             : X11OwnerVerdict::refused;
    } catch (const X11Error& error) {
        logX11Fault(std::string("an application could not be named and is kept out of the picture: ") + error.what());
        namer_.reset();
        look = {};
        return X11OwnerVerdict::unidentified;
    }
}

std::int64_t X11ApplicationScreen::takeUnidentifiedCount() { return std::exchange(newlyUnidentified_, 0); }

}  // namespace zentavo::platform
