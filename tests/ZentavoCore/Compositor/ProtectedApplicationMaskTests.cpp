/*
 * Tests how the areas that hide protected applications' windows are worked out and carried over to
 * the recorded canvas. The geometry pads each protected window, removes what opaque windows in
 * front cover and clips the rest to the display; the frame geometry then maps display points to
 * canvas pixels. The publication policy compares the capture list with the window server's own
 * view, and discovery joins these steps for a given set of identities. Throughout, an input that
 * cannot be relied on must lead to a larger mask, a refused mapping or an error, and not to a
 * smaller mask.
 */
#include "Foundation/Concurrency/DrivenLoop.h"
#include "ZentavoCore/Media/ProtectedApplicationMaskDiscovery.h"
#include "ZentavoCore/Media/ProtectedApplicationMaskGeometry.h"
#include "ZentavoCore/Media/ProtectedApplicationWindowPublicationPolicy.h"
#include "ZentavoCore/Media/ScreenCaptureFrameGeometry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace zentavo::core {

namespace protected_application_mask_tests {
namespace {

using Window = ProtectedApplicationMaskGeometry::Window;
using Surface = ProtectedApplicationWindowPublicationPolicy::Surface;

constexpr std::int32_t protectedPid = 42;
constexpr std::int32_t otherPid = 7;
const Rect laptopDisplay(0, 0, 1512, 982);

// Builds a window that is on screen and, unless told otherwise, is on layer 0 and not opaque. The
// off-screen case below has to spell out its fields instead.
Window window(std::uint32_t id, std::int32_t owner, Rect frame, bool opaque = false, int layer = 0) {
    return {id, owner, frame, layer, true, opaque};
}

// The order runs from front to back, and 12 is the padding in points added on every side of a
// protected window.
ProtectedApplicationMaskGeometry::DisplayResolution resolve(const std::vector<Window>& windows,
                                                            const std::vector<std::uint32_t>& order) {
    return ProtectedApplicationMaskGeometry{}.resolveDisplayMask(windows, {protectedPid}, order, laptopDisplay, 12);
}

TEST(ProtectedApplicationMaskGeometry, PadsClipsAndOccludes) {
    // With 12 points of padding, {100, 100, 400, 300} becomes {88, 88, 424, 324}, the region most
    // cases start from.
    const Window secret = window(2, protectedPid, {100, 100, 400, 300});
    struct Case {
        std::string name;
        std::vector<Window> windows;
        std::vector<std::uint32_t> order;
        std::vector<Rect> regions;
        bool full;
    };
    // An occluder counts only from 8 points inside its own frame. The one starting at x 300 hides
    // from 308 on, which leaves 88 to 308, a width of 220. The 100-point square at (200, 200)
    // likewise cuts a hole from 208 to 292, and four strips remain around it. Only an opaque
    // window on layer 0 that stands in front in the order can hide anything. At the display edge,
    // {-50, 900, 200, 300} is padded to {-62, 888, 224, 324} and then clipped to {0, 888, 162,
    // 94}.
    const std::vector<Case> cases{
        {"alone", {secret}, {2}, {{88, 88, 424, 324}}, false},
        {"opaque window in front", {window(1, otherPid, {300, 0, 1212, 982}, true), secret}, {1, 2}, {{88, 88, 220, 324}}, false},
        {"opaque window behind", {window(1, otherPid, {300, 0, 1212, 982}, true), secret}, {2, 1}, {{88, 88, 424, 324}}, false},
        {"translucent in front", {window(1, otherPid, {300, 0, 1212, 982}, false), secret}, {1, 2}, {{88, 88, 424, 324}}, false},
        {"above layer 0 in front", {window(1, otherPid, {300, 0, 1212, 982}, true, 3), secret}, {1, 2}, {{88, 88, 424, 324}}, false},
        {"occluder splits into strips",
         {window(1, otherPid, {200, 200, 100, 100}, true), secret},
         {1, 2},
         {{88, 88, 120, 324}, {292, 88, 220, 324}, {208, 88, 84, 120}, {208, 292, 84, 120}},
         false},
        {"clipped at the display edge", {window(2, protectedPid, {-50, 900, 200, 300})}, {2}, {{0, 888, 162, 94}}, false},
        {"off this display", {window(2, protectedPid, {2000, 0, 300, 300})}, {2}, {}, false},
        {"missing from the order is masked whole",
         {window(1, otherPid, {0, 0, 1512, 982}, true), window(9, protectedPid, {100, 100, 400, 300})},
         {1},
         {{88, 88, 424, 324}},
         false},
        {"unreadable frame", {window(2, protectedPid, Rect::null())}, {2}, {}, true},
        {"off-screen window ignored", {{2, protectedPid, {100, 100, 400, 300}, 0, false, false}}, {2}, {}, false},
        {"unrelated windows only", {window(1, otherPid, {100, 100, 400, 300})}, {1}, {}, false},
    };
    // Regions and the full-mask flag are checked separately, because an empty region list has two
    // meanings: nothing to hide when the flag is off, or everything to hide when it is on.
    for (const auto& c : cases) {
        const auto result = resolve(c.windows, c.order);
        auto expected = ProtectedApplicationMaskGeometry::normalizedMaskRegions(c.regions);
        EXPECT_EQ(result.regions, expected) << c.name;
        EXPECT_EQ(result.requiresFullCanvasMask, c.full) << c.name;
    }
    // Without a usable display rectangle the window cannot be placed, so the whole canvas has to
    // be masked.
    EXPECT_TRUE(ProtectedApplicationMaskGeometry{}.resolveDisplayMask({secret}, {protectedPid}, {2}, Rect::null(), 12).requiresFullCanvasMask);
}

TEST(ProtectedApplicationMaskGeometry, NormalizationDropsContainedAndKeepsOverlaps) {
    const auto regions = ProtectedApplicationMaskGeometry::normalizedMaskRegions(
        {{10, 10, 50, 50}, {0, 0, 100, 100}, {0, 0, 100, 100}, {90, 90, 40, 40}, {5, 5, 0, 10}});
    // The 50-point square lies inside the large one and is dropped, the duplicate is kept once and
    // the rectangle of zero width disappears. {90, 90, 40, 40} reaches out to 130, so it stays
    // whole although it overlaps.
    EXPECT_EQ(regions, (std::vector<Rect>{{0, 0, 100, 100}, {90, 90, 40, 40}}));
}

TEST(ProtectedApplicationMaskGeometry, WindowOntoCanvasWithoutFrameGeometry) {
    const ProtectedApplicationMaskGeometry geometry;
    // A 1440 x 900 display fills (96, 0, 1728, 1080) of a 1920 x 1080 canvas at 1.2 pixels per point.
    const auto region = geometry.canvasRegion({0, 0, 100, 100}, {0, 0, 1440, 900}, {1920, 1080}, 0);
    // The scale is the smaller of 1920 / 1440 and 1080 / 900, which is 1.2, and the 192 columns
    // left over are split into 96 on each side.
    ASSERT_TRUE(region);
    EXPECT_NEAR(region->minX(), 96, 1e-9);
    // Canvas rows count from the bottom while display points count from the top: the window's
    // lower edge at 100 points is 120 pixels down, and 1080 - 120 = 960.
    EXPECT_NEAR(region->minY(), 960, 1e-9);
    EXPECT_NEAR(region->width(), 120, 1e-9);
    // A window outside the display, even with its padding, gives no region, and neither does a
    // canvas without width.
    EXPECT_FALSE(geometry.canvasRegion({5000, 0, 10, 10}, {0, 0, 1440, 900}, {1920, 1080}, 12));
    EXPECT_FALSE(geometry.canvasRegion({0, 0, 10, 10}, {0, 0, 1440, 900}, {0, 1080}, 12));
}

TEST(ScreenCaptureFrameGeometry, ValidatesItsValues) {
    // The valid case uses 4 for the last argument, which is still accepted. Each line after it
    // spoils one value: 4.5 and 0.5 lie outside the permitted range, and a zero or infinite third
    // argument, an empty content rectangle or a null screen rectangle is refused too.
    EXPECT_TRUE(ScreenCaptureFrameGeometry::make({0, 0, 10, 10}, {0, 0, 10, 10}, 1, 4));
    EXPECT_FALSE(ScreenCaptureFrameGeometry::make({0, 0, 10, 10}, {0, 0, 10, 10}, 1, 4.5));
    EXPECT_FALSE(ScreenCaptureFrameGeometry::make({0, 0, 10, 10}, {0, 0, 10, 10}, 1, 0.5));
    EXPECT_FALSE(ScreenCaptureFrameGeometry::make({0, 0, 10, 10}, {0, 0, 10, 10}, 0, 1));
    EXPECT_FALSE(ScreenCaptureFrameGeometry::make({0, 0, 0, 10}, {0, 0, 10, 10}, 1, 1));
    EXPECT_FALSE(ScreenCaptureFrameGeometry::make({0, 0, 10, 10}, Rect::null(), 1, 1));
    EXPECT_FALSE(ScreenCaptureFrameGeometry::make({0, 0, 10, 10}, {0, 0, 10, 10}, std::numeric_limits<double>::infinity(), 1));
}

TEST(ScreenCaptureFrameGeometry, MapsDisplayRegionsOntoTheCanvas) {
    // The arguments are the content rectangle, the screen rectangle, the content scale and the
    // pixels per point. At 2 pixels per point, 1440 x 900 points fill the 2880 x 1800 frame
    // exactly.
    const auto retina = *ScreenCaptureFrameGeometry::make({0, 0, 1440, 900}, {0, 0, 1440, 900}, 1, 2);
    const Size frame{2880, 1800};
    const Size canvas{1920, 1080};
    const auto mapped = retina.canvasRegions({{0, 0, 100, 100}, {1400, 850, 100, 100}}, {0, 0, 1440, 900}, frame, canvas);
    ASSERT_TRUE(mapped);
    ASSERT_EQ(mapped->size(), 2U);
    // From display to canvas the factor is 2 * 0.6 = 1.2, so 100 points become 120 pixels. The
    // window at the top of the display lands at the high end of the canvas, at 1080 - 120 = 960.
    EXPECT_EQ((*mapped)[0], Rect(96, 960, 120, 120));
    // Clipped to what the display shows: 40 x 50 points at its bottom-right corner.
    EXPECT_EQ((*mapped)[1], Rect(96 + 1680, 0, 48, 60));
    // No regions give an empty list and not a missing value. Callers can so tell "nothing to mask"
    // from "cannot be mapped".
    EXPECT_EQ(retina.canvasRegions({}, {0, 0, 1440, 900}, frame, canvas), std::vector<Rect>{});

    struct Case {
        std::string name;
        ScreenCaptureFrameGeometry geometry;
        std::vector<Rect> regions;
        Size frame;
    };
    // Each case breaks one condition. The 2880-pixel content is three pixels wider than a
    // 2877-pixel frame, where two are tolerated, and a width of 1400 points yields 2800 pixels
    // where the display needs 2880. One bad region refuses the whole list, even when the region
    // before it is good, since leaving it out would expose what it stands for.
    const std::vector<Case> refused{
        {"frame shows another display", *ScreenCaptureFrameGeometry::make({0, 0, 1440, 900}, {1440, 0, 1440, 900}, 1, 2),
         {{0, 0, 100, 100}}, frame},
        {"screen rectangle off by more than a point", *ScreenCaptureFrameGeometry::make({0, 0, 1440, 900}, {0, 1.5, 1440, 900}, 1, 2),
         {{0, 0, 100, 100}}, frame},
        {"content pokes out of the frame", retina, {{0, 0, 100, 100}}, {2877, 1800}},
        {"content size disagrees with the scale", *ScreenCaptureFrameGeometry::make({0, 0, 1400, 900}, {0, 0, 1440, 900}, 1, 2),
         {{0, 0, 100, 100}}, frame},
        {"region outside the display", retina, {{0, 0, 100, 100}, {3000, 0, 10, 10}}, frame},
        {"unusable region", retina, {Rect::null()}, frame},
        {"empty frame", retina, {{0, 0, 100, 100}}, {0, 1800}},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(c.geometry.canvasRegions(c.regions, {0, 0, 1440, 900}, c.frame, canvas)) << c.name;
    }
    // Within the tolerances: screen rectangle a point off, content two pixels over.
    const auto nudged = *ScreenCaptureFrameGeometry::make({0, 0, 1441, 900}, {0, 1, 1440, 900}, 1, 2);
    // 1441 points at 2 pixels each make 2882, two more than the frame holds.
    EXPECT_TRUE(nudged.canvasRegions({{0, 0, 100, 100}}, {0, 0, 1440, 900}, frame, canvas));
}

TEST(ProtectedApplicationWindowPublicationPolicy, DisagreementsRequireTheFullMask) {
    const Rect frame(100, 100, 400, 300);
    // The window server's view holds one protected window, 5, and one of another process, 6. The
    // capture lists below never mention 6, and the agreeing case still needs no mask, so only
    // protected windows are compared.
    const ProtectedApplicationWindowPublicationPolicy::Surfaces server{{5, {protectedPid, frame, true}}, {6, {otherPid, {0, 0, 50, 50}, true}}};
    struct Case {
        std::string name;
        ProtectedApplicationWindowPublicationPolicy::Surfaces shareable;
        bool full;
    };
    // In the "within two points" case the position and both sizes each differ by exactly 2, which
    // is still accepted, while a shift of 3 in x alone is not. A window that is absent, off
    // screen, owned by another process or only one point wide also counts as a disagreement.
    const std::vector<Case> cases{
        {"both agree", {{5, {protectedPid, frame, true}}}, false},
        {"within two points", {{5, {protectedPid, {102, 98, 398, 302}, true}}}, false},
        {"not listed", {}, true},
        {"listed off screen", {{5, {protectedPid, frame, false}}}, true},
        {"another owner", {{5, {otherPid, frame, true}}}, true},
        {"three points away", {{5, {protectedPid, {103, 100, 400, 300}, true}}}, true},
        {"degenerate frame", {{5, {protectedPid, {100, 100, 1, 300}, true}}}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProtectedApplicationWindowPublicationPolicy::requiresFullCanvasMask({protectedPid}, c.shareable, server), c.full)
            << c.name;
    }
    // With no protected process there is nothing to compare, although the capture list is empty
    // and the server shows windows.
    EXPECT_FALSE(ProtectedApplicationWindowPublicationPolicy::requiresFullCanvasMask({}, {}, server));
}

// Sets up the same scene in both views: an opaque editor window, 30, in front of the vault's
// window, 20, on the first of two displays. Tests alter one view to create a disagreement and then
// resolve again.
class ProtectedApplicationMaskDiscoveryTest : public ::testing::Test {
protected:
    ProtectedApplicationMaskDiscoveryTest() {
        content.displays = {{1, laptopDisplay}, {2, {1512, 0, 1920, 1080}}};
        content.applications = {vault, editor};
        content.windows = {
            ShareableWindow{30, {300, 0, 1212, 982}, 0, true, true, editor, "Editor"},
            ShareableWindow{20, {100, 100, 400, 300}, 0, true, false, vault, "Vault"},
        };
        // The editor comes first and is listed as opaque, so it hides the vault's window from x
        // 308 on unless a test changes one of these entries.
        server.frontToBackWindowIDs = {30, 20};
        server.opaqueWindowIDs = {30};
        server.surfaces = {{30, {editor.processID, {300, 0, 1212, 982}, true}}, {20, {vault.processID, {100, 100, 400, 300}, true}}};
    }

    // Reads the two members at the time of the call, so changes a test has made to them beforehand
    // take effect.
    [[nodiscard]] ProtectedApplicationMaskSnapshot discover(const ApplicationIdentitySet& identities, std::uint32_t display = 1) const {
        return ProtectedApplicationMaskDiscovery::resolve(identities, display, content, server);
    }

    ShareableApplication vault{"Vault", "org.example.Vault", protectedPid};
    ShareableApplication editor{"Editor", "org.example.editor", otherPid};
    ShareableContent content;
    WindowServerMaskSnapshot server;
    // The identifier is written "org.example.vault" here and "org.example.Vault" in the
    // application above, so the tests also rely on matching that ignores case.
    const ApplicationIdentitySet protectVault{ApplicationIdentity("org.example.vault", "Vault")};
};

TEST_F(ProtectedApplicationMaskDiscoveryTest, ResolvesRegionsInDisplayPoints) {
    const auto snapshot = discover(protectVault);
    // The padded window runs from 88 to 512 and the editor cuts it at 308, which leaves a width of
    // 220. The result also names the display's bounds and the protected process.
    EXPECT_EQ(snapshot, ProtectedApplicationMaskSnapshot::withDisplayRegions(1, {{88, 88, 220, 324}}, laptopDisplay, false, {protectedPid}));

    // The window server places the editor 3 points away from the capture list: it hides nothing.
    server.surfaces[30].frame = {303, 0, 1212, 982};
    // The doubtful editor merely stops counting as an occluder, so the full width of 424 is masked
    // again. The full canvas mask is not needed, because the editor is not protected.
    EXPECT_EQ(discover(protectVault).displayRegions, (std::vector<Rect>{{88, 88, 424, 324}}));
}

TEST_F(ProtectedApplicationMaskDiscoveryTest, FailsSafe) {
    // With no identities, or with one that no running application matches, the snapshot is empty
    // and asks for no mask.
    EXPECT_EQ(discover({}), ProtectedApplicationMaskSnapshot::withCanvasRegions(1, {}, false, {}));
    EXPECT_EQ(discover({ApplicationIdentity("org.example.absent", "Absent")}),
              ProtectedApplicationMaskSnapshot::withCanvasRegions(1, {}, false, {}));
    // Display 99 is not in the content, so there are no bounds to place windows in and the full
    // mask is the only answer left.
    const auto gone = discover(protectVault, 99);
    EXPECT_TRUE(gone.requiresFullCanvasMask);
    EXPECT_FALSE(gone.displayBounds);

    // Shown by the window server, not published by the capture list.
    content.windows.pop_back();
    // The vault's window is the last in the list, so it is the one removed, while the server's
    // surfaces still show it on screen.
    const auto unpublished = discover(protectVault);
    EXPECT_TRUE(unpublished.requiresFullCanvasMask);
}

TEST_F(ProtectedApplicationMaskDiscoveryTest, NameOnlyEntriesMatchEveryApplicationOfThatName) {
    // Without an identifier the name decides, with outer spaces and letter case ignored: "  vAULT
    // " matches "Vault".
    const auto snapshot = discover({ApplicationIdentity(std::nullopt, "  vAULT ")});
    EXPECT_EQ(snapshot.protectedProcessIdentifiers, std::set<std::int32_t>{protectedPid});
    EXPECT_FALSE(snapshot.displayRegions.empty());
}

// One process shows the vault and an ordinary browser window: the recording keeps the browser's
// window, so no mask hides it, and where the two lists place it apart nothing is at stake.
TEST_F(ProtectedApplicationMaskDiscoveryTest, AWindowNamedAsAnUnprotectedApplicationIsNotMaskedForItsProcess) {
    // It shares the vault's process number but has its own name and identifier, so the process
    // alone cannot decide whether a window is masked.
    const ShareableApplication browser{"Browser", "org.example.browser", protectedPid};
    content.applications.push_back(browser);
    content.windows.push_back(ShareableWindow{40, {0, 700, 250, 200}, 0, true, false, browser, "News"});
    server.frontToBackWindowIDs.push_back(40);
    server.surfaces[40] = {protectedPid, {10, 700, 250, 200}, true};
    // The two views place window 40 ten points apart, which would force the full mask for a window
    // of the vault. Here the result equals the one without the browser.
    EXPECT_EQ(discover(protectVault),
              ProtectedApplicationMaskSnapshot::withDisplayRegions(1, {{88, 88, 220, 324}}, laptopDisplay, false, {protectedPid}));

    // One of its windows that names nothing is the process's, and masked.
    content.windows.push_back(ShareableWindow{41, {0, 700, 250, 200}, 0, true, false, std::nullopt, ""});
    // An owner with an empty name and identifier leaves only the process number to go by, and that
    // number is protected.
    content.windows.back().owningApplication = ShareableApplication{"", "", protectedPid};
    server.frontToBackWindowIDs.push_back(41);
    server.surfaces[41] = {protectedPid, {0, 700, 250, 200}, true};
    // Window 41 is padded to {-12, 688, 274, 224} and clipped at the left edge to {0, 688, 262,
    // 224}. Its right edge at 262 lies short of the editor's 308, so nothing is cut away.
    EXPECT_EQ(discover(protectVault).displayRegions, (std::vector<Rect>{{88, 88, 220, 324}, {0, 688, 262, 224}}));
}

// Readings as the X server gives them: front-to-back order and frames, and no opacity.
class RecordedSource final : public ApplicationDiscoverySource {
public:
    explicit RecordedSource(ShareableContent content, std::vector<std::uint32_t> order)
        : content_(std::move(content)), order_(std::move(order)) {}

    std::map<std::int32_t, ApplicationActivationPolicySnapshot> runningApplicationActivationPolicies() override { return {}; }
    ShareableContent shareableContent() override {
        // Counted before the failure check, so a read that throws is counted as well.
        ++reads;
        if (fails) {
            throw std::runtime_error("the X server went away");
        }
        return content_;
    }
    std::vector<std::uint32_t> frontToBackOnScreenWindowIDs() override { return order_; }

    std::atomic<int> reads{0};
    std::atomic<bool> fails{false};

private:
    ShareableContent content_;
    std::vector<std::uint32_t> order_;
};

TEST_F(ProtectedApplicationMaskDiscoveryTest, ReadsTheSourceAfreshWithoutTrustingOpacity) {
    // The source receives its own copy of the content, so later changes to the fixture would not
    // reach it.
    auto source = std::make_shared<RecordedSource>(content, std::vector<std::uint32_t>{30, 20});
    ProtectedApplicationMaskDiscovery discovery(source);
    DisplayDescriptor display;
    display.id = 1;
    DrivenLoop loop;

    EXPECT_EQ(loop.runToCompletion(discovery.protectedApplicationMask({}, display, {1920, 1080})),
              ProtectedApplicationMaskSnapshot::withCanvasRegions(1, {}, false, {}));
    // With nothing to protect, the answer is given without reading the source at all.
    EXPECT_EQ(source->reads, 0);

    // The editor in front cannot be known opaque, so the vault window stays masked whole.
    const auto snapshot = loop.runToCompletion(discovery.protectedApplicationMask(protectVault, display, {1920, 1080}));
    EXPECT_EQ(snapshot, ProtectedApplicationMaskSnapshot::withDisplayRegions(1, {{88, 88, 424, 324}}, laptopDisplay, false, {protectedPid}));
    (void)loop.runToCompletion(discovery.protectedApplicationMask(protectVault, display, {1920, 1080}));
    // Two requests lead to two reads: no content is kept between them, since windows may have
    // moved in the meantime.
    EXPECT_EQ(source->reads, 2);

    source->fails = true;
    // A failed read reaches the caller as an exception. Turning it into an empty snapshot would
    // look the same as having nothing to mask.
    EXPECT_THROW((void)loop.runToCompletion(discovery.protectedApplicationMask(protectVault, display, {1920, 1080})),
                 std::runtime_error);
}

}  // namespace
}  // namespace protected_application_mask_tests

}  // namespace zentavo::core
