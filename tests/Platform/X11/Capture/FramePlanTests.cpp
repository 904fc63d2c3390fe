/*
 * These tests check how a frame plan decides which X11 top-level windows, embedded guest windows
 * and wallpaper a capture may show, and which display pixels each source supplies. Small builders
 * create windows, scopes and verdict maps by hand, so the planner runs on plain data with no X
 * server. Tables of named rows feed these to planFrame, and the results are compared with the
 * expected drawn windows, kept-out entries with their reasons, and subjects that needed a verdict.
 * Further tests check the geometry: copies, background and masks have to cover the display exactly
 * once, also around guests that may not be shown. The plan for a single chosen window, the
 * wallpaper and windows of another depth have tests of their own.
 */
#include "Adapters/Capture/X11ApplicationScreen.h"
#include "Platform/X11/Capture/FramePlan.h"
#include "ZentavoCore/Capture/ScreenCaptureFilterFactory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

#include <string>
#include <vector>

namespace zentavo::platform {
namespace {

// The ids are spaced by ten so that a value such as editor + 1 or newcomer + 1 can stand for yet
// another process without colliding with a named one.
constexpr std::int32_t recorder = 10;
constexpr std::int32_t editor = 20;
constexpr std::int32_t vault = 30;  // the protected application
constexpr std::int32_t newcomer = 40;  // launched after the scope was made
// One program showing an ordinary application and a protected one (a browser beside one of its
// installed web applications).
constexpr std::int32_t browser = 50;
constexpr std::uint8_t rootDepth = 24;
// Its 800000 pixels are the total that the area checks below expect copies, background and masks
// to add up to.
constexpr X11Rect display{0, 0, 1000, 800};

// The client id is derived as id + 1, so one window appears under two numbers: drawn and keptOut
// name the top-level, while verdicts, subjects and window lists in a scope name the client. For
// example, window 100 is drawn as 100 but admitted through a verdict on 101. Mixing the two up in
// a new row makes the window look undecided.
X11TopLevelWindow window(xcb_window_t id, std::optional<std::int32_t> pid, X11Rect outer) {
    X11TopLevelWindow top;
    top.id = id;
    top.client = id + 1;
    top.outer = outer;
    top.depth = rootDepth;
    top.visual = 0x21;
    top.viewable = true;
    top.processId = pid;
    return top;
}
// The owner is cleared together with the viewable flag, yet the plan has to report such a window
// as notViewable and ask for no verdict, instead of treating it as one with an unknown owner.
X11TopLevelWindow unmapped(X11TopLevelWindow top) {
    top.viewable = false;
    top.processId.reset();
    return top;
}
// A window of another client embedded in `top`, made by `guest`: by default a tray-icon cell
// near the top-left corner.
X11TopLevelWindow withGuest(X11TopLevelWindow top, std::int32_t guest, xcb_window_t window = 150,
                            std::optional<X11Rect> area = std::nullopt) {
    // Guest areas are in display coordinates, hence the addition of the outer corner: for a window
    // at 0,0 the default cell is {10, 10, 48, 48}. Guests are appended, so nested calls build up a
    // list whose order shows again in the subjects and masks.
    top.guests.push_back({window, guest, area.value_or(X11Rect{top.outer.x + 10, top.outer.y + 10, 48, 48})});
    return top;
}
// Marks parts of the last guest of `top` as where it does not draw now.
X11TopLevelWindow hiddenIn(X11TopLevelWindow top, std::vector<X11Rect> hidden) {
    // This needs a guest to be present already, because back() on an empty vector is undefined.
    // Apply it outside withGuest, as in hiddenIn(withGuest(...), ...).
    top.guests.back().hidden = std::move(hidden);
    return top;
}
X11TopLevelWindow unread(X11TopLevelWindow top) {
    // With an incomplete tree the rows expect the whole window to be kept out as unidentified,
    // even when its client is admitted, since an unread part could hold another client's window.
    top.treeComplete = false;
    return top;
}
X11TopLevelWindow popup(X11TopLevelWindow top) {
    top.overrideRedirect = true;
    return top;
}
// A top-level that is no window manager's frame: judged as itself.
X11TopLevelWindow itsOwnClient(X11TopLevelWindow top) {
    // This overwrites the id + 1 client set by window(), so verdicts and subjects for such a
    // top-level use its own id: window 200 is judged under 200, not 201.
    top.client = top.id;
    return top;
}
X11TopLevelWindow argb(X11TopLevelWindow top) {
    // Depth 32 differs from the canvas depth of 24, so the window can be drawn only if its visual
    // is in the list given to CanvasFormats. The last test passes this same 0x77 for that purpose.
    top.depth = 32;
    top.visual = 0x77;
    return top;
}

// The excepted entries are client ids that stay visible although their process is excluded.
// Excluding the recorder but excepting 401 still draws window 400, while the recorder's window 600
// stays out.
X11CaptureScope excluding(std::vector<std::int32_t> processes, std::vector<std::uint32_t> excepted = {}) {
    return {X11CaptureScope::Kind::displayExcludingProcesses, 1, std::move(processes), std::move(excepted), false};
}
// No application names are given here, so the process list alone decides and the rows expect no
// subjects, even with screening on.
X11CaptureScope including(std::vector<std::int32_t> processes) {
    return {X11CaptureScope::Kind::displayIncludingProcesses, 1, std::move(processes), {}, false};
}
// Chosen applications, whose processes may also show other applications' windows.
X11CaptureScope chosen(std::vector<std::int32_t> processes, std::vector<std::string> applications) {
    // Naming applications makes the plan judge windows one by one as well as by process, so
    // verdicts count here even when nothing is protected and screens is false.
    return {X11CaptureScope::Kind::displayIncludingProcesses, 1, std::move(processes), {}, false, std::move(applications)};
}
// The process list stays empty because the choice is made by client id: listing 101 selects window
// 100. With children set, pop-ups of the same process come along.
X11CaptureScope windows(std::vector<std::uint32_t> listed, bool children) {
    return {X11CaptureScope::Kind::displayIncludingWindows, 1, {}, std::move(listed), children};
}

// The scope the recorder builds for a display recording that protects the browser's mail web
// application: the core's display filter over the applications it lists, turned into the
// composer's scope.
X11CaptureScope productScope() {
    // Browser and Mail share one process id on purpose. Excluding that process would lose the
    // ordinary window too, so only a verdict per window can separate 500, which is drawn, from
    // 600, which is refused.
    const core::ShareableContent content{{core::ShareableApplication{"Zentavo", "com.zentavo.recorder", recorder},
                                          core::ShareableApplication{"Editor", "org.editor", editor},
                                          core::ShareableApplication{"Browser", "webrunner", browser},
                                          core::ShareableApplication{"Mail", "webrunner-mail", browser}},
                                         {},
                                         {{1, {}}}};
    const core::ApplicationProcessIdentity current{std::string("com.zentavo.recorder"), recorder};
    // The lookup gives the same answer for any display, so building the filter needs no real one.
    const core::DisplayIdentifierLookup lookup = [](std::uint32_t) { return std::string("uuid-one"); };
    const core::ScreenCaptureFilterFactory::Context context{content, current, lookup};
    const std::vector<core::ApplicationIdentity> protectedApplications{
        core::ApplicationIdentity(std::optional<std::string_view>("webrunner-mail"), "Mail")};
    const auto built = core::ScreenCaptureFilterFactory::displayFilter(content.displays.front(), false, protectedApplications, context);
    return captureScopeOf(CaptureContentFilter(built.filter), false);
}

// Verdicts on client windows (a test window's client is its id + 1) and embedded ones.
WindowVerdicts decided(std::vector<xcb_window_t> admitted, std::vector<xcb_window_t> refused = {},
                       std::vector<xcb_window_t> unidentified = {}) {
    // The lists are applied in order, so an id given twice keeps the verdict of the last list. An
    // id in no list has no entry at all, and the rows expect it to be kept out with the same
    // unidentified reason as one explicitly marked so.
    WindowVerdicts verdicts;
    for (const auto window : admitted) verdicts[window] = X11WindowVerdict::admitted;
    for (const auto window : refused) verdicts[window] = X11WindowVerdict::refused;
    for (const auto window : unidentified) verdicts[window] = X11WindowVerdict::unidentified;
    return verdicts;
}

// One row holds the inputs of a single planFrame call followed by its expected results. Rows are
// filled by position, so a new field in the middle shifts the meaning of the values after it.
struct Case {
    std::string name;
    std::vector<X11TopLevelWindow> windows;  // bottom to top
    X11CaptureScope scope;
    WindowVerdicts verdicts;
    // This tells the planner whether the stream protects anything. When it is false and the scope
    // names no applications, windows are drawn without verdicts and no subjects are expected.
    bool screens = true;
    std::vector<xcb_window_t> drawn;  // bottom to top
    // Order matters, because the vectors are compared as they are: entries follow the windows from
    // bottom to top. A window kept out whole is listed alone, without separate entries for its
    // guests.
    std::vector<KeptOutWindow> keptOut;
    // Subjects also run from bottom to top, with a window's client before its guests. An unknown
    // owner is given as process 0.
    std::vector<IdentitySubject> subjects;  // what needed a verdict
};

std::vector<Case> cases() {
    // The desk fills the display and lies at the bottom, so it shows wherever a window above it is
    // kept out.
    const auto desk = window(100, editor, {0, 0, 1000, 800});
    const auto secret = window(200, vault, {100, 100, 300, 200});
    const auto fresh = window(300, newcomer, {500, 400, 300, 200});
    const auto own = window(400, recorder, {50, 600, 200, 100});
    // The vault's client 201 is left out deliberately: a row using this map gets no admission for
    // a vault window by accident.
    const auto all = decided({101, 401, 301});
    // Scope usually comes before verdicts: an out-of-scope window or guest adds no subject. Scopes
    // with application names are the exception, so 201 is asked about although window 200 is
    // outside the choice. Depth comes after both: the depth-32 window 300 is asked about and
    // admitted, yet reported as undrawable. As an example, refusing 301 in the desk and newcomer
    // pair gives drawn {100}, keptOut {300, refused} and subjects for both 101 and 301.
    return {
        {"one process showing an ordinary and a protected application: the ordinary window drawn, the protected one refused, the "
         "recorder's own out",
         {desk, window(500, browser, {100, 100, 400, 300}), window(600, browser, {500, 100, 400, 300}), own}, productScope(),
         decided({101, 401, 501}, {601}), true, {100, 500}, {{600, KeptOutReason::refused}, {400, KeptOutReason::outOfScope}},
         {{101, editor}, {501, browser}, {601, browser}}},
        {"a process launched after the scope was made is kept out until decided", {desk, fresh}, excluding({vault}), decided({101}),
         true, {100}, {{300, KeptOutReason::unidentified}}, {{101, editor}, {301, newcomer}}},
        {"one nothing names stays out", {desk, fresh}, excluding({vault}), decided({101}, {}, {301}), true, {100},
         {{300, KeptOutReason::unidentified}}, {{101, editor}, {301, newcomer}}},
        {"one refused is kept out", {desk, fresh}, excluding({vault}), decided({101}, {301}), true, {100},
         {{300, KeptOutReason::refused}}, {{101, editor}, {301, newcomer}}},
        {"one admitted is drawn", {desk, fresh}, excluding({vault}), all, true, {100, 300}, {}, {{101, editor}, {301, newcomer}}},
        {"nothing is asked of a stream that protects nothing", {desk, fresh}, excluding({}), {}, false, {100, 300}, {}, {}},
        {"a window without a known owner is decided on its own", {desk, window(500, std::nullopt, {0, 0, 10, 10})}, excluding({}), all,
         true, {100}, {{500, KeptOutReason::unidentified}}, {{101, editor}, {501, 0}}},
        {"an undecided embedded window is kept out, the admitted window holding it drawn", {withGuest(desk, newcomer + 1)},
         excluding({}), all, true, {100}, {{150, KeptOutReason::unidentified}}, {{101, editor}, {150, newcomer + 1}}},
        {"a refused embedded window is kept out, though its process is let in elsewhere", {withGuest(desk, newcomer), fresh},
         excluding({}), decided({101, 301}, {150}), true, {100, 300}, {{150, KeptOutReason::refused}},
         {{101, editor}, {150, newcomer}, {301, newcomer}}},
        {"a refused window adopted by a new top-level of its own program costs its own area, whatever the top-level is named",
         {withGuest(desk, editor)}, excluding({}), decided({101}, {150}), true, {100}, {{150, KeptOutReason::refused}},
         {{101, editor}, {150, editor}}},
        {"a refused client keeps its window out whatever is embedded in it", {withGuest(desk, newcomer)}, excluding({}),
         decided({150}, {101}), true, {}, {{100, KeptOutReason::refused}}, {{101, editor}, {150, newcomer}}},
        {"a tree not read in full keeps its window out, refused guest or not", {unread(withGuest(desk, vault))}, excluding({}),
         decided({101}, {150}), true, {}, {{100, KeptOutReason::unidentified}}, {{101, editor}, {150, vault}}},
        {"a tree not read in full keeps its window out", {unread(desk)}, excluding({}), all, true, {},
         {{100, KeptOutReason::unidentified}}, {{101, editor}}},
        {"a guest of an excluded process costs its own area, its holder is drawn",
         {withGuest(desk, vault), own, window(600, recorder, {0, 0, 5, 5})}, excluding({recorder, vault}, {401}), all, true, {100, 400},
         {{150, KeptOutReason::outOfScope}, {600, KeptOutReason::outOfScope}}, {{101, editor}, {150, vault}, {401, recorder}}},
        {"so does one while nothing is protected", {withGuest(desk, recorder)}, excluding({recorder}), {}, false, {100},
         {{150, KeptOutReason::outOfScope}}, {}},
        {"unmapped windows are never drawn nor asked about", {desk, unmapped(fresh)}, excluding({}), decided({101}), true, {100},
         {{300, KeptOutReason::notViewable}}, {{101, editor}}},
        {"chosen applications need no admission: the scope names all it draws", {desk, fresh, secret}, including({editor, vault}), {},
         true, {100, 200}, {{300, KeptOutReason::outOfScope}}, {}},
        {"a chosen application's foreign guest costs its own area", {withGuest(desk, newcomer)}, including({editor}), {}, true, {100},
         {{150, KeptOutReason::outOfScope}}, {}},
        {"chosen applications draw only windows named as one of them, whether or not anything is protected",
         {desk, fresh, secret}, chosen({editor, newcomer, vault}, {"editor"}), decided({101}, {301}, {201}), false, {100},
         {{300, KeptOutReason::refused}, {200, KeptOutReason::unidentified}}, {{101, editor}, {301, newcomer}, {201, vault}}},
        {"windows of a process outside the choice stay out, yet are judged: what each is named as follows it into the choice",
         {desk, secret}, chosen({editor}, {"editor"}), decided({101}), false, {100}, {{200, KeptOutReason::outOfScope}},
         {{101, editor}, {201, vault}}},
        {"a protected pop-up holding another program's window is judged as itself: its refusal keeps it out whole",
         {desk, withGuest(itsOwnClient(popup(secret)), newcomer)}, excluding({}), decided({101, 150}, {200}), true, {100},
         {{200, KeptOutReason::refused}}, {{101, editor}, {200, vault}, {150, newcomer}}},
        {"a chosen application's window waits for its name", {desk}, chosen({editor}, {"editor"}), {}, false, {},
         {{100, KeptOutReason::unidentified}}, {{101, editor}}},
        {"listed windows bring their own pop-ups, not others'",
         {desk, popup(window(700, editor, {10, 10, 50, 50})), popup(window(800, newcomer, {60, 60, 50, 50}))}, windows({101}, true), {},
         true, {100, 700}, {{800, KeptOutReason::outOfScope}}, {}},
        {"without child windows a listed window's pop-up stays out", {desk, popup(window(700, editor, {10, 10, 50, 50}))},
         windows({101}, false), {}, true, {100}, {{700, KeptOutReason::outOfScope}}, {}},
        {"a depth the canvas cannot take is left out", {desk, argb(fresh)}, excluding({}), all, true, {100},
         {{300, KeptOutReason::undrawable}}, {{101, editor}, {301, newcomer}}},
    };
}

TEST(FramePlan, DrawsOnlyWhatTheScopeAndTheAdmissionsLetIn) {
    for (const auto& c : cases()) {
        // The row name is added to a failure message, and the EXPECT checks let the remaining rows
        // run after a mismatch.
        SCOPED_TRACE(c.name);
        // The empty visual list means the canvas takes only its own depth, which the undrawable
        // row relies on.
        const FramePlan plan = planFrame(c.windows, c.scope, display, CanvasFormats{rootDepth, {}}, c.verdicts, c.screens);
        std::vector<xcb_window_t> drawn;
        // The plan refers to windows by pointer, so ids are collected for the comparison. Their
        // order, bottom to top, is part of what is checked.
        for (const auto* top : plan.drawn) drawn.push_back(top->id);
        EXPECT_EQ(drawn, c.drawn);
        EXPECT_EQ(plan.keptOut, c.keptOut);
        EXPECT_EQ(plan.subjects, c.subjects);
    }
}

std::int64_t areaOf(const std::vector<X11Rect>& rects) {
    std::int64_t area = 0;
    // One factor is widened to 64 bits first, so the product is not computed in a narrower type.
    // Overlapping rectangles are counted twice, which lets the tiling check notice a pixel
    // supplied by two sources.
    for (const auto& r : rects) area += std::int64_t{r.width} * r.height;
    return area;
}

bool overlaps(const std::vector<X11Rect>& a, const std::vector<X11Rect>& b) {
    for (const auto& x : a) {
        for (const auto& y : b) {
            // Copies border directly on masks in these tests, so rectangles that merely touch must
            // not count as intersecting.
            if (intersectRects(x, y)) return true;
        }
    }
    return false;
}

// A guest that is not let in costs the area it covers in the window holding it, and only what of
// that area the frame would show; one that left costs its last place until the window holding it
// paints over it there.
TEST(FramePlan, AGuestNotLetInCostsItsOwnVisibleAreaAlone) {
    constexpr xcb_window_t cell = 150;
    // The extra bit gives a departed guest a key different from the live window 150, so verdicts
    // and repaints recorded for one do not apply to the other.
    constexpr xcb_window_t leftCell = cell | formerGuestBit;
    // The panel is only 60 pixels high. A guest at {980, 40, 100, 100} therefore passes both its
    // right and bottom edges and costs just 1000 - 980 by 60 - 40, the 20 by 20 corner.
    const auto panel = window(100, editor, {0, 0, 1000, 60});
    const auto above = window(300, newcomer, {0, 0, 30, 30});  // covers the cell's top-left corner
    const X11Rect icon{10, 10, 48, 48};
    struct MaskCase {
        std::string name;
        std::vector<X11TopLevelWindow> windows;
        WindowVerdicts verdicts;
        // These are guests whose holder has since painted over the places where they no longer
        // draw. Such places stop being masked, but parts where a live guest still shows remain
        // masked.
        std::set<xcb_window_t> repainted;
        std::vector<X11Rect> masked;
        std::vector<KeptOutWindow> keptOut;
    };
    // In the covered-corner row the window above hides 20 by 20 pixels of the icon. What is left
    // is {30, 10, 28, 20} and {10, 30, 48, 28}, that is 560 + 1344 = 1904 pixels, equal to 48 * 48
    // - 400. In the tab rows the upper 24 lines are hidden and the lower 24 show: both halves are
    // masked before the repaint, only the lower one at y 34 after it.
    const std::vector<MaskCase> maskCases{
        {"a refused tray icon costs its cell", {withGuest(panel, vault, cell, icon)}, decided({101}, {cell}), {}, {icon},
         {{cell, KeptOutReason::refused}}},
        {"an undecided one too", {withGuest(panel, newcomer, cell, icon)}, decided({101}), {}, {icon},
         {{cell, KeptOutReason::unidentified}}},
        {"an admitted one costs nothing", {withGuest(panel, editor + 1, cell, icon)}, decided({101, cell}), {}, {}, {}},
        {"a guest reaching past its window costs what lies inside",
         {withGuest(panel, vault, cell, X11Rect{980, 40, 100, 100})}, decided({101}, {cell}), {}, {{980, 40, 20, 20}},
         {{cell, KeptOutReason::refused}}},
        {"what another window covers is that window's, not masked",
         {withGuest(panel, vault, cell, icon), above}, decided({101, 301}, {cell}), {},
         {{30, 10, 28, 20}, {10, 30, 48, 28}}, {{cell, KeptOutReason::refused}}},
        {"a refused guest that left costs its last place", {withGuest(panel, vault, leftCell, icon)}, decided({101}, {leftCell}), {},
         {icon}, {{leftCell, KeptOutReason::refused}}},
        {"until its window painted over it", {withGuest(panel, vault, leftCell, icon)}, decided({101}, {leftCell}), {leftCell}, {}, {}},
        {"a repaint of another window's former guest frees nothing here", {withGuest(panel, vault, leftCell, icon)},
         decided({101}, {leftCell}), {0x80000777U}, {icon}, {{leftCell, KeptOutReason::refused}}},
        {"an unmapped one costs its place until its window painted over it", {hiddenIn(withGuest(panel, vault, cell, icon), {icon})},
         decided({101}, {cell}), {}, {icon}, {{cell, KeptOutReason::refused}}},
        {"and nothing after", {hiddenIn(withGuest(panel, vault, cell, icon), {icon})}, decided({101}, {cell}), {cell}, {}, {}},
        {"a covered one (a tab beneath another) costs what shows of it, and what is covered until repainted",
         {hiddenIn(withGuest(panel, vault, cell, icon), {{10, 10, 48, 24}})}, decided({101}, {cell}), {},
         {{10, 10, 48, 24}, {10, 34, 48, 24}}, {{cell, KeptOutReason::refused}}},
        {"once repainted, only what shows", {hiddenIn(withGuest(panel, vault, cell, icon), {{10, 10, 48, 24}})}, decided({101}, {cell}),
         {cell}, {{10, 34, 48, 24}}, {{cell, KeptOutReason::refused}}},
    };
    for (const auto& c : maskCases) {
        SCOPED_TRACE(c.name);
        FrameSurroundings surroundings;
        surroundings.repaintedGuests = c.repainted;
        // The scope excludes no process and screening is on, so verdicts alone decide here. The
        // plan is not const because restrictTo changes it further down.
        FramePlan plan = planFrame(c.windows, excluding({}), display, CanvasFormats{rootDepth, {}}, c.verdicts, true, surroundings);
        // An ASSERT is needed because front() on an empty vector is undefined. It ends the whole
        // test, so later rows do not run after it fails.
        ASSERT_FALSE(plan.drawn.empty());
        EXPECT_EQ(plan.drawn.front()->id, 100U) << "the window holding the guest is drawn";
        EXPECT_EQ(plan.keptOut, c.keptOut);
        auto masked = plan.masked;
        // Sorting a copy by y, then x, makes the comparison independent of the order in which the
        // planner emits masks. Expected lists with several rectangles have to be written in that
        // order.
        std::sort(masked.begin(), masked.end(), [](const X11Rect& a, const X11Rect& b) { return std::tie(a.y, a.x) < std::tie(b.y, b.x); });
        EXPECT_EQ(masked, c.masked);
        // Copies, background and masks tile the display once; no copy touches a masked pixel.
        std::vector<X11Rect> copied;
        for (const auto& copy : plan.copies) copied.insert(copied.end(), copy.rects.begin(), copy.rects.end());
        EXPECT_FALSE(overlaps(copied, plan.masked));
        // For the plain refused icon the sum is 57696 copied, 740000 background and 2304 masked,
        // which makes 800000. A gap would lower the total and a doubled pixel would raise it.
        EXPECT_EQ(areaOf(copied) + areaOf(plan.background) + areaOf(plan.masked), areaOf({display}));
        if (!c.keptOut.empty()) {
            EXPECT_FALSE(plan.shownProcesses().contains(vault)) << "a masked guest's process is not among those shown";
        }
        // A frame that copies again only what changed keeps every mask, and copies none of it.
        plan.restrictTo({{0, 0, 1000, 60}});
        // The rectangles gathered before the restriction must be dropped first, since the loop
        // below appends.
        copied.clear();
        for (const auto& copy : plan.copies) copied.insert(copied.end(), copy.rects.begin(), copy.rects.end());
        // Masks must survive the restriction in full, because a canvas that keeps the last frame
        // could otherwise go on showing a guest's old pixels.
        EXPECT_EQ(areaOf(plan.masked), areaOf(c.masked));
        EXPECT_FALSE(overlaps(copied, plan.masked));
    }
}

// The wallpaper is the picture of the client that set it, and is let in like a window.
// A chosen window shows its own pixels; another client's window inside it only where it is named
// as the same application, and a guest that left only until the window repaints its place.
TEST(FramePlan, AChosenWindowHidesWhatOthersDrawInsideItUnlessNamedAsItsApplication) {
    // The rectangles do not overlap, so each expected mask traces back to one guest. The last
    // starts at x 80, 20 pixels left of the window's edge at 100, so only {100, 300, 20, 40} of it
    // can be masked.
    const X11Rect same{110, 110, 40, 40}, other{200, 110, 40, 40}, undecided{300, 110, 40, 40}, left{400, 110, 40, 40},
        repainted{500, 110, 40, 40}, outside{80, 300, 40, 40};
    // This local hides the scope builder of the same name for the rest of the test.
    auto chosen = window(100, editor, {100, 100, 600, 400});
    chosen = withGuest(chosen, editor + 1, 150, same);
    chosen = withGuest(chosen, vault, 151, other);
    chosen = withGuest(chosen, newcomer, 152, undecided);
    chosen = withGuest(chosen, vault, 153 | formerGuestBit, left);
    chosen = withGuest(chosen, vault, 154 | formerGuestBit, repainted);
    chosen = withGuest(chosen, vault, 155, outside);
    // Guest 152 is absent on purpose, to show that an undecided guest is masked like a refused
    // one. Client 101 is absent too.
    const WindowVerdicts verdicts = decided({150}, {151, 153 | formerGuestBit, 154 | formerGuestBit, 155});
    FrameSurroundings surroundings;
    surroundings.repaintedGuests = {154 | formerGuestBit};

    const ChosenWindowPlan plan = planChosenWindow(chosen, verdicts, surroundings);
    EXPECT_TRUE(plan.complete);
    // This list is not sorted, so masks are expected in the order the guests were added. Guest 150
    // is admitted and 154 has been painted over, so neither appears.
    EXPECT_EQ(plan.masked, (std::vector<X11Rect>{other, undecided, left, X11Rect{100, 300, 20, 40}}));
    // Seven is the window's client plus its six guests, including the one already painted over.
    // The ASSERT also protects the front() call that follows.
    ASSERT_EQ(plan.subjects.size(), 7U);
    EXPECT_EQ(plan.subjects.front(), (IdentitySubject{101, editor})) << "the chosen window's own client is asked about protection";
    // Client 101 has no verdict at this point, so a missing verdict does not count as a refusal
    // here. Only the explicit one set below does.
    EXPECT_FALSE(plan.refused);
    EXPECT_FALSE(planChosenWindow(unread(chosen), verdicts, surroundings).complete) << "a tree not read in full may hide another client";
    WindowVerdicts protectedChoice = verdicts;
    protectedChoice[101] = X11WindowVerdict::refused;
    EXPECT_TRUE(planChosenWindow(chosen, protectedChoice, surroundings).refused) << "a protected application's window is never shown";
}

TEST(FramePlan, TheWallpaperIsDrawnOnlyWhenTheProcessThatMadeItIsLetIn) {
    constexpr xcb_pixmap_t pixmap = 0x600001;
    struct WallpaperCase {
        std::string name;
        X11CaptureScope scope;
        std::optional<std::int32_t> owner;
        WindowVerdicts verdicts;
        bool screens;
        bool drawn;
        std::vector<KeptOutWindow> keptOut;
        std::vector<IdentitySubject> subjects;
    };
    // The wallpaper is judged under its pixmap id, in the same verdict map as windows. An excluded
    // maker keeps it out even though the pixmap is admitted, and no verdict is asked for. A scope
    // of chosen applications neither draws it nor reports it as kept out.
    const std::vector<WallpaperCase> wallpaperCases{
        {"an admitted desktop program's", excluding({}), editor, decided({pixmap}), true, true, {}, {{pixmap, editor}}},
        {"a protected program's", excluding({}), vault, decided({}, {pixmap}), true, false, {{pixmap, KeptOutReason::refused}},
         {{pixmap, vault}}},
        {"one not decided yet", excluding({}), newcomer, {}, true, false, {{pixmap, KeptOutReason::unidentified}}, {{pixmap, newcomer}}},
        {"one whose maker the server cannot name", excluding({}), std::nullopt, decided({}, {}, {pixmap}), true, false,
         {{pixmap, KeptOutReason::unidentified}}, {{pixmap, 0}}},
        {"an excluded process's", excluding({vault}), vault, decided({pixmap}), true, false, {{pixmap, KeptOutReason::outOfScope}}, {}},
        {"a stream that protects nothing draws it", excluding({}), vault, {}, false, true, {}, {}},
        {"chosen applications show no wallpaper", including({editor}), editor, decided({pixmap}), true, false, {}, {}},
    };
    for (const auto& c : wallpaperCases) {
        SCOPED_TRACE(c.name);
        FrameSurroundings surroundings;
        surroundings.wallpaper = pixmap;
        surroundings.wallpaperProcess = c.owner;
        // With no windows passed, whatever is kept out or asked about comes from the wallpaper
        // alone.
        const FramePlan plan = planFrame({}, c.scope, display, CanvasFormats{rootDepth, {}}, c.verdicts, c.screens, surroundings);
        EXPECT_EQ(plan.wallpaper.has_value(), c.drawn);
        EXPECT_EQ(plan.keptOut, c.keptOut);
        EXPECT_EQ(plan.subjects, c.subjects);
        // The background area is the same whether or not the wallpaper is let in, because it
        // describes the pixels no window covers, not what fills them.
        EXPECT_EQ(plan.background, (std::vector<X11Rect>{display}));
    }
}

TEST(FramePlan, AnUnidentifiedWindowLeavesWhatIsBehindIt) {
    // The plan's copies point at windows, so the list is a local declared before the plan and
    // outlives it.
    const std::vector<X11TopLevelWindow> tops{window(100, editor, {0, 0, 1000, 800}), window(300, newcomer, {500, 400, 300, 200})};
    const FramePlan plan = planFrame(tops, excluding({}), display, CanvasFormats{rootDepth, {}}, decided({101}), true);
    ASSERT_EQ(plan.copies.size(), 1U);
    EXPECT_EQ(plan.copies[0].window->id, 100U);
    // The undecided window cuts no hole: the desk is copied over the full display, including the
    // 300 by 200 area where the other window lies.
    EXPECT_EQ(plan.copies[0].rects, (std::vector<X11Rect>{display}));
    EXPECT_TRUE(plan.background.empty());
    // Processes are mapped to client ids, so the editor is listed with 101, not 100, and the
    // newcomer is missing because nothing of it is shown.
    EXPECT_EQ(plan.shownProcesses(), (std::map<std::int32_t, std::vector<std::uint32_t>>{{editor, {101}}}));
}

// Front to back, each drawn window takes what the ones above leave of it; the rest is background.
TEST(FramePlan, CopiesCoverTheDisplayOnceFrontToBack) {
    // The first two windows overlap by 200 by 300 pixels, from x 400 to 600. The upper one
    // supplies 90000 pixels, the lower 480000 - 60000 = 420000, and 290000 remain for the
    // background.
    const std::vector<X11TopLevelWindow> tops{window(100, editor, {0, 0, 600, 800}), window(300, newcomer, {400, 0, 300, 300}),
                                              window(900, newcomer, {2000, 0, 100, 100})};
    FramePlan plan = planFrame(tops, excluding({}), display, CanvasFormats{rootDepth, {}}, {}, false);
    ASSERT_EQ(plan.copies.size(), 2U) << "a window off the display is copied from nowhere";
    // Copies are listed topmost first, the reverse of plan.drawn.
    EXPECT_EQ(plan.copies[0].window->id, 300U);
    EXPECT_EQ(plan.copies[0].rects, (std::vector<X11Rect>{{400, 0, 300, 300}}));
    EXPECT_EQ(plan.copies[1].window->id, 100U);
    std::int64_t area = 0;
    for (const auto& copy : plan.copies) {
        for (const auto& r : copy.rects) area += std::int64_t{r.width} * r.height;
    }
    for (const auto& r : plan.background) area += std::int64_t{r.width} * r.height;
    EXPECT_EQ(area, std::int64_t{1000} * 800);

    // A moved window's old and new places are what a canvas holding the last frame copies again.
    plan.restrictTo({{450, 50, 100, 100}, {900, 700, 50, 50}});
    // The first rectangle lies inside both windows but goes only to 300, which is on top.
    EXPECT_EQ(plan.copies[0].rects, (std::vector<X11Rect>{{450, 50, 100, 100}}));
    // The entry for window 100 stays in the list with no rectangles, so code that walks the copies
    // after a restriction has to accept empty ones.
    EXPECT_TRUE(plan.copies[1].rects.empty());
    EXPECT_EQ(plan.background, (std::vector<X11Rect>{{900, 700, 50, 50}}));
}

TEST(FramePlan, WindowsOfAnotherDepthAreDrawnWhereTheCanvasConvertsThem) {
    const std::vector<X11TopLevelWindow> tops{argb(window(300, newcomer, {0, 0, 10, 10}))};
    // Listing visual 0x77 is what lets this window in. With an empty list, the same kind of window
    // is reported as undrawable in the table above.
    const FramePlan plan = planFrame(tops, excluding({}), display, CanvasFormats{rootDepth, {0x77}}, {}, false);
    ASSERT_EQ(plan.drawn.size(), 1U);
}

}  // namespace
}  // namespace zentavo::platform
