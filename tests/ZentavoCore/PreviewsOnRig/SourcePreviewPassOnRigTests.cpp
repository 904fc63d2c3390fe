/*
 * Runs whole preview passes against a real X server, with separate client processes showing
 * windows in plain colours. makeRig wires up the session, the screenshots and the watch for
 * pictures left behind; runPass then drives one capture to its end and returns the batch. The
 * tests judge the images by the share of pixels in each colour, so a protected window shows up as
 * green. Because window changes arrive asynchronously, two tests repeat the pass until the
 * expected state is listed, while the one about leftover pictures waits for the watch and then
 * makes a single pass.
 */
#include "Foundation/Concurrency/DrivenLoop.h"
#include "Foundation/Concurrency/Task.h"
#include "Adapters/Capture/LinuxScreenshotManager.h"
#include "Platform/X11/Capture/X11LeftBehindWatch.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11Monitor.h"
#include "Platform/X11/X11Session.h"
#include "ZentavoCore/Previews/ScreenCaptureSourcePreviewProvider.h"
#include "Adapters/X11/SystemSourcePreviewCapturePlatform.h"
#include "Adapters/X11/SystemDisplayProvider.h"

#include "Support/PixelColours.h"
#include "rigs/X11Rig.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <thread>

namespace zentavo::core {
namespace {

// Previews are scaled and carry no meaningful alpha, so colours match loosely on red, green, blue.
double share(const platform::PixelBuffer& image, std::uint32_t bgr) {
    const std::size_t count = zentavo::testing::countColour(image, bgr, {12, false});
    // Both operands are doubles before the product and the division, so the result is a fraction
    // from 0 to 1 and not a truncated integer.
    return static_cast<double>(count) / (static_cast<double>(image.width()) * image.height());
}

constexpr std::uint32_t red = 0xff0000;
constexpr std::uint32_t green = 0x00ff00;
constexpr std::uint32_t blue = 0x0000ff;

struct Rig {
    std::string display;
    std::shared_ptr<platform::X11Session> session;
    // This member shares its name with the namespace, yet platform:: still works in the lines
    // below, because lookup of a name before :: ignores variables.
    std::shared_ptr<SourcePreviewCapturePlatform> platform;
    PersistedDisplaySelection screen;
    // The application's watch, which the screenshots consult as the application's do.
    std::shared_ptr<platform::X11LeftBehindWatch> leftBehind;
};

Rig makeRig(const std::string& display) {
    // The members are filled in declaration order. The watch has to exist before the screenshot
    // manager is built, since its environment takes the same shared watch; a second watch there
    // would not be the one a test waits on.
    Rig rig{display, std::make_shared<platform::X11Session>(display), nullptr, {}, std::make_shared<platform::X11LeftBehindWatch>(display)};
    auto screenshots =
        std::make_shared<platform::LinuxScreenshotManager>(platform::LinuxCaptureEnvironment{display, std::nullopt, rig.leftBehind});
    rig.platform = std::make_shared<platform::SystemSourcePreviewCapturePlatform>(rig.session, screenshots);
    // A connection used only for reading the monitors. at(0) throws if the server reports none,
    // which ends the test before a pass can run on an empty selection.
    const auto connection = platform::X11Connection::open(display);
    const auto monitor = platform::readMonitors(*connection).at(0);
    // The selection is filled from what the server reports, so the pass can find the display by
    // its identifier; the tests use the same identifier as the key into displayImages.
    rig.screen.persistentIdentifier = platform::SystemDisplayProvider(rig.session).systemPersistentIdentifier(monitor.id);
    rig.screen.lastKnownDisplayID = monitor.id;
    rig.screen.lastKnownPixelWidth = monitor.bounds.width;
    rig.screen.lastKnownPixelHeight = monitor.bounds.height;
    rig.screen.isConnected = true;
    return rig;
}

// Each call builds a new provider and loop, so nothing the provider remembers carries over from
// one pass to the next. The platform object is shared between calls and keeps its session and its
// watch.
SourcePreviewBatch runPass(const std::shared_ptr<SourcePreviewCapturePlatform>& platform, const ApplicationProcessIdentity& self,
                           const SourcePreviewRequest& request) {
    // Declared first so that it is destroyed last: the task below runs on this loop's executor.
    DrivenLoop loop;
    auto provider = std::make_shared<ScreenCaptureSourcePreviewProvider>(platform, self);
    auto task = Task<SourcePreviewBatch>::spawn(provider->capture(request), loop.executor());
    return loop.runToCompletion(task.value());
}

TEST(SourcePreviewPassOnRigTest, ThumbnailsShowPermittedWindowsOnly) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xvfb");
    // The three windows are asked for at places that do not overlap, so a missing colour cannot be
    // explained by one window covering another.
    test::TestWindowProcess permitted(display, {"--color", "ff0000", "--geometry", "640x360+100+100", "--title", "Permitted Document",
                                                "--gtk-app-id", "com.example.permitted"});
    test::TestWindowProcess secret(display, {"--color", "00ff00", "--geometry", "640x360+900+500", "--title", "Secret Document",
                                             "--gtk-app-id", "com.example.secret"});
    // Stands in for the recorder's own window: the provider is told this process is the recorder.
    test::TestWindowProcess recorder(display, {"--color", "0000ff", "--geometry", "400x300+1300+100", "--title", "Zentavo",
                                               "--gtk-app-id", "com.example.recorder-stand-in"});
    const Rig rig = makeRig(display);
    const ApplicationProcessIdentity self{std::string("com.example.recorder-stand-in"), recorder.pid()};

    const PersistedApplicationSelection permittedApp(ApplicationIdentity("com.example.permitted", "Permitted"), "Permitted",
                                                     permitted.pid(), true, true, 1);
    const PersistedApplicationSelection secretApp(ApplicationIdentity("com.example.secret", "Secret"), "Secret", secret.pid(), true,
                                                  true, 1);
    // Window images are keyed by application identifier, process and window number joined in this
    // form. A key built differently would match nothing, and the checks for absent images would
    // then pass without meaning.
    const std::string permittedWindow = permittedApp.id() + "|pid:" + std::to_string(permitted.pid()) +
                                        "|window:" + std::to_string(permitted.window());
    const std::string secretWindow = secretApp.id() + "|pid:" + std::to_string(secret.pid()) + "|window:" + std::to_string(secret.window());
    // The secret application is selected and its window image asked for, and it is also passed as
    // protected in the last argument. The pass therefore has a reason to capture it and must still
    // hold the picture back.
    const SourcePreviewRequest request({rig.screen}, {permittedApp, secretApp}, std::nullopt, {permittedWindow, secretWindow}, 480, 270,
                                       {secretApp.identity});

    // The window manager maps the windows asynchronously; wait until both are listed on screen.
    SourcePreviewBatch batch;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
        batch = runPass(rig.platform, self, request);
        // Indexing adds a default state for an application that is not listed yet, so early passes
        // do not throw. The secret window must be counted as visible too; otherwise a lack of
        // green could just mean that it was not mapped yet. If the deadline passes, the assertions
        // below report what is missing.
        if (batch.applicationStates[permittedApp.id()].visibleWindowCount == 1 &&
            batch.applicationStates[secretApp.id()].visibleWindowCount == 1 && batch.applicationImages.contains(permittedApp.id()))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < deadline);

    ASSERT_TRUE(batch.windowCatalogWasRefreshed);
    ASSERT_TRUE(batch.displayImages.contains(rig.screen.persistentIdentifier));
    const auto& screen = batch.displayImages.at(rig.screen.persistentIdentifier);
    EXPECT_EQ(screen.width(), 480);
    EXPECT_EQ(screen.height(), 270);
    // On a 1920 x 1080 screen the 640 x 360 window covers 1/9 of the area, about 0.11, so 0.05
    // leaves room for losses from scaling. It also shows that the thumbnail is not simply blank,
    // which gives the two zero checks their value.
    EXPECT_GT(share(screen, red), 0.05);
    EXPECT_EQ(share(screen, green), 0.0) << "a protected application reached the display thumbnail";
    EXPECT_EQ(share(screen, blue), 0.0) << "the recorder's own window reached the display thumbnail";

    ASSERT_TRUE(batch.applicationImages.contains(permittedApp.id()));
    const auto& application = batch.applicationImages.at(permittedApp.id());
    // The window is 640 x 360, which has the shape of the box, so scaling by 0.75 gives exactly
    // 480 x 270.
    EXPECT_EQ(application.width(), 480);
    EXPECT_EQ(application.height(), 270);
    EXPECT_GT(share(application, red), 0.95);
    ASSERT_TRUE(batch.windowImages.contains(permittedWindow));
    EXPECT_GT(share(batch.windowImages.at(permittedWindow), red), 0.95);

    EXPECT_FALSE(batch.applicationImages.contains(secretApp.id()));
    EXPECT_FALSE(batch.windowImages.contains(secretWindow));
    // Which of the two the window manager stacks on top depends on when each was mapped and
    // focused; the front-to-back rule itself is covered by the catalog's table tests.
    ASSERT_EQ(batch.windows.size(), 2U);
    // Two entries mean that the recorder's window is not in the catalog. Protection withholds the
    // picture but not the entry, so the secret title is listed. Sorting removes the dependence on
    // stacking order.
    std::vector<std::string> titles{batch.windows[0].title, batch.windows[1].title};
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"Permitted Document", "Secret Document"}));
}

// A protected window embedded in a holder that never repaints leaves its picture there when it is
// taken away. A preview pass started in that instant, whose screenshots never saw it inside,
// keeps the place out: the application's watch saw it.
TEST(SourcePreviewPassOnRigTest, APictureAProtectedWindowLeftBehindNeverReachesAThumbnail) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xvfb");
    // Without a background the server does not paint over uncovered areas, so the green pixels
    // stay in the holder once the other window has gone. Override-redirect keeps the window
    // manager from reparenting or moving either window.
    test::TestWindowProcess holder(display, {"--color", "ff0000", "--geometry", "640x360+100+100", "--title", "Permitted Holder",
                                             "--gtk-app-id", "com.example.permitted", "--no-background", "--override-redirect"});
    test::TestWindowProcess secret(display, {"--color", "00ff00", "--geometry", "320x180+1200+600", "--title", "Secret Document",
                                             "--gtk-app-id", "com.example.secret", "--override-redirect"});
    const Rig rig = makeRig(display);
    // None of the clients carries this identity, so no window is left out for being the
    // recorder's.
    const ApplicationProcessIdentity self{std::string("com.zentavo.recorder"), 1};
    const PersistedApplicationSelection secretApp(ApplicationIdentity("com.example.secret", "Secret"), "Secret", secret.pid(), true,
                                                  true, 1);
    const SourcePreviewRequest request({rig.screen}, {secretApp}, std::nullopt, {}, 480, 270, {secretApp.identity});
    // At 100, 80 the 320 x 180 window ends at 420, 260 and so lies wholly inside the 640 x 360
    // holder.
    secret.command("embed 0 " + std::to_string(holder.window()) + " 100 80");
    // The watch has to see the window inside the holder before it is taken out again. Without this
    // wait the embedding could be over before the watch learned of it, and nothing would mark the
    // place.
    ASSERT_TRUE(rig.leftBehind->caughtUp(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
    const auto connection = platform::X11Connection::open(display);
    // Moving the window back to the root and then unmapping it takes its own picture off the
    // screen, so green in the thumbnail could come only from what was left in the holder.
    secret.command("embed 0 " + std::to_string(connection->root()) + " 1200 600");
    secret.command("unmap 0");

    // One pass with no retry, because the moment right after the removal is what matters; a later
    // pass could find a different state.
    const SourcePreviewBatch batch = runPass(rig.platform, self, request);
    ASSERT_TRUE(batch.displayImages.contains(rig.screen.persistentIdentifier));
    EXPECT_EQ(share(batch.displayImages.at(rig.screen.persistentIdentifier), green), 0.0)
        << "a protected picture left behind reached the display thumbnail";
}

TEST(SourcePreviewPassOnRigTest, AMinimizedWindowStaysInTheCatalogWithoutAnImage) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xvfb");
    test::TestWindowProcess client(display, {"--color", "ff0000", "--geometry", "400x300+100+100", "--title", "Hidden",
                                             "--gtk-app-id", "com.example.hidden"});
    const Rig rig = makeRig(display);
    const PersistedApplicationSelection app(ApplicationIdentity("com.example.hidden", "Hidden"), "Hidden", client.pid(), true, true, 1);
    const std::string windowID = app.id() + "|pid:" + std::to_string(client.pid()) + "|window:" + std::to_string(client.window());
    // No display is requested, only the application and its window, so an image in the batch could
    // come only from the minimized window.
    const SourcePreviewRequest request({}, {app}, std::nullopt, {windowID}, 480, 270);
    const ApplicationProcessIdentity self{std::string("com.zentavo.recorder"), 1};
    client.command("minimize 0");

    SourcePreviewBatch batch;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
        batch = runPass(rig.platform, self, request);
        // Minimizing goes through the window manager and takes effect later, so a first pass may
        // still find the window on screen or not listed at all.
        if (batch.windows.size() == 1 && !batch.windows[0].isOnScreen) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < deadline);
    ASSERT_EQ(batch.windows.size(), 1U);
    EXPECT_FALSE(batch.windows[0].isOnScreen);
    // The window is in the catalog yet does not count as visible, hence a count of 0 beside one
    // entry.
    EXPECT_EQ(batch.applicationStates.at(app.id()), SourcePreviewApplicationState(true, 0));
    EXPECT_TRUE(batch.applicationImages.empty());
    EXPECT_TRUE(batch.windowImages.empty());
}

}  // namespace
}  // namespace zentavo::core
