/*
 * Follows a protected window from a real X11 display to dark pixels in a composed frame. Two
 * windows are opened, the discovery source reads them through an X11 session, the mask discovery
 * turns the protected one into display regions, and the compositor places those on a checkerboard
 * of the display's size. The windows are not drawn in that picture; they affect it through the
 * mask alone.
 */
#include "../Compositor/PixelProbe.h"
#include "Foundation/Concurrency/DrivenLoop.h"
#include "Platform/X11/DesktopEntryIndex.h"
#include "Platform/X11/X11Session.h"
#include "ZentavoCore/Media/ProtectedApplicationMaskDiscovery.h"
#include "ZentavoCore/Media/VideoFrameCompositor.h"
#include "Adapters/X11/SystemApplicationDiscoverySource.h"
#include "rigs/X11Rig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace zentavo::core {
namespace {

using zentavo::test::TestWindowProcess;

TEST(ProtectedWindowMaskOnRig, ObscuresTheProtectedWindowInComposedFrames) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xvfb");
    TestWindowProcess vault(display, {"--class", "vault,Vault", "--geometry", "300x200+100+120"});
    // Overlaps the vault in columns 250 to 399 and rows 150 to 319. The vault's whole rectangle
    // must be dark all the same, and this process must stay out of the snapshot.
    TestWindowProcess editor(display, {"--class", "editor,Editor", "--geometry", "400x400+250+150"});

    auto source = std::make_shared<platform::SystemApplicationDiscoverySource>(
        std::make_shared<platform::X11Session>(display),
        std::make_shared<platform::DesktopEntryIndex>(std::vector<std::filesystem::path>{}));
    const auto content = source->shareableContent();
    ASSERT_FALSE(content.displays.empty());
    DisplayDescriptor screen;
    screen.id = content.displays[0].displayID;
    const Rect screenFrame = content.displays[0].frame;

    ProtectedApplicationMaskDiscovery discovery(source);
    DrivenLoop loop;
    const ApplicationIdentitySet protectVault{ApplicationIdentity(std::string_view("vault"), "Vault")};
    // The window manager places and decorates the window on its own time; a limit, not a delay.
    ProtectedApplicationMaskSnapshot snapshot;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const Rect client(100, 120, 300, 200);
    const auto covered = [&] {
        // The region may be larger than the client area, for instance by the window's decorations,
        // so it has to contain it, not equal it.
        return std::any_of(snapshot.displayRegions.begin(), snapshot.displayRegions.end(),
                           [&](const Rect& region) { return region.contains(client); });
    };
    // Asks at least once, then again after pauses of 20 ms until a region covers the client area
    // or the deadline has passed.
    do {
        snapshot = loop.runToCompletion(discovery.protectedApplicationMask(protectVault, screen, {1920, 1080}));
        if (covered()) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    ASSERT_TRUE(covered()) << "the vault window never showed up in the mask";
    // A full-canvas mask would darken the vault too, without proving that its region was found.
    EXPECT_FALSE(snapshot.requiresFullCanvasMask);
    EXPECT_EQ(snapshot.protectedProcessIdentifiers, std::set<std::int32_t>{vault.pid()});
    // The frame's geometry below uses the same bounds; regions of a different display could not be
    // placed and would obscure everything.
    EXPECT_EQ(snapshot.displayBounds, screenFrame);

    // A frame of the whole display at one pixel per point, composed onto a canvas of its size.
    const int width = static_cast<int>(screenFrame.width());
    const int height = static_cast<int>(screenFrame.height());
    const auto picture = testing::checkerboard(width, height);
    VideoFrameCompositor compositor(Size{screenFrame.width(), screenFrame.height()}, std::nullopt);
    compositor.setProtectedApplicationMask(snapshot);
    const auto geometry = ScreenCaptureFrameGeometry::make({0, 0, screenFrame.width(), screenFrame.height()}, screenFrame, 1, 1);
    const auto output = compositor.compose(picture, RationalTime::zero(), geometry);
    for (int y = 120; y < 320; ++y) {
        for (int x = 100; x < 400; ++x) {
            ASSERT_LT(testing::pixelAt(output, x, y).red, 100) << x << "," << y;
        }
    }
    // Far from the vault: the picture as captured.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{900, 700}, {1200, 300}}) {
        const auto seen = testing::pixelAt(output, x, y);
        const auto captured = testing::pixelAt(picture, x, y);
        EXPECT_EQ(seen.red, captured.red) << x << "," << y;
    }
}

}  // namespace
}  // namespace zentavo::core
