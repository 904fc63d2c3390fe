/*
 * Turns a content filter into the composer's scope, and answers the composer's questions about
 * which application each window belongs to and whether it may be shown. claims() reads the
 * evidence over a connection opened on first use and kept between calls, admits() passes an
 * application to the admission callback, and keptUnidentified() counts what nothing named until
 * takeUnidentifiedCount() collects the number. The members have no lock, so the calls on one
 * screen must not overlap.
 */
#include "Adapters/Capture/X11ApplicationScreen.h"

#include "Foundation/Overloaded.h"
#include "Platform/X11/Capture/FramePlan.h"
#include "Platform/X11/DesktopEntryCatalog.h"
#include "Platform/X11/DesktopEntryIndex.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11Error.h"
#include "Platform/X11/X11Log.h"

#include <algorithm>
#include <utility>
#include <variant>

namespace zentavo::platform {

namespace {

// Process numbers are used again; a set of those seen unnamed stays small by forgetting them all
// now and then rather than tracking each process's end.
constexpr std::size_t maximumRemembered = 4096;

}  // namespace

X11CaptureScope captureScopeOf(const CaptureContentFilter& filter, bool includesChildWindows) {
    using Kind = X11CaptureScope::Kind;
    // Each alternative fills only the fields its kind uses. The child window flag is the same for
    // all of them, so it is set once after the visit.
    X11CaptureScope scope = std::visit(
        Overloaded{
            [](const DisplayExcludingApplications& f) {
                return X11CaptureScope{Kind::displayExcludingProcesses, f.displayID, f.excludedProcessIDs, f.exceptingWindowIDs, false, {},
                                       f.protectedProcessIDs};
            },
            [](const DisplayIncludingApplications& f) {
                return X11CaptureScope{Kind::displayIncludingProcesses, f.displayID, f.includedProcessIDs, f.exceptingWindowIDs, false,
                                       f.includedApplicationIDs};
            },
            [](const DisplayIncludingWindows& f) {
                return X11CaptureScope{Kind::displayIncludingWindows, f.displayID, {}, f.windowIDs, false, {}};
            },
            [](const DesktopIndependentWindow& f) { return X11CaptureScope{Kind::window, 0, {}, {f.windowID}, false, {f.applicationID}}; },
        },
        filter);
    scope.includesChildWindows = includesChildWindows;
    return scope;
}

bool namesWindows(const X11CaptureScope& scope) { return requiresMembership(scope); }

X11ApplicationScreen::X11ApplicationScreen(CaptureApplicationAdmission admission, std::string display)
    : admission_(std::move(admission)), display_(std::move(display)) {}

X11ApplicationScreen::~X11ApplicationScreen() = default;

std::shared_ptr<DesktopEntryIndex> X11ApplicationScreen::installedApplications() { return DesktopEntryIndex::shared(); }

std::map<xcb_window_t, WindowClaims> X11ApplicationScreen::claims(const std::vector<IdentitySubject>& subjects) {
    std::map<xcb_window_t, WindowClaims> claimed;
    try {
        if (!reader_) reader_ = std::make_unique<X11ContentReader>(X11Connection::open(display_), installedApplications());
        // Null until the index has first been read: a class then names nothing for certain.
        const auto catalog = installedApplications()->current();
        const auto evidence = reader_->evidenceFor(subjects);
        for (const auto& subject : subjects) {
            // A window without evidence gets no entry in the result, which is how the caller can
            // tell it from one with claims.
            const auto found = evidence.find(subject.window);
            if (found == evidence.end()) continue;
            claimed.emplace(subject.window, windowClaimsOf(found->second, catalog.get()));
        }
    } catch (const X11Error& error) {
        logX11Fault(std::string("windows could not be named and are kept out of the picture: ") + error.what());
        // Dropping the reader makes the next call open a new connection. The claims gathered so
        // far are cleared too, so a failure gives an empty map and not a partial one; exceptions
        // other than X11Error pass to the caller.
        reader_.reset();
        claimed.clear();
    }
    return claimed;
}

bool X11ApplicationScreen::admits(const ApplicationClaim& claim, std::int32_t processId) {
    return admission_({processId, claim.bundleIdentifier, claim.name});
}

void X11ApplicationScreen::keptUnidentified(const IdentitySubject& subject) {
    // After this clearing, a process or window that was already counted is counted once more if it
    // is met again.
    if (unidentified_.size() >= maximumRemembered) unidentified_.clear();
    // A process is counted once for all its windows; a window of an unknown client on its own.
    const IdentitySubject key = subject.processId != 0 ? IdentitySubject{XCB_NONE, subject.processId} : subject;
    if (unidentified_.insert(key).second) ++newlyUnidentified_;
}

std::int64_t X11ApplicationScreen::takeUnidentifiedCount() { return std::exchange(newlyUnidentified_, 0); }

}  // namespace zentavo::platform
