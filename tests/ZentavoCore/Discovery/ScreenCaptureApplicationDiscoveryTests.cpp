/*
 * Runs application discovery against a live X server from the xvfb rig, with windows opened by
 * helper processes and one opened by the test process itself. The fixture builds a source from a
 * session and a desktop entry index, hands it to the discovery, and the tests drive its coroutines
 * to completion on the main actor's loop. One test uses a second rig with two displays, and
 * another names a display without a server. The last test replaces the source with a fake that
 * notes the calling thread and needs no rig.
 */
#include "rigs/RigRequirement.h"
#include "MainActorFixture.h"
#include "Platform/X11/DesktopEntryIndex.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11ContentReader.h"
#include "Platform/X11/X11Error.h"
#include "Platform/X11/X11Session.h"
#include "ZentavoCore/Discovery/ScreenCaptureApplicationDiscovery.h"
#include "Adapters/X11/SystemApplicationDiscoverySource.h"
#include "rigs/X11Rig.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace zentavo::core;
using zentavo::test::TestWindowProcess;

namespace {

class DiscoveryOnRigTest : public zentavo::core::testing::MainActorTest {
protected:
    // The base set-up comes first because run() depends on the main actor it installs. The base
    // TearDown uninstalls it again, and gtest calls that even when the set-up ends early with a
    // failure or a skip.
    void SetUp() override {
        MainActorTest::SetUp();
        const auto found = zentavo::test::x11RigDisplay("xvfb");
        // Without the rig the set-up cannot go on, since the next line dereferences the optional.
        if (!found) ZENTAVO_MISSING_RIG() << "the xvfb rig is not running; run through ctest";
        display = *found;
        source = std::make_shared<zentavo::platform::SystemApplicationDiscoverySource>(
            std::make_shared<zentavo::platform::X11Session>(display),
            std::make_shared<zentavo::platform::DesktopEntryIndex>(std::vector<std::filesystem::path>{}));
        // The identity given here tells the discovery which process is the recorder. It is the
        // test process, which is why a window opened by OwnWindow has to stay out of the results.
        discovery = std::make_unique<ScreenCaptureApplicationDiscovery>(source, ApplicationProcessIdentity::currentProcess(std::nullopt));
    }

    // Returns the first application with exactly this name, or null if there is none. The pointer
    // leads into the caller's vector, so that vector must stay alive and unchanged while the
    // result is in use.
    static const TrackedApplication* named(const std::vector<TrackedApplication>& applications, const std::string& name) {
        const auto it = std::find_if(applications.begin(), applications.end(), [&](const TrackedApplication& a) { return a.name == name; });
        return it == applications.end() ? nullptr : &*it;
    }

    std::string display;
    std::shared_ptr<zentavo::platform::SystemApplicationDiscoverySource> source;
    std::unique_ptr<ScreenCaptureApplicationDiscovery> discovery;
};

// A window of the test process itself, standing for the recorder's own window.
class OwnWindow {
public:
    explicit OwnWindow(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr), xcb_disconnect) {
        xcb_connection_t* c = connection_.get();
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        // The client picks the id itself without a round trip, so id() is known before the server
        // has handled the create request.
        id_ = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id_, screen->root, 300, 300, 200, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        // WM_CLASS holds two strings, instance and class, each closed by a null byte. sizeof
        // counts both terminators, 7 + 1 + 7 + 1 = 16 bytes, whereas strlen would stop after the
        // first 7.
        const char wmClass[] = "zentavo\0Zentavo";
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wmClass, wmClass);
        // Mapped after the class is set, so a window manager that reads the property when the
        // window appears already finds it.
        xcb_map_window(c, id_);
        // xcb buffers requests on the client side. Nothing else is sent on this connection
        // afterwards, so without the flush the window might never reach the server.
        xcb_flush(c);
    }
    std::uint32_t id() const { return id_; }

private:
    // Held for the lifetime of the object: by default the server destroys a client's windows when
    // its connection closes, so dropping this would take the window away.
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection_;
    std::uint32_t id_ = 0;
};

// Waits until the window manager lists a window; a safety limit, not a delay.
bool waitUntilListed(const std::string& display, std::uint32_t window) {
    auto connection = zentavo::platform::X11Connection::open(display);
    const zentavo::platform::X11ContentReader reader(connection, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls every 10 ms and returns at the first sighting, so the full 60 seconds pass only if the
    // window never turns up. The steady clock keeps changes of the system time out of the limit.
    while (std::chrono::steady_clock::now() < deadline) {
        const auto windows = reader.windows();
        // Existing on the server is not enough; the window must also be marked as managed.
        if (std::any_of(windows.begin(), windows.end(), [&](const auto& w) { return w.id == window && w.isManaged; })) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(DiscoveryOnRigTest, DiscoversWindowsOfOtherProcessesAndLeavesTheRecorderOut) {
    // The helper's windows are numbered in the order they open: 0 from the start arguments, 1 and
    // 2 from the two open commands. Window 2 starts minimized, so two of the three count as
    // visible below.
    TestWindowProcess notes(display, {"--class", "notes,Notes", "--geometry", "400x300+100+100"});
    notes.command("open --class notes,Notes --geometry 300x200+600+400");
    notes.command("open --class notes,Notes --geometry 300x200+900+100 --state minimized");
    TestWindowProcess palette(display, {"--class", "palette,Palette", "--type", "utility"});
    palette.command("minimize 0");
    OwnWindow own(display);
    // Without this wait, the missing "Zentavo" entry below could simply mean that the window had
    // not been listed yet.
    ASSERT_TRUE(waitUntilListed(display, own.id()));

    const auto listed = run(discovery->discoverApplications(false));
    // Points into listed, which therefore has to live until the last use of entry at the end of
    // the test.
    const auto* entry = named(listed, "Notes");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->identity.id(), "bundle:notes");
    EXPECT_EQ(entry->processIdentifier, notes.pid());
    EXPECT_EQ(entry->visibleWindowCount, 2);
    EXPECT_FALSE(named(listed, "Zentavo"));
    EXPECT_FALSE(named(listed, "Palette"));  // an accessory without a visible window

    // Brings window 1 to the front, which fixes the expected order: window 1 first, window 0
    // second.
    notes.command("activate 1");
    const auto snapshot = run(discovery->captureSnapshot(entry->identity, std::nullopt, std::nullopt, std::nullopt));
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->application.processIdentifier, notes.pid());
    // A fatal check, because element 1 is read two lines further down.
    ASSERT_EQ(snapshot->visibleWindows.size(), 2u);
    EXPECT_EQ(snapshot->frontmostWindowID, notes.window(1));
    EXPECT_EQ(snapshot->visibleWindows[1].id, notes.window(0));

    // A minimized window can still be captured when it is named directly; the result merely says
    // that it is not on screen.
    const auto minimized = run(discovery->captureWindowSnapshot({entry->identity, notes.pid(), notes.window(2)}, std::nullopt, std::nullopt));
    ASSERT_TRUE(minimized);
    EXPECT_FALSE(minimized->window.isOnScreen);
    // Asking for the recorder's own window by its real process and window id yields nothing
    // either, so the exclusion is not limited to the application list.
    EXPECT_FALSE(run(discovery->captureWindowSnapshot(
        {ApplicationIdentity(std::string_view("zentavo"), "Zentavo"), ::getpid(), own.id()}, std::nullopt, std::nullopt)));
}

TEST_F(DiscoveryOnRigTest, ContentFramesShareTheDisplaysSpace) {
    TestWindowProcess window(display, {"--class", "framed,Framed", "--geometry", "200x100+1700+50"});
    const auto content = source->shareableContent();
    ASSERT_EQ(content.displays.size(), 1u);
    EXPECT_EQ(content.displays[0].frame, Rect(0, 0, 1920, 1080));
    const auto it = std::find_if(content.windows.begin(), content.windows.end(),
                                 [&](const ShareableWindow& w) { return w.windowID == window.window(); });
    ASSERT_NE(it, content.windows.end());
    ASSERT_TRUE(it->owningApplication);
    EXPECT_EQ(it->owningApplication->processID, window.pid());
    // The point is the top-left corner asked for above. It lies in the frame only if y counts down
    // from the top: counted from the bottom of the 1080 high display, the 100 high window would
    // span about 930 to 1030.
    EXPECT_TRUE(it->frame.contains(Point{1700, 50}));
    const auto ids = source->frontToBackOnScreenWindowIDs();
    EXPECT_NE(std::find(ids.begin(), ids.end(), window.window()), ids.end());
}

TEST_F(DiscoveryOnRigTest, WithoutAServerTheFailureIsThrown) {
    auto absent = std::make_shared<zentavo::platform::SystemApplicationDiscoverySource>(std::make_shared<zentavo::platform::X11Session>(":4711"), nullptr);
    ScreenCaptureApplicationDiscovery offline(absent, ApplicationProcessIdentity::currentProcess(std::nullopt));
    // The same missing server shows in two ways: discovery passes the error through the awaitable
    // to the caller, while the two source queries below answer with empty results.
    EXPECT_THROW(run(offline.discoverApplications(true)), zentavo::platform::X11Error);
    EXPECT_TRUE(absent->runningApplicationActivationPolicies().empty());
    EXPECT_TRUE(absent->frontToBackOnScreenWindowIDs().empty());
}

}  // namespace

namespace {

// The fixture's set-up still asks for the xvfb rig, although the windows here live on xorg_dummy,
// so both rigs must be running.
TEST_F(DiscoveryOnRigTest, AWindowIsPlacedOnTheDisplayItMostlyCovers) {
    const auto dummy = zentavo::test::x11RigDisplay("xorg_dummy");
    if (!dummy) ZENTAVO_MISSING_RIG() << "the xorg_dummy rig is not running; run through ctest";
    auto session = std::make_shared<zentavo::platform::X11Session>(*dummy);
    auto twoDisplays = std::make_shared<zentavo::platform::SystemApplicationDiscoverySource>(
        session, std::make_shared<zentavo::platform::DesktopEntryIndex>(std::vector<std::filesystem::path>{}));
    ScreenCaptureApplicationDiscovery onDummy(twoDisplays, ApplicationProcessIdentity::currentProcess(std::nullopt));
    const auto displays = twoDisplays->shareableContent().displays;
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_EQ(displays[1].frame, Rect(1920, 0, 1280, 1024));

    // Mostly on the second display, with a strip on the first.
    TestWindowProcess straddling(*dummy, {"--class", "straddle,Straddle", "--geometry", "400x300+1800+200"});
    // The window spans x 1800 to 2200 and the displays meet at 1920, so 120 columns lie on the
    // first display and 280 on the second. Both display arguments name the first one, so the
    // second can only come from the window.
    const auto snapshot = run(onDummy.captureSnapshot(ApplicationIdentity(std::string_view("straddle"), "Straddle"), std::nullopt,
                                                      displays[0].displayID, displays[0].displayID));
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->frontmostWindowID, straddling.window());
    EXPECT_EQ(snapshot->activeDisplayID, displays[1].displayID);

    straddling.command("minimize 0");
    // The two display arguments now differ, so the result shows which of them is used once the
    // window no longer decides.
    const auto hidden = run(onDummy.captureSnapshot(ApplicationIdentity(std::string_view("straddle"), "Straddle"), std::nullopt,
                                                    displays[1].displayID, displays[0].displayID));
    ASSERT_TRUE(hidden);
    EXPECT_FALSE(hidden->hasVisibleWindows());
    EXPECT_EQ(hidden->activeDisplayID, displays[1].displayID);  // no window: the pointer's display
}

// Where each reading was made.
class ThreadRecordingSource final : public ApplicationDiscoverySource {
public:
    std::map<std::int32_t, ApplicationActivationPolicySnapshot> runningApplicationActivationPolicies() override {
        policiesThread = std::this_thread::get_id();
        return {};
    }
    ShareableContent shareableContent() override {
        contentThread = std::this_thread::get_id();
        return {};
    }
    std::vector<std::uint32_t> frontToBackOnScreenWindowIDs() override { return {}; }

    // A default-constructed id stands for no thread and so marks a reading that has not been made.
    // The test looks at these fields and resets them only after run() has returned.
    std::thread::id policiesThread;
    std::thread::id contentThread;
};

// Derives from the plain main actor fixture, so it runs without an X server.
class DiscoveryThreadTest : public zentavo::core::testing::MainActorTest {};

// Every reading is a round trip to the display server: none is made on the main actor's thread
// (the GUI thread), whichever question asks for them.
TEST_F(DiscoveryThreadTest, ReadsTheDisplayServerOffTheMainActor) {
    auto source = std::make_shared<ThreadRecordingSource>();
    ScreenCaptureApplicationDiscovery discovery(source, ApplicationProcessIdentity::currentProcess(std::nullopt));
    const auto mainActorThread = std::this_thread::get_id();
    (void)run(discovery.discoverApplications(false));
    // Checked before the comparison with the main thread, which an id that was never set would
    // pass as well.
    EXPECT_NE(source->policiesThread, std::thread::id());
    EXPECT_NE(source->policiesThread, mainActorThread);
    EXPECT_NE(source->contentThread, mainActorThread);
    // Cleared so that the snapshot has to make a reading of its own; the id left by the first call
    // would otherwise satisfy the checks below.
    source->policiesThread = {};
    (void)run(discovery.captureSnapshot(ApplicationIdentity(std::nullopt, "Mail"), std::nullopt, std::nullopt, std::nullopt));
    EXPECT_NE(source->policiesThread, std::thread::id());
    EXPECT_NE(source->policiesThread, mainActorThread);
}

}  // namespace
