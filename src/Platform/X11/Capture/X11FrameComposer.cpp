#include "Platform/X11/Capture/X11FrameComposer.h"

#include "Platform/X11/Capture/FramePlan.h"
#include "Platform/X11/Capture/X11DamageTracker.h"
#include "Platform/X11/Capture/X11EventDrain.h"
#include "Platform/X11/Capture/X11FollowedRefusals.h"
#include "Platform/X11/Capture/X11GuestRepaints.h"
#include "Platform/X11/Capture/X11LeftBehindWatch.h"
#include "Platform/X11/Capture/X11WindowLayout.h"
#include "Platform/X11/X11ClientProcesses.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11Error.h"
#include "Platform/X11/X11Log.h"

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/render.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace zentavo::platform {

namespace {

using Clock = std::chrono::steady_clock;

// RandR's notices make us read the monitors again at once; this interval is the fallback for a
// server that sends none, rare enough that RandR costs nothing next to the pixels.
constexpr auto monitorRefreshInterval = std::chrono::milliseconds(500);
// Tries at a frame while copied windows keep changing hands, before their areas are blacked out.
constexpr int maximumAttempts = 3;
// How long a first frame waits for the left-behind watch: it answers within a look, a few
// milliseconds on a calm machine; one that does not in this long is stuck or lost its server.
constexpr auto leftBehindCatchUpLimit = std::chrono::seconds(2);
// Windows reported destroyed, kept until the verdicts are next updated; more than this many are
// forgotten at once.
constexpr std::size_t maximumPendingDestroyed = 4096;

using TopLevel = X11TopLevelWindow;

X11ComposedFrame failure(X11FrameStatus status) {
    X11ComposedFrame frame;
    frame.status = status;
    return frame;
}

using X11Picture = X11Resource<xcb_render_picture_t, xcb_render_free_picture>;
using X11SharedSegment = X11Resource<xcb_shm_seg_t, xcb_shm_detach>;

struct SharedMemoryDetacher {
    void operator()(std::uint8_t* address) const noexcept { ::shmdt(address); }
};

// One System V segment attached to the server; removed from the system as soon as both sides
// hold it, so a crash cannot leak it.
class SharedSegment {
public:
    SharedSegment(xcb_connection_t* c, std::size_t size) : size_(size) {
        const int id = ::shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (id < 0) return;
        void* address = ::shmat(id, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            ::shmctl(id, IPC_RMID, nullptr);
            return;
        }
        address_.reset(static_cast<std::uint8_t*>(address));
        // Backs every page now: the server's first frames written into fresh pages would each
        // wait for the kernel to find them.
        std::memset(address_.get(), 0, size);
        const xcb_shm_seg_t segment = xcb_generate_id(c);
        const auto cookie = xcb_shm_attach_checked(c, segment, static_cast<std::uint32_t>(id), 0);
        X11Reply<xcb_generic_error_t> error(xcb_request_check(c, cookie));
        ::shmctl(id, IPC_RMID, nullptr);
        if (error) {
            // A server in another IPC namespace (a container, a remote display) cannot see it.
            address_.reset();
            return;
        }
        segment_ = X11SharedSegment(c, segment);
    }
    [[nodiscard]] bool isAttached() const { return address_ && segment_; }
    [[nodiscard]] std::uint8_t* data() const { return address_.get(); }
    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] xcb_shm_seg_t segment() const { return segment_.id(); }

private:
    std::size_t size_;
    // Declared before the server's hold, so the server lets go of the memory before we do.
    std::unique_ptr<std::uint8_t, SharedMemoryDetacher> address_;
    X11SharedSegment segment_;
};

// The server's pixel formats, read once.
struct PixelFormats {
    std::uint8_t rootDepth = 24;
    xcb_visualid_t rootVisual = XCB_NONE;
    // Windows of another depth than the root's (32-bit ARGB windows) cannot be copied as they
    // are; RENDER converts them, given the picture format of each visual.
    std::map<xcb_visualid_t, xcb_render_pictformat_t> pictureFormats;

    [[nodiscard]] CanvasFormats canvasFormats() const {
        CanvasFormats formats{rootDepth, {}};
        // The canvas gets a picture of the root's format, through which RENDER converts.
        if (pictureFormats.contains(rootVisual)) {
            for (const auto& [visual, format] : pictureFormats) formats.convertibleVisuals.insert(visual);
        }
        return formats;
    }
};

// The monitors as last read.
struct MonitorState {
    std::vector<X11Monitor> list;
    std::optional<Clock::time_point> readAt;
    // RandR tells us when outputs change, so an unplugged display is noticed at the next frame.
    std::optional<std::uint8_t> randrFirstEvent;
    bool changed = false;
};

// Which windows changed their content, and when the shown ones reported it.
struct ChangeTracking {
    std::unique_ptr<X11DamageTracker> damage;
    // The windows whose pixels the last composed frame of a display took. Another window that
    // changes (an excluded one, or one covered entirely) changes nothing the next frame shows,
    // so its reports are not among those whose times tell the capture where its reads would race
    // a repaint. Empty before the first frame and for a window scope: then every change counts.
    std::optional<std::set<xcb_window_t>> shownWindows;
    // Repaints of shown windows that the frame being composed will not hold.
    std::int64_t missedUpdates = 0;
    // When the shown windows' reports arrived, until the capture takes them; a composer whose
    // owner never asks keeps no more than this many.
    std::vector<Clock::time_point> reportTimes;
    static constexpr std::size_t maximumReportTimes = 4096;
    // Guests whose last picture, where they no longer draw (they left, are unmapped or covered),
    // the window holding them has painted over since.
    X11GuestRepaints repaints{true};
};

// The verdicts on the windows the scope lets in unnamed. A new scope (the protected applications
// may have changed with it) decides every window again; what refused a window stays with it
// until the server destroys the window.
struct AdmissionState {
    // The application's record of refusals, the watch's: this composer adds to it and reads it.
    std::unique_ptr<X11FollowedRefusals> refusals;
    WindowVerdictCache verdicts;
    std::optional<X11CaptureScope> scope;
    // Windows the server reported destroyed since the verdicts were last updated: their verdicts
    // are forgotten only after a guest among them has handed what was decided of it to the name it
    // goes on under while its last picture may still show (carryOver).
    std::set<xcb_window_t> destroyed;
};

// The pixmap frames are assembled on, what draws on it, and the scope it last held.
struct Canvas {
    X11Pixmap pixmap;
    X11GraphicsContext gc;
    X11Picture picture;  // of the root's format, where RENDER converts windows of other depths
    int width = 0;
    int height = 0;
    std::optional<X11CaptureScope> scope;
};

// How the canvas's pixels reach us: where the server shares memory with us, the canvas lives in
// a shared segment or is copied into one; else its image comes through the socket.
struct CanvasReadback {
    bool sharedMemory = false;
    bool sharedPixmaps = false;
    std::unique_ptr<SharedSegment> segment;
    X11Reply<xcb_get_image_reply_t> fallbackReply;
};

// What the last display frame was made from: while it all stays the same, the canvas still
// holds that frame.
struct PreviousFrame {
    // The windows drawn from, bottom to top, as they were then: the frame depends on these
    // alone, so a change to any other window (an excluded one moving across the screen) leaves
    // the canvas as it is. Cleared to have the next frame composed afresh.
    std::vector<TopLevel> drawnTops;
    // A new wallpaper is noticed by its pixmap; drawing into the same wallpaper pixmap is not.
    // None where the frame may not show it.
    std::optional<xcb_pixmap_t> rootPixmap;
    // What was filled black inside drawn windows: a canvas keeping the last frame is right only
    // while this stays the same.
    std::vector<X11Rect> masked;
    std::optional<std::uint32_t> cursorSerial;
    std::optional<std::pair<int, int>> cursorPosition;
    std::optional<X11Rect> cursorRect;  // where the cursor was drawn into the canvas, root coordinates
    X11ComposedFrame frame;
};

}  // namespace

struct X11FrameComposer::Impl {
    // First, so that it outlives every handle below that names it.
    std::shared_ptr<X11Connection> connection;
    std::shared_ptr<const X11LeftBehindWatch> leftBehind;
    bool leftBehindTakenIn = false;
    xcb_connection_t* c = nullptr;
    xcb_window_t root = XCB_NONE;
    PixelFormats formats;
    MonitorState monitors;
    std::unique_ptr<X11WindowLayout> layout;
    ChangeTracking tracking;
    AdmissionState admission;
    Canvas canvas;
    CanvasReadback readback;
    PreviousFrame previous;
    // Written by the capture thread alone, read from any.
    std::atomic<std::uint64_t> notificationsTakenIn{0};

    // Decides every window `plan` needs a verdict on and has none, or one that may no longer
    // hold, then plans again. Naming happens on the screen's own connection, so the layout the
    // plan points into stays as it is.
    FramePlan screenWindows(FramePlan plan, const std::vector<TopLevel>& tops, const X11CaptureScope& scope, const X11Rect& source,
                            X11WindowScreen& screen) {
        if (!updateVerdicts(plan.subjects, tops, scope, screen, XCB_NONE)) return plan;
        return planFrame(tops, scope, source, formats.canvasFormats(), admission.verdicts.verdicts(), true, surroundings());
    }

    // Decides every one of `subjects` that has no verdict, or one that may no longer hold; false
    // when none was due. `chosenClient`: the client of the window a window scope shows.
    bool updateVerdicts(const std::vector<IdentitySubject>& subjects, const std::vector<TopLevel>& tops, const X11CaptureScope& scope,
                        X11WindowScreen& screen, xcb_window_t chosenClient) {
        if (admission.scope != scope) {
            admission.verdicts.reconsiderAll();
            admission.scope = scope;
        }
        // A guest that left is decided from what it was decided from while it was inside.
        for (const auto& subject : subjects) {
            if (isFormerGuest(subject.window)) admission.verdicts.carryOver(subject, subject.window & ~formerGuestBit);
        }
        forgetDestroyed();
        // Verdicts are kept only for what the layout lists; refusals stay in the memory however
        // long a window is out of sight (minimized, unmapped, deeper in a frame).
        const auto wallpaper = layout->wallpaper();
        admission.verdicts.keepOnly([&](xcb_window_t window) { return layout->knows(window) || window == wallpaper; });
        admission.verdicts.reconsiderForgotten();
        const auto now = Clock::now();
        const std::vector<IdentitySubject> due = admission.verdicts.due(subjects, namingChanges(tops), now);
        if (due.empty()) return false;
        if (decide(due, tops, screen, chosenClient, now)) {
            // A window newly refused: its process may be an ancestor of those already let in.
            std::set<xcb_window_t> decided;
            for (const auto& subject : due) decided.insert(subject.window);
            const auto others = admission.verdicts.admittedOthers(subjects, decided);
            if (!others.empty()) decide(others, tops, screen, chosenClient, now);
        }
        return true;
    }

    // Where names changed since the last pass: the windows inside each top-level the layout
    // says names changed on, and their processes, since their siblings, their descendants and the
    // windows that claim them take those names. Only a listed window's or a top-level's own names
    // are read as another window's evidence, and only where the server names its process; so a
    // window the server cannot place concerns itself alone, and where it could not be asked,
    // every window is judged again.
    NamingChanges namingChanges(const std::vector<TopLevel>& tops) {
        NamingChanges changes;
        const std::set<xcb_window_t> changed = layout->takeNamingChanges();
        if (changed.empty()) return changes;
        std::set<std::uint32_t> unplaced;  // clients of windows read without their process (unmapped)
        for (const auto& top : tops) {
            if (!changed.contains(top.id)) continue;
            for (const auto& subject : identitySubjects(top)) {
                if (isFormerGuest(subject.window)) continue;
                changes.windows.insert(subject.window);
                if (subject.processId != 0) {
                    changes.processes.insert(subject.processId);
                } else {
                    unplaced.insert(connection->clientOf(subject.window));
                }
            }
        }
        if (unplaced.empty()) return changes;
        const auto processes = readClientProcesses(*connection, unplaced);
        if (processes.empty()) return NamingChanges::anywhere();
        for (const auto& [client, process] : processes) changes.processes.insert(process);
        return changes;
    }

    // A window the server destroyed loses its verdict: its ID may come back as another client's
    // window. What refused it is the watch's to forget, which hears of destroys from the
    // application's start and asks the server about those it may not hear of (a notification this
    // composer takes in may be of a window that has since come back under its ID, as the watch can
    // tell).
    void forgetDestroyed() {
        for (const auto window : admission.destroyed) admission.verdicts.forget(window);
        admission.destroyed.clear();
    }

    FrameSurroundings surroundings() const {
        return {layout->wallpaper(), layout->wallpaperProcess(), tracking.repaints.repainted()};
    }

    // Tells the screen which windows the frame keeps out because nothing names them: the plan is
    // the one account of what a frame left out and why.
    // Every subject of the plan without a verdict, or named by nothing, is kept out (its window,
    // or the area it draws in its holder).
    void reportUnidentified(const std::vector<IdentitySubject>& subjects, X11WindowScreen& screen) const {
        for (const auto& subject : subjects) {
            const auto verdict = admission.verdicts.verdict(subject.window);
            if (!verdict || *verdict == X11WindowVerdict::unidentified) screen.keptUnidentified(subject);
        }
    }

    // `subjects` in the order they are judged in: a window transient for others among them after
    // those, so that it is judged with what they are refused for now. The windows on a chain
    // beyond an owner are that owner's own chain, read in the same pass: an owner among them has
    // fewer of them above it than its dialog has.
    static std::vector<IdentitySubject> transientLast(const std::vector<IdentitySubject>& subjects,
                                                      const std::map<xcb_window_t, WindowClaims>& claims) {
        const bool anyChain = std::any_of(subjects.begin(), subjects.end(), [&](const IdentitySubject& subject) {
            const auto found = claims.find(subject.window);
            return found != claims.end() && !found->second.transientChain.empty();
        });
        if (!anyChain) return subjects;
        std::set<xcb_window_t> present;
        for (const auto& subject : subjects) present.insert(subject.window);
        // How many windows among them lie on its chain.
        const auto depth = [&](xcb_window_t window) {
            const auto found = claims.find(window);
            if (found == claims.end()) return std::size_t{0};
            const auto& chain = found->second.transientChain;
            return static_cast<std::size_t>(
                std::count_if(chain.begin(), chain.end(), [&](xcb_window_t owner) { return present.contains(owner); }));
        };
        std::vector<std::pair<std::size_t, IdentitySubject>> ordered;
        ordered.reserve(subjects.size());
        for (const auto& subject : subjects) ordered.emplace_back(depth(subject.window), subject);
        std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<IdentitySubject> sorted;
        sorted.reserve(ordered.size());
        for (auto& [steps, subject] : ordered) sorted.push_back(subject);
        return sorted;
    }

    // Whether a window was newly refused. A guest that left its window is gone: what it was
    // last decided from decides it again (a new scope may protect its application).
    bool decide(const std::vector<IdentitySubject>& subjects, const std::vector<TopLevel>& tops, X11WindowScreen& screen,
                xcb_window_t chosenClient, Clock::time_point now) {
        std::vector<IdentitySubject> living;
        for (const auto& subject : subjects) {
            if (!isFormerGuest(subject.window)) living.push_back(subject);
        }
        auto claims = screen.claims(living);
        // A scope of chosen applications draws only their windows; any other scope, whatever is
        // not protected.
        const bool membership = admission.scope && requiresMembership(*admission.scope);
        bool newlyRefused = false;
        for (const auto& subject : transientLast(subjects, claims)) {
            WindowVerdictCache::Judging judging;
            // The chosen window itself is the user's choice, yet never a protected application's.
            if (membership && subject.window != chosenClient) {
                judging = [chosen = chosenApplications(*admission.scope)](const std::vector<ApplicationClaim>& claimed) {
                    return judgeMembership(claimed, chosen);
                };
            } else {
                judging = [&](const std::vector<ApplicationClaim>& claimed) {
                    return judge(claimed, [&](const ApplicationClaim& claim) { return screen.admits(claim, subject.processId); });
                };
            }
            const bool gone = isFormerGuest(subject.window);
            const auto found = claims.find(subject.window);
            if (!gone && found == claims.end()) {
                admission.verdicts.undecided(subject, now);
                continue;
            }
            const bool wasRefused = admission.verdicts.verdict(subject.window) == X11WindowVerdict::refused;
            const auto judgement = gone ? admission.verdicts.recall(subject, judging, now)
                                        : admission.verdicts.decide(subject, std::move(found->second), judging, now);
            // Another application's window is not the chosen one's, which protects nothing.
            if (membership && subject.window != chosenClient) continue;
            if (judgement.verdict == X11WindowVerdict::refused) refuseHolders(subject, judgement.refusedClaims, tops);
            newlyRefused = newlyRefused || (judgement.verdict == X11WindowVerdict::refused && !wasRefused);
        }
        return newlyRefused;
    }

    // A window manager's frame keeps the last picture of a refused client that quit inside it
    // until the manager takes it down. This composer's layout remembers what the frame held; a
    // stream, preview or screenshot that starts afterwards reads the frame without it, so the
    // frame is remembered as refused too, in the record every verdict cache shares. The frame's
    // own process is not read while it holds a client: it is remembered under none, which matches
    // whatever process the window is later read as. A refused guest costs its own area alone (the
    // frame plan masks it, and where it last was once it left), so the window holding it is not
    // refused with it.
    void refuseHolders(const IdentitySubject& subject, const std::vector<ApplicationClaim>& claims, const std::vector<TopLevel>& tops) {
        for (const auto& top : tops) {
            if (top.client == subject.window && top.id != subject.window) admission.verdicts.rememberRefusal({top.id, 0}, claims);
        }
    }

    void countMissed(const X11DamageTracker::Changes& changes, xcb_window_t window) {
        if (const auto it = changes.reports.find(window); it != changes.reports.end() && it->second > 1) {
            tracking.missedUpdates += it->second - 1;
        }
    }

    bool broken() const { return connection->hasError(); }

    // A guest that left a window just before this composer first read it is known to the watch
    // alone, which may be a moment behind the server (a departure that came in while it read the
    // holder waited for its next look). So before the first frame the watch catches up with
    // everything the server did before that read, and what it knows then is taken in; whatever
    // leaves after the read, the layout's own notifications tell. Done once: later frames pay
    // nothing, and a top-level first read later asks the watch as it is read.
    bool takeInLeftBehind() {
        if (leftBehindTakenIn) return true;
        layout->refresh();
        if (!leftBehind->caughtUp(Clock::now() + leftBehindCatchUpLimit)) {
            logX11Fault("the watch of windows' left-behind pictures is behind; frames wait for it");
            return false;
        }
        layout->recallLeftBehind();
        leftBehindTakenIn = true;
        return true;
    }

    // Takes in what the server has sent so far (see drainX11Events).
    void drainEvents() {
        drainX11Events(c, [this](const xcb_generic_event_t& event) { return takeEvent(event); });
    }

    // Errors of requests we do not check (a copy from a window that died) land here too.
    // Returns whether the event was a damage report, which the tracker answered.
    bool takeEvent(const xcb_generic_event_t& event) {
        notificationsTakenIn.store(notificationsTakenIn.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        const std::uint8_t type = event.response_type & 0x7f;
        noteDestroyed(event);
        xcb_window_t reporting = XCB_NONE;
        if (tracking.damage && tracking.damage->takeEvent(event, &reporting)) {
            if ((!tracking.shownWindows || tracking.shownWindows->contains(reporting)) &&
                tracking.reportTimes.size() < ChangeTracking::maximumReportTimes) {
                tracking.reportTimes.push_back(Clock::now());
            }
            return true;
        }
        if (layout) {
            // What leaves a window may leave its last picture there until the window paints
            // over it: from this notification on, its repaints tell where it did.
            if (const auto change = layout->insideChange(event); change && tracking.damage) {
                tracking.repaints.insideChanged(*tracking.damage, *layout, *change);
            }
            if (layout->takeEvent(event)) return false;
        }
        if (monitors.randrFirstEvent &&
            (type == *monitors.randrFirstEvent + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == *monitors.randrFirstEvent + XCB_RANDR_NOTIFY)) {
            monitors.changed = true;
        }
        return false;
    }

    // The server's own word that a window is gone: its DestroyNotify (any window we watch the
    // parent of, which every window inside a top-level read while shown stays, minimized or not),
    // or an error naming it in a request about it.
    void noteDestroyed(const xcb_generic_event_t& event) {
        xcb_window_t window = XCB_NONE;
        if (event.response_type == 0) {
            const auto& error = reinterpret_cast<const xcb_generic_error_t&>(event);
            if (error.error_code == XCB_WINDOW) window = error.resource_id;
        } else if (event.response_type == XCB_DESTROY_NOTIFY) {
            // Not a copy another client sent: anyone may send one to mislead us.
            window = reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window;
        }
        if (window == XCB_NONE) return;
        if (admission.destroyed.size() >= maximumPendingDestroyed) forgetDestroyed();
        admission.destroyed.insert(window);
    }

    void refreshMonitors(bool force) {
        const auto now = Clock::now();
        if (!force && !monitors.changed && monitors.readAt && now - *monitors.readAt < monitorRefreshInterval) return;
        monitors.changed = false;
        monitors.list = readMonitors(*connection);
        monitors.readAt = now;
    }

    void ensureCanvas(int width, int height) {
        if (canvas.pixmap && canvas.width == width && canvas.height == height) return;
        canvas.pixmap.reset();
        canvas.width = width;
        canvas.height = height;
        canvas.scope.reset();
        const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
        if (readback.sharedMemory && (!readback.segment || readback.segment->size() < bytes)) {
            readback.segment.reset();
            readback.segment = std::make_unique<SharedSegment>(c, bytes);
            if (!readback.segment->isAttached()) {
                logX11Fault("the X server cannot share memory with the recorder; frames are read through the socket");
                readback.segment.reset();
                readback.sharedMemory = false;
                readback.sharedPixmaps = false;
            }
        }
        if (readback.sharedPixmaps && readback.segment) {
            // The canvas lives in our memory: the server's copies land where we read them, and
            // no image has to be fetched afterwards.
            const xcb_pixmap_t pixmap = xcb_generate_id(c);
            X11Reply<xcb_generic_error_t> error(xcb_request_check(
                c, xcb_shm_create_pixmap_checked(c, pixmap, root, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                                                 formats.rootDepth, readback.segment->segment(), 0)));
            if (error) {
                readback.sharedPixmaps = false;
            } else {
                canvas.pixmap = X11Pixmap(c, pixmap);
            }
        }
        if (!canvas.pixmap) {
            const xcb_pixmap_t pixmap = xcb_generate_id(c);
            xcb_create_pixmap(c, formats.rootDepth, pixmap, root, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
            canvas.pixmap = X11Pixmap(c, pixmap);
        }
        canvas.picture.reset();
        if (auto format = formats.pictureFormats.find(formats.rootVisual); format != formats.pictureFormats.end()) {
            const xcb_render_picture_t picture = xcb_generate_id(c);
            xcb_render_create_picture(c, picture, canvas.pixmap.id(), format->second, 0, nullptr);
            canvas.picture = X11Picture(c, picture);
        }
        if (!canvas.gc) {
            const xcb_gcontext_t context = xcb_generate_id(c);
            const std::uint32_t values[] = {0, XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS, 0};
            xcb_create_gc(c, context, canvas.pixmap.id(), XCB_GC_FOREGROUND | XCB_GC_SUBWINDOW_MODE | XCB_GC_GRAPHICS_EXPOSURES, values);
            canvas.gc = X11GraphicsContext(c, context);
        }
    }

    void fillBlack(const std::vector<X11Rect>& rects) const {
        if (rects.empty()) return;
        std::vector<xcb_rectangle_t> boxes;
        boxes.reserve(rects.size());
        for (const auto& r : rects) {
            boxes.push_back({static_cast<std::int16_t>(r.x), static_cast<std::int16_t>(r.y), static_cast<std::uint16_t>(r.width),
                             static_cast<std::uint16_t>(r.height)});
        }
        const std::uint32_t black = 0;
        xcb_change_gc(c, canvas.gc.id(), XCB_GC_FOREGROUND, &black);
        xcb_poly_fill_rectangle(c, canvas.pixmap.id(), canvas.gc.id(), static_cast<std::uint32_t>(boxes.size()), boxes.data());
    }

    // Can a window of this depth be drawn onto the canvas?
    bool drawable(const TopLevel& top) const {
        return top.depth == formats.rootDepth || (canvas.picture && formats.pictureFormats.contains(top.visual));
    }

    // Copies parts of a window's pixmap (rects in root coordinates) onto the canvas at
    // `origin`'s offset; returns the check of naming the pixmap, which fails for a window that
    // is gone.
    //
    // The parts go in one request, clipped to them: the server carries out a request whole, but
    // may serve another client between two, and a client's repaint landing between the copies of
    // two parts of its window would put two of its pictures in one frame.
    xcb_void_cookie_t drawWindow(const TopLevel& top, const std::vector<X11Rect>& rects, const X11Rect& origin) {
        const xcb_pixmap_t named = xcb_generate_id(c);
        const auto cookie = xcb_composite_name_window_pixmap_checked(c, top.id, named);
        const X11Pixmap pixmap(c, named);
        if (rects.empty()) return cookie;
        X11Rect bounds = rects.front();
        std::vector<xcb_rectangle_t> clip;
        clip.reserve(rects.size());
        for (const auto& r : rects) {
            const int right = std::max(bounds.x + bounds.width, r.x + r.width);
            const int bottom = std::max(bounds.y + bounds.height, r.y + r.height);
            bounds.x = std::min(bounds.x, r.x);
            bounds.y = std::min(bounds.y, r.y);
            bounds.width = right - bounds.x;
            bounds.height = bottom - bounds.y;
            clip.push_back({static_cast<std::int16_t>(r.x - origin.x), static_cast<std::int16_t>(r.y - origin.y),
                            static_cast<std::uint16_t>(r.width), static_cast<std::uint16_t>(r.height)});
        }
        const auto sourceX = static_cast<std::int16_t>(bounds.x - top.outer.x);
        const auto sourceY = static_cast<std::int16_t>(bounds.y - top.outer.y);
        const auto targetX = static_cast<std::int16_t>(bounds.x - origin.x);
        const auto targetY = static_cast<std::int16_t>(bounds.y - origin.y);
        const auto width = static_cast<std::uint16_t>(bounds.width);
        const auto height = static_cast<std::uint16_t>(bounds.height);
        const auto count = static_cast<std::uint32_t>(clip.size());
        if (top.depth == formats.rootDepth) {
            xcb_set_clip_rectangles(c, XCB_CLIP_ORDERING_UNSORTED, canvas.gc.id(), 0, 0, count, clip.data());
            xcb_copy_area(c, pixmap.id(), canvas.pixmap.id(), canvas.gc.id(), sourceX, sourceY, targetX, targetY, width, height);
            const std::uint32_t none = XCB_NONE;
            xcb_change_gc(c, canvas.gc.id(), XCB_GC_CLIP_MASK, &none);
        } else {
            const xcb_render_picture_t made = xcb_generate_id(c);
            xcb_render_create_picture(c, made, pixmap.id(), formats.pictureFormats.at(top.visual), 0, nullptr);
            const X11Picture picture(c, made);
            xcb_render_set_picture_clip_rectangles(c, canvas.picture.id(), 0, 0, count, clip.data());
            xcb_render_composite(c, XCB_RENDER_PICT_OP_SRC, picture.id(), XCB_NONE, canvas.picture.id(), sourceX, sourceY, 0, 0,
                                 targetX, targetY, width, height);
            const std::uint32_t none = XCB_NONE;
            xcb_render_change_picture(c, canvas.picture.id(), XCB_RENDER_CP_CLIP_MASK, &none);
        }
        return cookie;
    }

    // Reads the canvas into our memory; nullptr when the server broke. The memory is ours to
    // draw the cursor into until the next frame.
    std::uint8_t* readCanvas(std::size_t& stride) {
        stride = static_cast<std::size_t>(canvas.width) * 4;
        if (readback.sharedPixmaps && readback.segment) {
            // One round trip: once it is answered, every copy sent before it has landed.
            X11Reply<xcb_get_input_focus_reply_t> sync(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            return sync ? readback.segment->data() : nullptr;
        }
        if (readback.sharedMemory && readback.segment) {
            X11Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
                c,
                xcb_shm_get_image(c, canvas.pixmap.id(), 0, 0, static_cast<std::uint16_t>(canvas.width),
                                  static_cast<std::uint16_t>(canvas.height), ~0U, XCB_IMAGE_FORMAT_Z_PIXMAP, readback.segment->segment(), 0),
                nullptr));
            return reply ? readback.segment->data() : nullptr;
        }
        readback.fallbackReply.reset(xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, canvas.pixmap.id(), 0, 0, static_cast<std::uint16_t>(canvas.width),
                          static_cast<std::uint16_t>(canvas.height), ~0U),
            nullptr));
        if (!readback.fallbackReply) return nullptr;
        auto* data = xcb_get_image_data(readback.fallbackReply.get());
        const auto length = static_cast<std::size_t>(xcb_get_image_data_length(readback.fallbackReply.get()));
        if (length < stride * static_cast<std::size_t>(canvas.height)) return nullptr;
        return data;
    }

    // Draws the cursor over the picture we own, in its source coordinates.
    void blendCursor(std::uint8_t* pixels, std::size_t stride, const X11Rect& source,
                     const X11Reply<xcb_xfixes_get_cursor_image_reply_t>& cursor) const {
        if (!cursor) return;
        const std::uint32_t* image = xcb_xfixes_get_cursor_image_cursor_image(cursor.get());
        const int left = cursor->x - cursor->xhot - source.x;
        const int top = cursor->y - cursor->yhot - source.y;
        for (int y = 0; y < cursor->height; ++y) {
            const int py = top + y;
            if (py < 0 || py >= source.height) continue;
            auto* row = reinterpret_cast<std::uint32_t*>(pixels + stride * static_cast<std::size_t>(py));
            for (int x = 0; x < cursor->width; ++x) {
                const int px = left + x;
                if (px < 0 || px >= source.width) continue;
                const std::uint32_t s = image[y * cursor->width + x];  // premultiplied ARGB
                const std::uint32_t alpha = s >> 24;
                if (alpha == 0) continue;
                const std::uint32_t d = row[px];
                std::uint32_t out = 0;
                for (int shift = 0; shift < 24; shift += 8) {
                    const std::uint32_t sc = (s >> shift) & 0xff;
                    const std::uint32_t dc = (d >> shift) & 0xff;
                    out |= std::min<std::uint32_t>(255, sc + dc * (255 - alpha) / 255) << shift;
                }
                row[px] = out | 0xff000000U;
            }
        }
    }

    // Whether the cursor looks and stands as in the previous frame.
    bool cursorUnchanged(const X11Reply<xcb_xfixes_get_cursor_image_reply_t>& cursor) {
        if (!cursor) return false;
        const std::pair<int, int> position{cursor->x, cursor->y};
        const bool same = previous.cursorSerial == cursor->cursor_serial && previous.cursorPosition == position;
        previous.cursorSerial = cursor->cursor_serial;
        previous.cursorPosition = position;
        return same;
    }

    // `screen` names the windows the scope lets in unnamed; none lets every window in.
    X11ComposedFrame composeDisplay(const X11CaptureScope& scope, bool showsCursor, X11WindowScreen* screen);
    X11ComposedFrame composeWindow(const X11CaptureScope& scope, bool showsCursor, X11WindowScreen* screen);
    // One try at a frame from the layout as it stands; nothing when a copied window changed
    // hands meanwhile and another try is due. `afresh`: copy everything, whatever changed.
    std::optional<X11ComposedFrame> composeDisplayOnce(const X11CaptureScope& scope, const X11Rect& source, bool showsCursor,
                                                       X11WindowScreen* screen, bool afresh, bool lastAttempt);
    std::optional<X11ComposedFrame> composeWindowOnce(std::uint32_t wanted, const X11CaptureScope& scope, bool showsCursor,
                                                      X11WindowScreen* screen, bool lastAttempt);
    // `pixels` is the frame's picture, ours to draw the cursor into.
    X11ComposedFrame finish(X11ComposedFrame frame, std::uint8_t* pixels, bool showsCursor,
                            xcb_xfixes_get_cursor_image_cookie_t cursorCookie);
};

X11FrameComposer::X11FrameComposer(std::shared_ptr<X11Connection> connection, std::shared_ptr<const X11LeftBehindWatch> leftBehind)
    : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    s.connection = std::move(connection);
    // A watch of another display knows nothing of this one's windows: the composer starts one of
    // its own, so that whatever forgets a refusal is a watch that heard the window go.
    const std::string display = X11Connection::resolvedDisplayName(s.connection->displayName());
    if (leftBehind && leftBehind->displayName() == display) {
        s.leftBehind = std::move(leftBehind);
    } else {
        s.leftBehind = std::make_shared<X11LeftBehindWatch>(display);
    }
    s.c = s.connection->raw();
    s.root = s.connection->root();
    xcb_connection_t* c = s.c;

    xcb_prefetch_extension_data(c, &xcb_composite_id);
    xcb_prefetch_extension_data(c, &xcb_xfixes_id);
    xcb_prefetch_extension_data(c, &xcb_shm_id);
    const auto* composite = xcb_get_extension_data(c, &xcb_composite_id);
    const auto* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    const auto* shm = xcb_get_extension_data(c, &xcb_shm_id);
    if (composite == nullptr || !composite->present) throw X11Error(X11Error::Kind::extensionMissing, "Composite");
    if (xfixes == nullptr || !xfixes->present) throw X11Error(X11Error::Kind::extensionMissing, "XFIXES");
    const auto compositeCookie = xcb_composite_query_version(c, 0, 4);
    const auto xfixesCookie = xcb_xfixes_query_version(c, 4, 0);
    X11Reply<xcb_composite_query_version_reply_t> compositeVersion(xcb_composite_query_version_reply(c, compositeCookie, nullptr));
    X11Reply<xcb_xfixes_query_version_reply_t> xfixesVersion(xcb_xfixes_query_version_reply(c, xfixesCookie, nullptr));
    if (!compositeVersion || (compositeVersion->major_version == 0 && compositeVersion->minor_version < 2))
        throw X11Error(X11Error::Kind::extensionMissing, "Composite 0.2");
    if (!xfixesVersion) throw X11Error(X11Error::Kind::extensionMissing, "XFIXES");
    if (shm != nullptr && shm->present) {
        X11Reply<xcb_shm_query_version_reply_t> version(xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
        s.readback.sharedMemory = version != nullptr;
        s.readback.sharedPixmaps = version != nullptr && version->shared_pixmaps != 0 && version->pixmap_format == XCB_IMAGE_FORMAT_Z_PIXMAP;
    }

    const xcb_setup_t* setup = xcb_get_setup(c);
    for (auto it = xcb_setup_roots_iterator(setup); it.rem > 0; xcb_screen_next(&it)) {
        if (it.data->root == s.root) s.formats.rootDepth = it.data->root_depth;
    }
    bool thirtyTwoBits = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
        if (it.data->depth == s.formats.rootDepth) thirtyTwoBits = it.data->bits_per_pixel == 32;
    }
    if (!thirtyTwoBits || s.formats.rootDepth < 24) throw X11Error(X11Error::Kind::extensionMissing, "32-bit true-colour pixels");

    for (auto it = xcb_setup_roots_iterator(setup); it.rem > 0; xcb_screen_next(&it)) {
        if (it.data->root == s.root) s.formats.rootVisual = it.data->root_visual;
    }
    xcb_prefetch_extension_data(c, &xcb_render_id);
    if (const auto* render = xcb_get_extension_data(c, &xcb_render_id); render != nullptr && render->present) {
        X11Reply<xcb_render_query_pict_formats_reply_t> formats(
            xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), nullptr));
        if (formats) {
            for (auto pictScreen = xcb_render_query_pict_formats_screens_iterator(formats.get()); pictScreen.rem > 0;
                 xcb_render_pictscreen_next(&pictScreen)) {
                for (auto depth = xcb_render_pictscreen_depths_iterator(pictScreen.data); depth.rem > 0; xcb_render_pictdepth_next(&depth)) {
                    for (auto visual = xcb_render_pictdepth_visuals_iterator(depth.data); visual.rem > 0;
                         xcb_render_pictvisual_next(&visual)) {
                        s.formats.pictureFormats.emplace(visual.data->visual, visual.data->format);
                    }
                }
            }
        }
    }

    X11WindowLayout::LeftBehindSource leftBehindSource = [watch = s.leftBehind](xcb_window_t topLevel, const X11Rect& outer) {
        return watch->leftBehind(topLevel, outer);
    };
    s.admission.refusals = std::make_unique<X11FollowedRefusals>(s.leftBehind->refusals());
    s.admission.verdicts = WindowVerdictCache(s.leftBehind->refusals());
    s.layout = std::make_unique<X11WindowLayout>(*s.connection, std::move(leftBehindSource), s.admission.refusals->refused());

    // Automatic redirection keeps the server painting the screen as before while giving every
    // top-level window storage of its own. Other compositors may redirect too; automatic
    // redirection coexists with them.
    X11Reply<xcb_generic_error_t> error(
        xcb_request_check(c, xcb_composite_redirect_subwindows_checked(c, s.root, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
    if (error) throw X11Error(X11Error::Kind::extensionMissing, "Composite redirection of the root's windows");
    s.tracking.damage = X11DamageTracker::onConnection(c);
    if (s.connection->hasRandr()) {
        xcb_prefetch_extension_data(c, &xcb_randr_id);
        if (const auto* randr = xcb_get_extension_data(c, &xcb_randr_id); randr != nullptr && randr->present) {
            s.monitors.randrFirstEvent = randr->first_event;
            xcb_randr_select_input(c, s.root,
                                   XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE |
                                       XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE);
        }
    }
    s.refreshMonitors(true);
}

X11FrameComposer::~X11FrameComposer() {
    Impl& s = *impl_;
    if (s.broken()) return;
    // Released here rather than with the members, so that the flush below sends it all.
    s.canvas.picture.reset();
    s.canvas.gc.reset();
    s.canvas.pixmap.reset();
    s.readback.segment.reset();
    s.tracking.damage.reset();
    xcb_composite_unredirect_subwindows(s.c, s.root, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    xcb_flush(s.c);
}

const std::vector<X11Monitor>& X11FrameComposer::monitors() {
    impl_->refreshMonitors(false);
    return impl_->monitors.list;
}

bool X11FrameComposer::usesSharedMemory() const { return impl_->readback.sharedMemory; }

void X11FrameComposer::watchUntil(std::chrono::steady_clock::time_point deadline, int interruptDescriptor, bool untilChange) {
    Impl& s = *impl_;
    for (;;) {
        s.drainEvents();
        const auto left = deadline - Clock::now();
        if (s.broken() || left <= Clock::duration::zero() || (untilChange && changePending())) return;
        if (waitForX11(s.c, interruptDescriptor, std::chrono::duration_cast<std::chrono::nanoseconds>(left)) != X11Wait::ready) return;
    }
}

bool X11FrameComposer::changePending() const {
    const ChangeTracking& tracking = impl_->tracking;
    if (!tracking.shownWindows) return tracking.damage->reported();
    return std::any_of(tracking.shownWindows->begin(), tracking.shownWindows->end(),
                       [&](xcb_window_t window) { return tracking.damage->reported(window); });
}

std::uint64_t X11FrameComposer::notificationsTakenIn() const { return impl_->notificationsTakenIn.load(std::memory_order_relaxed); }

std::vector<std::chrono::steady_clock::time_point> X11FrameComposer::takeReportTimes() { return std::exchange(impl_->tracking.reportTimes, {}); }

X11ComposedFrame X11FrameComposer::compose(const X11CaptureScope& scope, bool showsCursor, X11WindowScreen* screen) {
    Impl& s = *impl_;
    s.drainEvents();
    if (s.broken()) return failure(X11FrameStatus::serverUnavailable);
    if (!s.takeInLeftBehind()) return failure(s.broken() ? X11FrameStatus::serverUnavailable : X11FrameStatus::blank);
    // Without anyone to name windows no verdict is updated, and nothing waits for a guest to hand
    // its verdict on.
    if (screen == nullptr) s.forgetDestroyed();
    s.admission.refusals->follow(*s.layout);
    X11ComposedFrame frame = scope.kind == X11CaptureScope::Kind::window ? s.composeWindow(scope, showsCursor, screen)
                                                                         : s.composeDisplay(scope, showsCursor, screen);
    if (s.broken()) return failure(X11FrameStatus::serverUnavailable);
    frame.missedUpdates = std::exchange(s.tracking.missedUpdates, 0);
    return frame;
}

X11ComposedFrame X11FrameComposer::Impl::composeDisplay(const X11CaptureScope& scope, bool showsCursor, X11WindowScreen* screen) {
    refreshMonitors(false);
    auto monitor = std::find_if(monitors.list.begin(), monitors.list.end(), [&](const X11Monitor& m) { return m.id == scope.displayID; });
    if (monitor == monitors.list.end()) {
        // Confirm before giving up: the list may be up to half a second old.
        refreshMonitors(true);
        monitor = std::find_if(monitors.list.begin(), monitors.list.end(), [&](const X11Monitor& m) { return m.id == scope.displayID; });
        if (monitor == monitors.list.end()) return failure(X11FrameStatus::displayUnavailable);
    }
    const X11Rect source = monitor->bounds;
    if (source.width <= 0 || source.height <= 0) return failure(X11FrameStatus::displayUnavailable);

    for (int attempt = 1;; ++attempt) {
        layout->refresh();
        if (broken()) return failure(X11FrameStatus::serverUnavailable);
        std::optional<X11ComposedFrame> frame =
            composeDisplayOnce(scope, source, showsCursor, screen, attempt > 1, attempt == maximumAttempts);
        if (frame) return *frame;
    }
}

std::optional<X11ComposedFrame> X11FrameComposer::Impl::composeDisplayOnce(const X11CaptureScope& scope, const X11Rect& source,
                                                                            bool showsCursor, X11WindowScreen* screen, bool afresh,
                                                                            bool lastAttempt) {
    const std::vector<TopLevel>& tops = layout->topLevels();

    // Nothing moved, nothing was drawn, same scope and cursor: the canvas still holds the frame.
    std::vector<xcb_window_t> listed;
    listed.reserve(tops.size());
    for (const auto& top : tops) listed.push_back(top.id);
    const X11DamageTracker::Changes changes = tracking.damage->take(listed);
    tracking.repaints.note(*tracking.damage, *layout, tops);

    FramePlan plan = planFrame(tops, scope, source, formats.canvasFormats(), admission.verdicts.verdicts(), screen != nullptr,
                               surroundings());
    if (screen != nullptr && (requiresAdmission(scope) || requiresMembership(scope))) {
        plan = screenWindows(std::move(plan), tops, scope, source, *screen);
        reportUnidentified(plan.subjects, *screen);
    }
    const std::vector<const TopLevel*>& drawn = plan.drawn;
    const bool sameLayout = std::equal(drawn.begin(), drawn.end(), previous.drawnTops.begin(), previous.drawnTops.end(),
                                       [](const TopLevel* now, const TopLevel& before) { return *now == before; }) &&
                            plan.wallpaper == previous.rootPixmap && plan.masked == previous.masked;
    if (!sameLayout) {
        previous.drawnTops.clear();
        for (const TopLevel* top : drawn) previous.drawnTops.push_back(*top);
    }
    previous.rootPixmap = plan.wallpaper;
    previous.masked = plan.masked;
    // With the same layout and scope, the canvas holds the last frame: only what changed is
    // copied again, the rest is still right.
    const bool incremental = !afresh && !changes.anything && sameLayout && canvas.scope == scope &&
                             previous.frame.status == X11FrameStatus::complete && previous.frame.sourceRect == source &&
                             canvas.width == source.width && canvas.height == source.height;
    std::optional<X11Reply<xcb_xfixes_get_cursor_image_reply_t>> earlyCursor;
    // Only what the frame draws from counts: an excluded window's repaints change nothing in it.
    const bool drawnChanged =
        std::any_of(drawn.begin(), drawn.end(), [&](const TopLevel* top) { return changes.windows.contains(top->id); });
    if (incremental && !drawnChanged) {
        bool cursorSame = true;
        if (showsCursor) {
            earlyCursor.emplace(xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr));
            cursorSame = cursorUnchanged(*earlyCursor);
        }
        if (cursorSame) {
            X11ComposedFrame repeat = previous.frame;
            repeat.repeated = true;
            return repeat;
        }
    }

    ensureCanvas(source.width, source.height);
    if (canvas.scope != scope) {
        // Nothing a previous scope allowed may survive in a corner that a failed copy leaves
        // untouched.
        fillBlack({{0, 0, canvas.width, canvas.height}});
        canvas.scope = scope;
    }

    struct Copy {
        const TopLevel* top;
        std::vector<X11Rect> rects;
        xcb_void_cookie_t nameCookie{};
    };
    std::vector<Copy> copies;
    for (auto& planned : plan.copies) {
        countMissed(changes, planned.window->id);
        copies.push_back({planned.window, {}, {}});
    }
    std::set<xcb_window_t> taken;
    for (const auto& copy : copies) taken.insert(copy.top->id);
    // What to copy again: the damaged windows, and where the cursor was drawn into the canvas.
    std::vector<X11Rect> dirty;
    if (incremental) {
        for (const TopLevel* top : drawn) {
            if (changes.windows.contains(top->id)) dirty.push_back(top->outer);
        }
        if (previous.cursorRect) dirty.push_back(*previous.cursorRect);
        plan.restrictTo(dirty);
    }
    for (std::size_t i = 0; i < copies.size(); ++i) copies[i].rects = std::move(plan.copies[i].rects);
    const std::vector<X11Rect>& uncovered = plan.background;
    previous.cursorRect.reset();

    for (auto& copy : copies) {
        if (copy.rects.empty()) continue;
        copy.nameCookie = drawWindow(*copy.top, copy.rects, source);
        // A window copied in part (another one's change) may have changed elsewhere meanwhile.
        if (!incremental || changes.windows.contains(copy.top->id)) tracking.damage->copied(copy.top->id, copy.nameCookie.sequence);
    }

    std::vector<X11Rect> background;
    background.reserve(uncovered.size());
    for (const auto& r : uncovered) background.push_back({r.x - source.x, r.y - source.y, r.width, r.height});
    if (const auto rootPixmap = plan.wallpaper) {
        // The wallpaper pixmap covers the whole root; a stale id only fails the copy.
        for (const auto& r : uncovered) {
            xcb_copy_area(c, *rootPixmap, canvas.pixmap.id(), canvas.gc.id(), static_cast<std::int16_t>(r.x), static_cast<std::int16_t>(r.y),
                          static_cast<std::int16_t>(r.x - source.x), static_cast<std::int16_t>(r.y - source.y),
                          static_cast<std::uint16_t>(r.width), static_cast<std::uint16_t>(r.height));
        }
    } else {
        fillBlack(background);
    }
    std::vector<X11Rect> masked;
    masked.reserve(plan.masked.size());
    for (const auto& r : plan.masked) masked.push_back({r.x - source.x, r.y - source.y, r.width, r.height});
    fillBlack(masked);

    const auto cursorCookie = showsCursor ? xcb_xfixes_get_cursor_image(c) : xcb_xfixes_get_cursor_image_cookie_t{};
    std::size_t stride = 0;
    std::uint8_t* pixels = readCanvas(stride);
    if (pixels == nullptr) {
        if (showsCursor) xcb_discard_reply(c, cursorCookie.sequence);
        return failure(broken() ? X11FrameStatus::serverUnavailable : X11FrameStatus::blank);
    }

    // A window that was unmapped or destroyed after we listed it: its part is blacked out and
    // the canvas read again, so the frame never shows what the canvas held before.
    std::vector<X11Rect> failed;
    for (const auto& copy : copies) {
        if (copy.rects.empty()) continue;
        X11Reply<xcb_generic_error_t> error(xcb_request_check(c, copy.nameCookie));
        if (!error) continue;
        for (const auto& r : copy.rects) failed.push_back({r.x - source.x, r.y - source.y, r.width, r.height});
    }
    // The read's reply came after every notification the server sent before it executed our
    // copies: if one says that a copied window may have taken in other content meanwhile (a
    // client reparented into a frame we took for the window manager's), the frame is composed
    // again from a fresh read; a window that keeps changing is blacked out.
    drainEvents();
    for (const auto& copy : copies) {
        if (copy.rects.empty() || !layout->identityChanged(copy.top->id)) continue;
        if (!lastAttempt) {
            if (showsCursor) xcb_discard_reply(c, cursorCookie.sequence);
            previous.drawnTops.clear();
            return std::nullopt;
        }
        for (const auto& r : copy.rects) failed.push_back({r.x - source.x, r.y - source.y, r.width, r.height});
        previous.drawnTops.clear();  // composed afresh next time
    }
    if (!failed.empty()) {
        fillBlack(failed);
        pixels = readCanvas(stride);
        if (pixels == nullptr) {
            if (showsCursor) xcb_discard_reply(c, cursorCookie.sequence);
            return failure(broken() ? X11FrameStatus::serverUnavailable : X11FrameStatus::blank);
        }
    }
    X11ComposedFrame frame{X11FrameStatus::complete, pixels, stride, canvas.width, canvas.height, source, false, 0};
    previous.frame = finish(frame, pixels, showsCursor, cursorCookie);
    tracking.shownWindows = std::move(taken);
    return previous.frame;
}

X11ComposedFrame X11FrameComposer::Impl::composeWindow(const X11CaptureScope& scope, bool showsCursor, X11WindowScreen* screen) {
    tracking.shownWindows.reset();
    if (scope.windowIDs.empty()) return failure(X11FrameStatus::windowUnavailable);
    for (int attempt = 1;; ++attempt) {
        layout->refresh();
        if (broken()) return failure(X11FrameStatus::serverUnavailable);
        std::optional<X11ComposedFrame> frame =
            composeWindowOnce(scope.windowIDs.front(), scope, showsCursor, screen, attempt == maximumAttempts);
        if (frame) return *frame;
    }
}

std::optional<X11ComposedFrame> X11FrameComposer::Impl::composeWindowOnce(std::uint32_t wanted, const X11CaptureScope& scope,
                                                                           bool showsCursor, X11WindowScreen* screen, bool lastAttempt) {
    const std::vector<TopLevel>& tops = layout->topLevels();
    const auto top = std::find_if(tops.begin(), tops.end(), [&](const TopLevel& t) { return t.client == wanted || t.id == wanted; });
    if (top == tops.end()) {
        // Not a top-level's client: either gone, or withdrawn (an unmapped client sits at the
        // root without WM_STATE's frame around it).
        X11Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, wanted), nullptr));
        return failure(attributes ? X11FrameStatus::blank : X11FrameStatus::windowUnavailable);
    }
    if (!top->viewable) return failure(X11FrameStatus::blank);

    // The client's own area inside the frame, without the window manager's decorations.
    X11Rect area{0, 0, top->outer.width, top->outer.height};
    if (top->client != top->id) {
        const auto geometryCookie = xcb_get_geometry(c, top->client);
        const auto translateCookie = xcb_translate_coordinates(c, top->client, top->id, 0, 0);
        const auto attributesCookie = xcb_get_window_attributes(c, top->client);
        X11Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometryCookie, nullptr));
        X11Reply<xcb_translate_coordinates_reply_t> translated(xcb_translate_coordinates_reply(c, translateCookie, nullptr));
        X11Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, attributesCookie, nullptr));
        if (!geometry || !translated || !attributes) return failure(X11FrameStatus::windowUnavailable);
        // Minimized or withdrawn, while the window manager has not yet taken its frame down: the
        // frame still holds the client's last picture, which must not be shown as current.
        if (attributes->map_state != XCB_MAP_STATE_VIEWABLE) return failure(X11FrameStatus::blank);
        area = {translated->dst_x + top->border, translated->dst_y + top->border, geometry->width, geometry->height};
        if (auto inside = intersectRects(area, {0, 0, top->outer.width, top->outer.height})) {
            area = *inside;
        } else {
            return failure(X11FrameStatus::blank);
        }
    }

    countMissed(tracking.damage->take({top->id}), top->id);
    // The chosen window is the user's choice; what other clients draw inside it is not, unless it
    // is named as the same application. Without anyone to name them, they stay out.
    tracking.repaints.note(*tracking.damage, *layout, tops);
    ChosenWindowPlan chosen = planChosenWindow(*top, admission.verdicts.verdicts(), surroundings());
    if (screen != nullptr && updateVerdicts(chosen.subjects, tops, scope, *screen, top->client)) {
        chosen = planChosenWindow(*top, admission.verdicts.verdicts(), surroundings());
    }
    // The chosen window is shown unnamed (the user chose it); only what lies inside it is kept out so.
    if (screen != nullptr) reportUnidentified({chosen.subjects.begin() + 1, chosen.subjects.end()}, *screen);
    if (!chosen.complete || chosen.refused) return failure(X11FrameStatus::blank);
    ensureCanvas(area.width, area.height);
    if (!drawable(*top)) return failure(X11FrameStatus::blank);
    canvas.scope = scope;
    // In root coordinates, so drawWindow's arithmetic serves both kinds of frame.
    const X11Rect inRoot{top->outer.x + area.x, top->outer.y + area.y, area.width, area.height};
    const auto nameCookie = drawWindow(*top, {inRoot}, inRoot);
    std::vector<X11Rect> masked;
    for (const auto& r : chosen.masked) {
        if (auto inside = intersectRects(r, inRoot)) masked.push_back({inside->x - inRoot.x, inside->y - inRoot.y, inside->width, inside->height});
    }
    fillBlack(masked);
    tracking.damage->copied(top->id, nameCookie.sequence);
    const auto cursorCookie = showsCursor ? xcb_xfixes_get_cursor_image(c) : xcb_xfixes_get_cursor_image_cookie_t{};
    std::size_t stride = 0;
    std::uint8_t* pixels = readCanvas(stride);
    X11Reply<xcb_generic_error_t> nameError(xcb_request_check(c, nameCookie));
    // As for a display: content that may have changed hands while we copied is composed again.
    drainEvents();
    const bool changedHands = layout->identityChanged(top->id);
    if (pixels == nullptr || nameError || changedHands) {
        if (showsCursor) xcb_discard_reply(c, cursorCookie.sequence);
        canvas.scope.reset();
        if (broken()) return failure(X11FrameStatus::serverUnavailable);
        if (changedHands && !lastAttempt) return std::nullopt;
        return failure(X11FrameStatus::blank);
    }
    const X11Rect source{top->outer.x + area.x, top->outer.y + area.y, area.width, area.height};
    X11ComposedFrame frame{X11FrameStatus::complete, pixels, stride, canvas.width, canvas.height, source, false, 0};
    previous.frame = X11ComposedFrame{};
    return finish(frame, pixels, showsCursor, cursorCookie);
}

X11ComposedFrame X11FrameComposer::Impl::finish(X11ComposedFrame frame, std::uint8_t* pixels, bool showsCursor,
                                                xcb_xfixes_get_cursor_image_cookie_t cursorCookie) {
    if (!showsCursor) return frame;
    X11Reply<xcb_xfixes_get_cursor_image_reply_t> cursor(xcb_xfixes_get_cursor_image_reply(c, cursorCookie, nullptr));
    cursorUnchanged(cursor);  // remembers where it was drawn
    if (cursor) {
        previous.cursorRect = X11Rect{cursor->x - cursor->xhot, cursor->y - cursor->yhot, cursor->width, cursor->height};
    }
    blendCursor(pixels, frame.stride, frame.sourceRect, cursor);
    return frame;
}

}  // namespace zentavo::platform
