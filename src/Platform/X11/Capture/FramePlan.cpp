#include "Platform/X11/Capture/FramePlan.h"

#include <algorithm>

namespace zentavo::platform {

namespace {

bool contains(const std::vector<std::uint32_t>& list, std::uint32_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}
bool contains(const std::vector<std::int32_t>& list, std::optional<std::int32_t> value) {
    return value && std::find(list.begin(), list.end(), *value) != list.end();
}
bool names(const std::vector<std::uint32_t>& windows, const X11TopLevelWindow& top) {
    return contains(windows, top.client) || contains(windows, top.id);
}
// Whether a display scope keeps every window of `process` out, whatever the window is named: the
// processes it excludes (the recorder's own) and, only where no window is judged (`admitting`
// false), those of protected applications. Where windows are judged, a protected application's
// process is one more owner whose windows each cost what their own verdict says: it may show an
// ordinary application too, and a list of processes never takes out a window its verdict admits.
bool excludedWhole(const X11CaptureScope& scope, bool admitting, std::optional<std::int32_t> process) {
    return contains(scope.processIDs, process) || (!admitting && contains(scope.protectedProcessIDs, process));
}
// What the scope itself says of a top-level, by its own client alone: a guest inside it costs its
// own rectangle (guestOutOfScope), so that the recorder's tray icon, or a protected window
// embedded in another's, never takes the window holding it out of the picture.
// `childProcesses`: the owners of the listed windows, whose pop-ups a window scope may include.
bool permits(const X11CaptureScope& scope, const X11TopLevelWindow& top, const std::vector<std::int32_t>& childProcesses,
             bool admitting) {
    switch (scope.kind) {
        case X11CaptureScope::Kind::displayExcludingProcesses:
            return !excludedWhole(scope, admitting, top.processId) || names(scope.windowIDs, top);
        case X11CaptureScope::Kind::displayIncludingProcesses:
            return contains(scope.processIDs, top.processId) && !names(scope.windowIDs, top);
        case X11CaptureScope::Kind::displayIncludingWindows:
            return names(scope.windowIDs, top) || (top.overrideRedirect && contains(childProcesses, top.processId));
        case X11CaptureScope::Kind::window:
            return false;
    }
    return false;
}

// What the scope's processes say of a guest: a window shows what its guests draw, so an excepted
// window does not except them. Where the scope names applications, each guest is judged on its
// own name instead (membership).
bool guestOutOfScope(const X11CaptureScope& scope, const X11EmbeddedWindow& guest, bool admitting) {
    switch (scope.kind) {
        case X11CaptureScope::Kind::displayExcludingProcesses:
            return excludedWhole(scope, admitting, guest.processId);
        case X11CaptureScope::Kind::displayIncludingProcesses:
            return scope.applicationIDs.empty() && !contains(scope.processIDs, guest.processId);
        case X11CaptureScope::Kind::displayIncludingWindows:
        case X11CaptureScope::Kind::window:
            return false;
    }
    return false;
}

bool drawable(const CanvasFormats& formats, const X11TopLevelWindow& top) {
    return top.depth == formats.rootDepth || formats.convertibleVisuals.contains(top.visual);
}

std::optional<KeptOutReason> refusal(const WindowVerdicts& verdicts, xcb_window_t window) {
    const auto decided = verdicts.find(window);
    if (decided == verdicts.end() || decided->second == X11WindowVerdict::unidentified) return KeptOutReason::unidentified;
    if (decided->second == X11WindowVerdict::refused) return KeptOutReason::refused;
    return std::nullopt;
}

// What admission leaves of a top-level the scope permits. Its client, and a tree that could not be
// read in full, decide for the whole window; a guest that is not let in costs its own area alone.
struct Admission {
    std::optional<KeptOutReason> whole;
    std::vector<KeptOutWindow> guests;
    std::vector<X11Rect> masked;
};

// The guests of `top` that the scope leaves out or, with `verdicts`, that are not let in, and the
// parts of their areas within it that may show their picture: where they draw now, and where they
// no longer draw (they left, are unmapped or covered) until the holder has painted over it.
void keepOutGuests(const X11TopLevelWindow& top, const X11CaptureScope& scope, const WindowVerdicts* verdicts,
                   const FrameSurroundings& surroundings, Admission& admission) {
    for (const auto& guest : top.guests) {
        std::optional<KeptOutReason> reason;
        if (guestOutOfScope(scope, guest, verdicts != nullptr)) {
            reason = KeptOutReason::outOfScope;
        } else if (verdicts != nullptr) {
            reason = refusal(*verdicts, guest.window);
        }
        if (!reason) continue;
        std::vector<X11Rect> parts;
        if (const auto inside = intersectRects(guest.area, top.outer)) {
            const bool repainted = surroundings.repaintedGuests.contains(guest.window);
            if (isFormerGuest(guest.window)) {
                if (!repainted) parts.push_back(*inside);
            } else {
                // Where it draws now always; where it is hidden, until its last picture there is
                // painted over.
                parts = subtractRects({*inside}, guest.hidden);
                if (!repainted) {
                    for (const auto& hidden : guest.hidden) {
                        if (auto part = intersectRects(hidden, *inside)) parts.push_back(*part);
                    }
                }
            }
        }
        if (parts.empty()) continue;
        admission.guests.push_back({guest.window, *reason});
        admission.masked.insert(admission.masked.end(), parts.begin(), parts.end());
    }
}

// The client of `window` and every guest inside it, each with its process (0 where the server
// could not name it), appended to `subjects`.
void appendIdentitySubjects(const X11TopLevelWindow& window, std::vector<IdentitySubject>& subjects) {
    const auto pid = [](const std::optional<std::int32_t>& processId) { return processId && *processId > 0 ? *processId : 0; };
    subjects.push_back({window.client, pid(window.processId)});
    for (const auto& guest : window.guests) subjects.push_back({guest.window, pid(guest.processId)});
}

Admission admit(const X11TopLevelWindow& top, const X11CaptureScope& scope, const WindowVerdicts& verdicts,
                const FrameSurroundings& surroundings, std::vector<IdentitySubject>& subjects) {
    appendIdentitySubjects(top, subjects);
    Admission admission;
    admission.whole = refusal(verdicts, top.client);
    if (!top.treeComplete && admission.whole != KeptOutReason::refused) admission.whole = KeptOutReason::unidentified;
    if (admission.whole) return admission;
    keepOutGuests(top, scope, &verdicts, surroundings, admission);
    return admission;
}

}  // namespace

std::optional<X11Rect> intersectRects(const X11Rect& a, const X11Rect& b) {
    const std::int32_t left = std::max(a.x, b.x);
    const std::int32_t top = std::max(a.y, b.y);
    const std::int32_t right = std::min(a.x + a.width, b.x + b.width);
    const std::int32_t bottom = std::min(a.y + a.height, b.y + b.height);
    if (right <= left || bottom <= top) return std::nullopt;
    return X11Rect{left, top, right - left, bottom - top};
}

void subtractRect(const X11Rect& r, const X11Rect& cut, std::vector<X11Rect>& out) {
    const auto overlap = intersectRects(r, cut);
    if (!overlap) {
        out.push_back(r);
        return;
    }
    const X11Rect& o = *overlap;
    if (o.y > r.y) out.push_back({r.x, r.y, r.width, o.y - r.y});
    if (o.y + o.height < r.y + r.height) out.push_back({r.x, o.y + o.height, r.width, r.y + r.height - o.y - o.height});
    if (o.x > r.x) out.push_back({r.x, o.y, o.x - r.x, o.height});
    if (o.x + o.width < r.x + r.width) out.push_back({o.x + o.width, o.y, r.x + r.width - o.x - o.width, o.height});
}

std::vector<X11Rect> subtractRects(std::vector<X11Rect> rects, const std::vector<X11Rect>& cuts) {
    for (const auto& cut : cuts) {
        std::vector<X11Rect> left;
        for (const auto& r : rects) subtractRect(r, cut, left);
        rects = std::move(left);
    }
    return rects;
}

bool requiresAdmission(const X11CaptureScope& scope) { return scope.kind == X11CaptureScope::Kind::displayExcludingProcesses; }

bool requiresMembership(const X11CaptureScope& scope) {
    return (scope.kind == X11CaptureScope::Kind::displayIncludingProcesses && !scope.applicationIDs.empty()) ||
           scope.kind == X11CaptureScope::Kind::window;
}

std::vector<std::string> chosenApplications(const X11CaptureScope& scope) {
    std::vector<std::string> chosen = scope.applicationIDs;
    // A chosen window that nothing names has no application another client's window could share.
    if (scope.kind == X11CaptureScope::Kind::window) std::erase(chosen, std::string());
    return chosen;
}

ChosenWindowPlan planChosenWindow(const X11TopLevelWindow& top, const WindowVerdicts& verdicts, const FrameSurroundings& surroundings) {
    ChosenWindowPlan plan;
    plan.complete = top.treeComplete;
    plan.subjects = identitySubjects(top);
    const auto own = verdicts.find(top.client);
    plan.refused = own != verdicts.end() && own->second == X11WindowVerdict::refused;
    Admission guests;
    const X11CaptureScope chosenWindow{X11CaptureScope::Kind::window, 0, {}, {top.client}, false, {}};
    keepOutGuests(top, chosenWindow, &verdicts, surroundings, guests);
    plan.masked = std::move(guests.masked);
    return plan;
}

std::vector<IdentitySubject> identitySubjects(const X11TopLevelWindow& window) {
    std::vector<IdentitySubject> subjects;
    appendIdentitySubjects(window, subjects);
    return subjects;
}

FramePlan planFrame(const std::vector<X11TopLevelWindow>& windows, const X11CaptureScope& scope, const X11Rect& source,
                    const CanvasFormats& formats, const WindowVerdicts& verdicts, bool screens, const FrameSurroundings& surroundings) {
    FramePlan plan;
    std::vector<std::int32_t> childProcesses;
    if (scope.kind == X11CaptureScope::Kind::displayIncludingWindows && scope.includesChildWindows) {
        for (const auto& top : windows) {
            if (names(scope.windowIDs, top) && top.processId) childProcesses.push_back(*top.processId);
        }
    }
    // Membership is the mode's own rule, asked whether or not anything is protected.
    const bool membership = requiresMembership(scope);
    const bool admitting = (screens && requiresAdmission(scope)) || membership;
    // The wallpaper is another client's picture like any window's: the desktop program that set
    // it may be a protected one.
    if (scope.kind == X11CaptureScope::Kind::displayExcludingProcesses && surroundings.wallpaper) {
        const xcb_pixmap_t pixmap = *surroundings.wallpaper;
        std::optional<KeptOutReason> reason;
        if (excludedWhole(scope, admitting, surroundings.wallpaperProcess)) {
            reason = KeptOutReason::outOfScope;
        } else if (admitting) {
            const std::int32_t pid = surroundings.wallpaperProcess.value_or(0);
            plan.subjects.push_back({pixmap, pid > 0 ? pid : 0});
            reason = refusal(verdicts, pixmap);
        }
        if (reason) {
            plan.keptOut.push_back({pixmap, *reason});
        } else {
            plan.wallpaper = pixmap;
        }
    }
    std::map<const X11TopLevelWindow*, std::vector<X11Rect>> masks;
    for (const auto& top : windows) {
        const auto keepOut = [&](KeptOutReason reason) { plan.keptOut.push_back({top.id, reason}); };
        if (!top.viewable) {
            keepOut(KeptOutReason::notViewable);
            continue;
        }
        if (!permits(scope, top, childProcesses, admitting)) {
            keepOut(KeptOutReason::outOfScope);
            // Judged all the same where windows are named as chosen applications: what a window
            // was named as while its process lay outside the choice follows it if it later takes
            // a chosen application's name (and so its process into the choice).
            if (membership) appendIdentitySubjects(top, plan.subjects);
            continue;
        }
        Admission admission;
        if (admitting) {
            admission = admit(top, scope, verdicts, surroundings, plan.subjects);
            if (admission.whole) {
                keepOut(*admission.whole);
                continue;
            }
        } else {
            keepOutGuests(top, scope, nullptr, surroundings, admission);
        }
        if (!drawable(formats, top)) {
            keepOut(KeptOutReason::undrawable);
            continue;
        }
        plan.drawn.push_back(&top);
        plan.keptOut.insert(plan.keptOut.end(), admission.guests.begin(), admission.guests.end());
        if (!admission.masked.empty()) masks[&top] = std::move(admission.masked);
    }

    // Front to back: each drawn window takes what is still uncovered of its rectangle.
    std::vector<X11Rect> uncovered{source};
    for (auto it = plan.drawn.rbegin(); it != plan.drawn.rend() && !uncovered.empty(); ++it) {
        const X11TopLevelWindow& top = **it;
        PlannedCopy copy{&top, {}};
        std::vector<X11Rect> remaining;
        for (const auto& r : uncovered) {
            if (auto part = intersectRects(r, top.outer)) copy.rects.push_back(*part);
            subtractRect(r, top.outer, remaining);
        }
        uncovered = std::move(remaining);
        if (const auto masked = masks.find(&top); masked != masks.end()) {
            for (const auto& mask : masked->second) {
                for (const auto& r : copy.rects) {
                    if (auto part = intersectRects(r, mask)) plan.masked.push_back(*part);
                }
            }
            copy.rects = subtractRects(std::move(copy.rects), masked->second);
        }
        if (!copy.rects.empty()) plan.copies.push_back(std::move(copy));
    }
    plan.background = std::move(uncovered);
    return plan;
}

std::map<std::int32_t, std::vector<std::uint32_t>> FramePlan::shownProcesses() const {
    std::map<std::int32_t, std::vector<std::uint32_t>> shown;
    // Thousands of windows may be kept out: looked up, not searched for each guest.
    std::set<xcb_window_t> keptOutWindows;
    for (const auto& out : keptOut) keptOutWindows.insert(out.window);
    const auto keptOutHere = [&](xcb_window_t window) { return keptOutWindows.contains(window); };
    for (const auto& copy : copies) {
        if (copy.window->processId) shown[*copy.window->processId].push_back(copy.window->client);
        for (const auto& guest : copy.window->guests) {
            if (guest.processId && !keptOutHere(guest.window)) shown[*guest.processId];
        }
    }
    return shown;
}

void FramePlan::restrictTo(const std::vector<X11Rect>& dirty) {
    const auto clip = [&dirty](const std::vector<X11Rect>& rects) {
        std::vector<X11Rect> kept;
        for (const auto& r : rects) {
            for (const auto& d : dirty) {
                if (auto part = intersectRects(r, d)) kept.push_back(*part);
            }
        }
        return kept;
    };
    for (auto& copy : copies) copy.rects = clip(copy.rects);
    background = clip(background);
}

}  // namespace zentavo::platform
