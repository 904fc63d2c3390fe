#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zentavo::platform {

class DesktopEntryCatalog;
class RefusalMemory;

// Whose application a window shows, decided for each window on its own from everything known
// about it. Any evidence that points at a protected application keeps the window out; evidence
// that names nothing for certain lets it in only when nothing else points at a protected one.
// The X11 side gathers the evidence; claimsOf, judge and judgeMembership decide from it alone,
// while WindowVerdictCache keeps verdicts and reads and writes the display's shared RefusalMemory.

// What names an application on one window: its desktop-entry hint and WM_CLASS.
struct WindowNames {
    std::string desktopHint;  // _GTK_APPLICATION_ID, else _KDE_NET_WM_DESKTOP_FILE without ".desktop"
    std::string instanceName;
    std::string className;

    [[nodiscard]] bool empty() const { return desktopHint.empty() && instanceName.empty() && className.empty(); }
    bool operator==(const WindowNames&) const = default;
};

// What the kernel tells about a process that bears on whose it is.
struct ProcessEvidence {
    std::int32_t processId = 0;
    // The desktop-entry IDs its launcher scope may carry, most likely first. A scope holds every
    // process started inside it, so it tells whose launch a process descends from, not whose it is.
    std::vector<std::string> scopeIds;
    std::string executable;  // canonical; empty when it cannot be read

    bool operator==(const ProcessEvidence&) const = default;
};

// One process above the window's own, and what its windows are called.
struct AncestorEvidence {
    ProcessEvidence process;
    std::vector<WindowNames> windows;

    bool operator==(const AncestorEvidence&) const = default;
};

struct TransientOwner;

// Everything gathered about one window whose content a frame would show.
struct WindowEvidence {
    WindowNames own;
    // Its process; none when the server cannot place the window's client (one connected from
    // another machine) or the process could not be read.
    std::optional<ProcessEvidence> process;
    // What the process's other windows are called: a window that names nothing itself (a
    // splash, a menu) belongs to one of the applications they name.
    std::vector<WindowNames> siblings;
    // Parent first, up to (not including) the session: the window manager, the recorder, and
    // whatever started them.
    std::vector<AncestorEvidence> ancestors;
    // The process the window itself names as its owner (_NET_WM_PID), where the server says
    // another made it: a client's word, so like an ancestor it can keep the window out, never
    // let it in.
    std::optional<AncestorEvidence> claimedOwner;
    // The windows a dialog or a popup belongs to: the one its WM_TRANSIENT_FOR names first, then
    // the one that one's names, and so on, through windows not shown or never judged, until the
    // root, none, a window met before, or a bound. Whatever points at a protected application on
    // any of them keeps this one out too, never lets it in.
    std::vector<TransientOwner> transientChain;

    bool operator==(const WindowEvidence&) const = default;
};

// One window on a transient chain, with its own evidence (whose own chain is the rest of this
// one, so it is left empty).
struct TransientOwner {
    xcb_window_t window = XCB_NONE;
    WindowEvidence evidence;

    bool operator==(const TransientOwner&) const = default;
};

// Weights from strongest to weakest: where one application is claimed twice, the stronger stays.
enum class ClaimWeight {
    // Names the window's application: lets the window in when nothing points at a protected one.
    names,
    // What the window was named as when it was refused before, and the application each window it
    // is a dialog of is named as: never lets it in, and keeps it out wherever its application may
    // not be shown, the modes that record chosen applications included, where a window whose such
    // claims name none of the chosen applications is refused whatever it calls itself now.
    follows,
    // Only ever keeps the window out where a protected application may not be shown: an ancestor,
    // the owner a window claims, an inherited launcher scope, one of several applications that
    // share an executable, any but the first of several entries that claim a window class, an
    // entry another of its ID hides, whatever else points at a window it is a dialog of. A chosen
    // program started from another is still chosen.
    protects,
};

// The stronger of two weights.
[[nodiscard]] constexpr ClaimWeight strongerWeight(ClaimWeight a, ClaimWeight b) { return a < b ? a : b; }

// One application the evidence points at.
struct ApplicationClaim {
    std::string bundleIdentifier;
    std::string name;
    ClaimWeight weight = ClaimWeight::names;

    auto operator<=>(const ApplicationClaim&) const = default;
};

// Every application `evidence` points at, the window's own names first; the same application
// appears once, with its stronger weight. `catalog` is the installed applications; without one
// (not read yet) a class or an executable names nothing: nothing can tell whether it is a
// protected application's. With one that is not complete, a class no entry claims names nothing.
// Each window on the transient chain adds what its own evidence points at: the application it is
// named as follows the dialog, anything else only protects.
[[nodiscard]] std::vector<ApplicationClaim> claimsOf(const WindowEvidence& evidence, const DesktopEntryCatalog* catalog);

// The processes whose windows' names `evidence` holds besides the window's own: its own process
// where it names nothing itself (it takes its siblings' names), its ancestors, the owner it
// claims, and the process of each window on its transient chain with what that window's own
// evidence draws from. A name set on any of their windows may change what the evidence points
// at. Sorted.
[[nodiscard]] std::vector<std::int32_t> namesDrawnFrom(const WindowEvidence& evidence);

// What a window's evidence points at, and what else its verdict hangs on.
struct WindowClaims {
    WindowClaims() = default;
    // Claims alone: where they were drawn from is not told, so any name change may change them.
    WindowClaims(std::vector<ApplicationClaim> claims) : claims(std::move(claims)) {}  // NOLINT(google-explicit-constructor)
    WindowClaims(std::vector<ApplicationClaim> claims, std::vector<xcb_window_t> transientChain, std::vector<std::int32_t> namesFrom)
        : claims(std::move(claims)), transientChain(std::move(transientChain)), namesFrom(std::move(namesFrom)) {}

    std::vector<ApplicationClaim> claims;
    // The windows of WindowEvidence::transientChain, in its order.
    std::vector<xcb_window_t> transientChain;
    // See namesDrawnFrom(); none when not told.
    std::optional<std::vector<std::int32_t>> namesFrom;
};

// What `evidence` points at (claimsOf), with its transient chain and where its names were drawn
// from. Where the process of a window on the chain is not known, where its names come from is not
// told either: a rename of that window is asked about with any change.
[[nodiscard]] WindowClaims windowClaimsOf(const WindowEvidence& evidence, const DesktopEntryCatalog* catalog);

enum class X11WindowVerdict {
    admitted,
    refused,       // something points at an application that may not be shown
    unidentified,  // nothing names it: kept out while anything is protected
};

struct WindowJudgement {
    X11WindowVerdict verdict = X11WindowVerdict::unidentified;
    // The application the window is shown as (admitted), or the first one that kept it out.
    std::optional<ApplicationClaim> application;
    // The claims that were refused, remembered for as long as the window lives.
    std::vector<ApplicationClaim> refusedClaims;
};

// The application the evidence names the window as: its first naming claim. This is the one rule
// every list of applications and windows names a window by (membership of a chosen application,
// the window picker's owners, the frontmost application, masks): an ancestor, a claimed owner or
// an inherited scope only ever protect, so they never name a window for membership either.
[[nodiscard]] std::optional<ApplicationClaim> namedApplication(const std::vector<ApplicationClaim>& claims);

// Whether a window belongs to one of the `chosen` applications (bundle identifiers), for the
// modes that record chosen applications or a chosen window: admitted when the rule names it as one
// of them, refused when it names it as another, unidentified while nothing names it (admitted where
// "" is chosen: the application nothing names). A window whose `follows` claims name none of the
// chosen applications (refused before as another, a dialog of another's window) is refused,
// whatever it is named now.
[[nodiscard]] WindowJudgement judgeMembership(const std::vector<ApplicationClaim>& claims, const std::vector<std::string>& chosen);

// `admits`: whether a frame may show the application of a claim.
[[nodiscard]] WindowJudgement judge(const std::vector<ApplicationClaim>& claims,
                                    const std::function<bool(const ApplicationClaim&)>& admits);

// A window a frame would draw from, and the process the server says made it (0 when unknown).
struct IdentitySubject {
    xcb_window_t window = XCB_NONE;
    std::int32_t processId = 0;

    auto operator<=>(const IdentitySubject&) const = default;
};

// Where names changed since the verdicts were last asked for.
struct NamingChanges {
    // Windows whose own names (or WM_TRANSIENT_FOR) may have changed.
    std::set<xcb_window_t> windows;
    // Processes one of whose windows' names may have changed.
    std::set<std::int32_t> processes;
    // Where is not known: every window may be concerned.
    bool everywhere = false;

    [[nodiscard]] static NamingChanges anywhere() { return {{}, {}, true}; }
    [[nodiscard]] bool empty() const { return !everywhere && windows.empty() && processes.empty(); }
};

// The verdicts frames are planned with, and when each is asked again. A verdict holds until its
// window's process changes, a name its evidence holds changes (its own, or one on a window of a
// process it drew names from: a sibling's, an ancestor's, its claimed owner's, that of a window
// on its transient chain), that process maps
// a new window, or, for a window nothing named, a while passes; that while grows as the window
// stays unnamed, since a name set later arrives as a change anyway. A verdict whose claims came
// without where they were drawn from is asked again on any change. So judging a pass costs what
// changed, not every window again. A window that was once refused stays refused while it lives,
// whatever it renames itself to, wherever what refused it may not be shown: the applications that
// refused it are judged again with every new verdict, and so are those that refused any window on
// its transient chain. Time is the caller's.
class WindowVerdictCache {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    // How a scope judges a window's claims: judge() with what the scope admits, or judgeMembership().
    using Judging = std::function<WindowJudgement(const std::vector<ApplicationClaim>&)>;
    static constexpr std::chrono::milliseconds firstRecheck{250};
    static constexpr std::chrono::milliseconds longestRecheck{2000};

    // Refusals are kept in `memory`, the record of the display the cache judges windows of; without
    // one, in a record of the cache's own.
    explicit WindowVerdictCache(std::shared_ptr<RefusalMemory> memory = nullptr);

    // Forgets the verdicts of every window but `living` (drawn or not: a window hidden for a while
    // is the same window when it returns). What refused a window stays in the memory, which a
    // window returning is judged with again.
    void keepOnly(const std::function<bool(xcb_window_t)>& living);
    // Forgets the verdict on a window the server destroyed: its ID may come back as another
    // window. What refused it is the memory's to forget.
    void forget(xcb_window_t window);
    // Asks again about the refused windows whose refusals the memory no longer holds (their
    // owner learnt of their destroy after this cache had judged a window under the same ID).
    // Cheap while the memory forgot nothing since the last call.
    void reconsiderForgotten();
    // The windows of `present` to decide before the next frame. `changes`: where names changed
    // since the last call. A window it concerns that is not present now is asked when it is again.
    [[nodiscard]] std::vector<IdentitySubject> due(const std::vector<IdentitySubject>& present, const NamingChanges& changes, TimePoint now);
    // The admitted windows of `present` other than `decided`: after a window was newly refused,
    // the others are asked again, since its process may be an ancestor of theirs.
    [[nodiscard]] std::vector<IdentitySubject> admittedOthers(const std::vector<IdentitySubject>& present,
                                                              const std::set<xcb_window_t>& decided) const;

    // Judges `claims`, with every application that refused the window before or any window on its
    // transient chain, and keeps the verdict.
    WindowJudgement decide(const IdentitySubject& subject, WindowClaims claims, const Judging& judging, TimePoint now);
    // Gives `former` (a window that cannot be asked about any more, under a name of its own) what
    // was decided for the window it was, `original`, unless it has its own already. The original's
    // process must be the same, or unknown on one side.
    void carryOver(const IdentitySubject& former, xcb_window_t original);
    // Decides again, from the claims it was last decided with, a window that cannot be asked
    // about any more (it was destroyed, while a window it lay in may still show its last
    // picture). One never decided stays unidentified.
    WindowJudgement recall(const IdentitySubject& subject, const Judging& judging, TimePoint now);
    // A window that could not be asked about (the server was out of reach): kept out, asked soon.
    void undecided(const IdentitySubject& subject, TimePoint now);

    [[nodiscard]] std::optional<X11WindowVerdict> verdict(xcb_window_t window) const;
    // Every window decided, as frames are planned with them.
    [[nodiscard]] const std::map<xcb_window_t, X11WindowVerdict>& verdicts() const { return verdicts_; }
    // Forgets verdicts, not refusals: a new scope (a new set of protected applications) decides
    // every window again.
    void reconsiderAll();
    // Remembers a window as refused for `claims` without deciding it here (a window manager's
    // frame left holding the last picture of a refused client).
    void rememberRefusal(const IdentitySubject& subject, const std::vector<ApplicationClaim>& claims);

private:
    struct Entry {
        std::int32_t processId = 0;
        std::optional<X11WindowVerdict> verdict;  // none: to be decided
        TimePoint decidedAt{};
        std::chrono::milliseconds recheck = firstRecheck;
        std::vector<ApplicationClaim> lastClaims;  // what the last verdict was decided from
        // The processes whose windows' names it was decided from; none: not told.
        std::optional<std::vector<std::int32_t>> namesFrom;
        bool stale = false;  // a change concerned it since it was decided
    };
    // Marks stale every entry `changes` concerns; `newcomers`: processes with a window not seen before.
    void markStale(const NamingChanges& changes, const std::set<std::int32_t>& newcomers);
    void setVerdict(xcb_window_t window, Entry& entry, std::optional<X11WindowVerdict> verdict);

    std::shared_ptr<RefusalMemory> memory_;
    std::uint64_t forgettingsSeen_ = 0;
    std::map<xcb_window_t, Entry> entries_;
    std::map<xcb_window_t, X11WindowVerdict> verdicts_;  // the same verdicts, as planFrame takes them
};

}  // namespace zentavo::platform
