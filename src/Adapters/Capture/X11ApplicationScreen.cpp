#include "Adapters/Capture/X11ApplicationScreen.h"

#include "Foundation/Overloaded.h"
#include "Platform/X11/Capture/FramePlan.h"
#include "Platform/X11/DesktopEntryCatalog.h"
#include "Platform/X11/DesktopEntryIndex.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11Error.h"
#include "Platform/X11/X11Log.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <utility>
#include <variant>

namespace zentavo::platform {

namespace {

// Process numbers are used again; a set of those seen unnamed stays small by forgetting them all
// now and then rather than tracking each process's end.
constexpr std::size_t maximumRemembered = 4096;

// What refused each window, for every screen of the process, by display and window. A window
// cannot be told to be gone from here, so an entry lasts while its window ID stays with the same
// process; the same process using the ID again for another window stays refused, which fails
// closed. Bounded by forgetting the oldest.
class RefusalMemory {
public:
    static RefusalMemory& shared() {
        static RefusalMemory memory;
        return memory;
    }
    void remember(const std::string& display, const IdentitySubject& subject, const std::vector<ApplicationClaim>& claims) {
        const std::lock_guard lock(mutex_);
        auto [it, added] = refused_.try_emplace({display, subject});
        if (added) {
            order_.push_back(it->first);
            if (order_.size() > maximumRemembered) {
                refused_.erase(order_.front());
                order_.erase(order_.begin());
            }
        }
        for (const auto& claim : claims) {
            if (std::none_of(it->second.begin(), it->second.end(),
                             [&](const ApplicationClaim& known) { return known.bundleIdentifier == claim.bundleIdentifier; })) {
                it->second.push_back({claim.bundleIdentifier, claim.name, ClaimWeight::protects});
            }
        }
    }
    // A reading that could not name the window's owner (process 0) matches the window under any
    // process, and is matched by every later reading: it is no sign of another window.
    void addTo(const std::string& display, const IdentitySubject& subject, std::vector<ApplicationClaim>& claims) const {
        const std::lock_guard lock(mutex_);
        for (auto it = refused_.lower_bound({display, IdentitySubject{subject.window, std::numeric_limits<std::int32_t>::min()}});
             it != refused_.end() && it->first.first == display && it->first.second.window == subject.window; ++it) {
            const std::int32_t rememberedProcess = it->first.second.processId;
            if (rememberedProcess != subject.processId && rememberedProcess != 0 && subject.processId != 0) continue;
            for (const auto& before : it->second) {
                if (std::none_of(claims.begin(), claims.end(),
                                 [&](const ApplicationClaim& claim) { return claim.bundleIdentifier == before.bundleIdentifier; })) {
                    claims.push_back(before);
                }
            }
        }
    }

private:
    using Key = std::pair<std::string, IdentitySubject>;
    mutable std::mutex mutex_;
    std::map<Key, std::vector<ApplicationClaim>> refused_;
    std::vector<Key> order_;
};

}  // namespace

X11CaptureScope captureScopeOf(const CaptureContentFilter& filter, bool includesChildWindows) {
    using Kind = X11CaptureScope::Kind;
    X11CaptureScope scope = std::visit(
        Overloaded{
            [](const DisplayExcludingApplications& f) {
                return X11CaptureScope{Kind::displayExcludingProcesses, f.displayID, f.excludedProcessIDs, f.exceptingWindowIDs, false, {}};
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

std::map<xcb_window_t, std::vector<ApplicationClaim>> X11ApplicationScreen::claims(const std::vector<IdentitySubject>& subjects) {
    std::map<xcb_window_t, std::vector<ApplicationClaim>> claimed;
    try {
        if (!reader_) reader_ = std::make_unique<X11ContentReader>(X11Connection::open(display_), installedApplications());
        // Null until the index has first been read: a class then names nothing for certain.
        const auto catalog = installedApplications()->current();
        const auto evidence = reader_->evidenceFor(subjects);
        for (const auto& subject : subjects) {
            const auto found = evidence.find(subject.window);
            if (found == evidence.end()) continue;
            auto claims = claimsOf(found->second, catalog.get());
            RefusalMemory::shared().addTo(display_, subject, claims);
            claimed.emplace(subject.window, std::move(claims));
        }
    } catch (const X11Error& error) {
        logX11Fault(std::string("windows could not be named and are kept out of the picture: ") + error.what());
        reader_.reset();
        claimed.clear();
    }
    return claimed;
}

bool X11ApplicationScreen::admits(const ApplicationClaim& claim, std::int32_t processId) {
    return admission_({processId, claim.bundleIdentifier, claim.name});
}

void X11ApplicationScreen::keptUnidentified(const IdentitySubject& subject) {
    if (unidentified_.size() >= maximumRemembered) unidentified_.clear();
    // A process is counted once for all its windows; a window of an unknown client on its own.
    const IdentitySubject key = subject.processId != 0 ? IdentitySubject{XCB_NONE, subject.processId} : subject;
    if (unidentified_.insert(key).second) ++newlyUnidentified_;
}

void X11ApplicationScreen::refused(const IdentitySubject& subject, const std::vector<ApplicationClaim>& claims) {
    RefusalMemory::shared().remember(display_, subject, claims);
}

std::int64_t X11ApplicationScreen::takeUnidentifiedCount() { return std::exchange(newlyUnidentified_, 0); }

}  // namespace zentavo::platform
