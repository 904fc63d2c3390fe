#include "Platform/X11/Capture/FramePlan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zentavo::platform {
namespace {

constexpr std::int32_t recorder = 10;
constexpr std::int32_t editor = 20;
constexpr std::int32_t vault = 30;  // the protected application
constexpr std::int32_t newcomer = 40;  // launched after the scope was made
constexpr std::uint8_t rootDepth = 24;
constexpr X11Rect display{0, 0, 1000, 800};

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
X11TopLevelWindow unmapped(X11TopLevelWindow top) {
    top.viewable = false;
    top.processId.reset();
    return top;
}
// A window of another client embedded in `top`, made by `guest`.
X11TopLevelWindow withGuest(X11TopLevelWindow top, std::int32_t guest, xcb_window_t window = 150) {
    top.guests.push_back({window, guest});
    return top;
}
X11TopLevelWindow unread(X11TopLevelWindow top) {
    top.treeComplete = false;
    return top;
}
X11TopLevelWindow popup(X11TopLevelWindow top) {
    top.overrideRedirect = true;
    return top;
}
X11TopLevelWindow argb(X11TopLevelWindow top) {
    top.depth = 32;
    top.visual = 0x77;
    return top;
}

X11CaptureScope excluding(std::vector<std::int32_t> processes, std::vector<std::uint32_t> excepted = {}) {
    return {X11CaptureScope::Kind::displayExcludingProcesses, 1, std::move(processes), std::move(excepted), false};
}
X11CaptureScope including(std::vector<std::int32_t> processes) {
    return {X11CaptureScope::Kind::displayIncludingProcesses, 1, std::move(processes), {}, false};
}
// Chosen applications, whose processes may also show other applications' windows.
X11CaptureScope chosen(std::vector<std::int32_t> processes, std::vector<std::string> applications) {
    return {X11CaptureScope::Kind::displayIncludingProcesses, 1, std::move(processes), {}, false, std::move(applications)};
}
X11CaptureScope windows(std::vector<std::uint32_t> listed, bool children) {
    return {X11CaptureScope::Kind::displayIncludingWindows, 1, {}, std::move(listed), children};
}

// Verdicts on client windows (a test window's client is its id + 1) and embedded ones.
WindowVerdicts decided(std::vector<xcb_window_t> admitted, std::vector<xcb_window_t> refused = {},
                       std::vector<xcb_window_t> unidentified = {}) {
    WindowVerdicts verdicts;
    for (const auto window : admitted) verdicts[window] = X11WindowVerdict::admitted;
    for (const auto window : refused) verdicts[window] = X11WindowVerdict::refused;
    for (const auto window : unidentified) verdicts[window] = X11WindowVerdict::unidentified;
    return verdicts;
}

struct Case {
    std::string name;
    std::vector<X11TopLevelWindow> windows;  // bottom to top
    X11CaptureScope scope;
    WindowVerdicts verdicts;
    bool screens = true;
    std::vector<xcb_window_t> drawn;  // bottom to top
    std::vector<KeptOutWindow> keptOut;
    std::vector<IdentitySubject> subjects;  // what needed a verdict
};

std::vector<Case> cases() {
    const auto desk = window(100, editor, {0, 0, 1000, 800});
    const auto secret = window(200, vault, {100, 100, 300, 200});
    const auto fresh = window(300, newcomer, {500, 400, 300, 200});
    const auto own = window(400, recorder, {50, 600, 200, 100});
    const auto all = decided({101, 401, 301});
    return {
        {"a protected process the scope names is out of scope", {desk, secret}, excluding({vault}), all, true, {100},
         {{200, KeptOutReason::outOfScope}}, {{101, editor}}},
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
        {"an undecided embedded window keeps the admitted window holding it out", {withGuest(desk, newcomer + 1)}, excluding({}), all,
         true, {}, {{100, KeptOutReason::unidentified}}, {{101, editor}, {150, newcomer + 1}}},
        {"a refused embedded window keeps it out, though its process is let in elsewhere", {withGuest(desk, newcomer), fresh},
         excluding({}), decided({101, 301}, {150}), true, {300}, {{100, KeptOutReason::refused}},
         {{101, editor}, {150, newcomer}, {301, newcomer}}},
        {"a tree not read in full keeps its window out", {unread(desk)}, excluding({}), all, true, {},
         {{100, KeptOutReason::unidentified}}, {{101, editor}}},
        {"an excepted window of an excluded process is drawn, but not with an excluded guest inside",
         {withGuest(desk, vault), own, window(600, recorder, {0, 0, 5, 5})}, excluding({recorder, vault}, {401}), all, true, {400},
         {{100, KeptOutReason::outOfScope}, {600, KeptOutReason::outOfScope}}, {{401, recorder}}},
        {"unmapped windows are never drawn nor asked about", {desk, unmapped(fresh)}, excluding({}), decided({101}), true, {100},
         {{300, KeptOutReason::notViewable}}, {{101, editor}}},
        {"chosen applications need no admission: the scope names all it draws", {desk, fresh, secret}, including({editor, vault}), {},
         true, {100, 200}, {{300, KeptOutReason::outOfScope}}, {}},
        {"a chosen application with a foreign guest is kept out", {withGuest(desk, newcomer)}, including({editor}), {}, true, {},
         {{100, KeptOutReason::outOfScope}}, {}},
        {"chosen applications draw only windows named as one of them, whether or not anything is protected",
         {desk, fresh, secret}, chosen({editor, newcomer, vault}, {"editor"}), decided({101}, {301}, {201}), false, {100},
         {{300, KeptOutReason::refused}, {200, KeptOutReason::unidentified}}, {{101, editor}, {301, newcomer}, {201, vault}}},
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
        SCOPED_TRACE(c.name);
        const FramePlan plan = planFrame(c.windows, c.scope, display, CanvasFormats{rootDepth, {}}, c.verdicts, c.screens);
        std::vector<xcb_window_t> drawn;
        for (const auto* top : plan.drawn) drawn.push_back(top->id);
        EXPECT_EQ(drawn, c.drawn);
        EXPECT_EQ(plan.keptOut, c.keptOut);
        EXPECT_EQ(plan.subjects, c.subjects);
    }
}

TEST(FramePlan, AnUnidentifiedWindowLeavesWhatIsBehindIt) {
    const std::vector<X11TopLevelWindow> tops{window(100, editor, {0, 0, 1000, 800}), window(300, newcomer, {500, 400, 300, 200})};
    const FramePlan plan = planFrame(tops, excluding({}), display, CanvasFormats{rootDepth, {}}, decided({101}), true);
    ASSERT_EQ(plan.copies.size(), 1U);
    EXPECT_EQ(plan.copies[0].window->id, 100U);
    EXPECT_EQ(plan.copies[0].rects, (std::vector<X11Rect>{display}));
    EXPECT_TRUE(plan.background.empty());
    EXPECT_EQ(plan.shownProcesses(), (std::map<std::int32_t, std::vector<std::uint32_t>>{{editor, {101}}}));
}

// Front to back, each drawn window takes what the ones above leave of it; the rest is background.
TEST(FramePlan, CopiesCoverTheDisplayOnceFrontToBack) {
    const std::vector<X11TopLevelWindow> tops{window(100, editor, {0, 0, 600, 800}), window(300, newcomer, {400, 0, 300, 300}),
                                              window(900, newcomer, {2000, 0, 100, 100})};
    FramePlan plan = planFrame(tops, excluding({}), display, CanvasFormats{rootDepth, {}}, {}, false);
    ASSERT_EQ(plan.copies.size(), 2U) << "a window off the display is copied from nowhere";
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
    EXPECT_EQ(plan.copies[0].rects, (std::vector<X11Rect>{{450, 50, 100, 100}}));
    EXPECT_TRUE(plan.copies[1].rects.empty());
    EXPECT_EQ(plan.background, (std::vector<X11Rect>{{900, 700, 50, 50}}));
}

TEST(FramePlan, WindowsOfAnotherDepthAreDrawnWhereTheCanvasConvertsThem) {
    const std::vector<X11TopLevelWindow> tops{argb(window(300, newcomer, {0, 0, 10, 10}))};
    const FramePlan plan = planFrame(tops, excluding({}), display, CanvasFormats{rootDepth, {0x77}}, {}, false);
    ASSERT_EQ(plan.drawn.size(), 1U);
}

}  // namespace
}  // namespace zentavo::platform
