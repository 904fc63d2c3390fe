// The frame plan with the scope the recorder really builds: the capture filter of a display
// recording (the protected applications' processes and the recorder's own listed), turned into
// the composer's scope. Hand-made scopes with an empty process list hide what the list does.
// Where windows are named, the protected applications' windows are kept out by their verdicts;
// where nothing names them, by the list.
#include "Adapters/Capture/X11ApplicationScreen.h"
#include "Platform/X11/Capture/FramePlan.h"
#include "ZentavoCore/Capture/ScreenCaptureFilterFactory.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zentavo::platform {
namespace product_scope_frame_plan_tests {
namespace {

using core::ApplicationIdentity;
using core::ScreenCaptureFilterFactory;
using core::ShareableApplication;
using core::ShareableContent;

constexpr std::int32_t recorderProcess = 100;
constexpr std::int32_t panelProcess = 200;
constexpr std::int32_t vaultProcess = 300;  // protected
constexpr std::int32_t editorProcess = 400;
constexpr X11Rect display{0, 0, 1920, 1080};

X11TopLevelWindow window(xcb_window_t id, std::int32_t pid, X11Rect outer) {
    X11TopLevelWindow top;
    top.id = id;
    top.client = id + 1;
    top.outer = outer;
    top.depth = 24;
    top.viewable = true;
    top.processId = pid;
    return top;
}

// The scope of a display recording that protects the vault, as the recorder resolves it.
X11CaptureScope productScope() {
    const ShareableContent content{{ShareableApplication{"Zentavo", "com.zentavo.recorder", recorderProcess},
                                    ShareableApplication{"Panel", "panel", panelProcess},
                                    ShareableApplication{"Vault", "com.example.vault", vaultProcess},
                                    ShareableApplication{"Editor", "org.editor", editorProcess}},
                                   {},
                                   {{1, {}}}};
    const core::ApplicationProcessIdentity current{std::string("com.zentavo.recorder"), recorderProcess};
    const core::DisplayIdentifierLookup lookup = [](std::uint32_t) { return std::string("uuid-one"); };
    const ScreenCaptureFilterFactory::Context context{content, current, lookup};
    const std::vector<ApplicationIdentity> protectedApplications{ApplicationIdentity(std::optional<std::string_view>("com.example.vault"), "Vault")};
    const auto built = ScreenCaptureFilterFactory::displayFilter(content.displays.front(), false, protectedApplications, context);
    return captureScopeOf(CaptureContentFilter(built.filter), false);
}

std::int64_t areaOf(const std::vector<X11Rect>& rects) {
    std::int64_t area = 0;
    for (const auto& r : rects) area += std::int64_t{r.width} * r.height;
    return area;
}

}  // namespace

// The recorder's own tray icon, a protected icon beside it, and a protected window embedded in an
// editor: each costs its own rectangle; the panel, its clock and the editor stay in the picture.
TEST(ProductScopeFramePlan, AListedProcessNeverTakesOutTheWindowHoldingItsGuest) {
    const X11CaptureScope scope = productScope();
    ASSERT_EQ(scope.kind, X11CaptureScope::Kind::displayExcludingProcesses);
    EXPECT_EQ(scope.processIDs, std::vector<std::int32_t>{recorderProcess});
    EXPECT_EQ(scope.protectedProcessIDs, std::vector<std::int32_t>{vaultProcess});

    const X11Rect ownIcon{1800, 1054, 26, 26}, vaultIcon{1830, 1054, 26, 26}, embedded{300, 300, 400, 250};
    auto panel = window(100, panelProcess, {0, 1054, 1920, 26});
    panel.guests.push_back({500, recorderProcess, ownIcon});
    panel.guests.push_back({501, vaultProcess, vaultIcon});
    auto editor = window(200, editorProcess, {200, 200, 800, 600});
    editor.guests.push_back({600, vaultProcess, embedded});
    const std::vector<X11TopLevelWindow> tops{editor, panel, window(300, vaultProcess, {1200, 100, 300, 300})};

    const WindowVerdicts verdicts{{101, X11WindowVerdict::admitted}, {201, X11WindowVerdict::admitted}, {301, X11WindowVerdict::refused},
                                  {501, X11WindowVerdict::refused}, {600, X11WindowVerdict::refused}};
    for (const bool screens : {false, true}) {
        SCOPED_TRACE(screens ? "with applications named" : "by the process list alone");
        const FramePlan plan = planFrame(tops, scope, display, CanvasFormats{24, {}}, verdicts, screens);
        std::vector<xcb_window_t> drawn;
        for (const auto* top : plan.drawn) drawn.push_back(top->id);
        EXPECT_EQ(drawn, (std::vector<xcb_window_t>{200, 100}));
        // The recorder's own icon is out by its process alone; the vault's windows by their own
        // verdicts wherever windows are named.
        const KeptOutReason vaultOut = screens ? KeptOutReason::refused : KeptOutReason::outOfScope;
        EXPECT_EQ(plan.keptOut, (std::vector<KeptOutWindow>{{600, vaultOut}, {500, KeptOutReason::outOfScope}, {501, vaultOut}, {300, vaultOut}}));
        EXPECT_EQ(areaOf(plan.masked), areaOf({ownIcon, vaultIcon, embedded}));
        const auto shown = plan.shownProcesses();
        EXPECT_FALSE(shown.contains(vaultProcess));
        EXPECT_FALSE(shown.contains(recorderProcess));
        // At least 95 % of the panel is copied.
        std::int64_t panelCopied = 0;
        for (const auto& copy : plan.copies) {
            if (copy.window->id == 100) panelCopied = areaOf(copy.rects);
        }
        EXPECT_GE(panelCopied * 100, std::int64_t{1920} * 26 * 95);
    }
}

}  // namespace product_scope_frame_plan_tests
}  // namespace zentavo::platform
