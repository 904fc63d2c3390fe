/*
 * Sends a real command through the system terminal on a live X display and proves that it ran by
 * waiting for the file it creates. DISPLAY is set first, because the permission probes and the
 * terminal both work against that display. The opener must finish before the sender hands over the
 * command.
 */
#include "Foundation/Concurrency/DrivenLoop.h"
#include "Foundation/Files/FilesTestSupport.h"
#include "ZentavoCore/Recording/PermissionManager.h"
#include "Adapters/System/SystemTerminal.h"
#include "Adapters/X11/SystemPermissionProbes.h"
#include "ZentavoCore/Recording/TerminalPermissionResetLauncher.h"
#include "rigs/X11Rig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace fs = std::filesystem;
using namespace zentavo;
using namespace zentavo::core;
using zentavo::testing::readText;
using zentavo::testing::ScopedEnvironment;
using zentavo::testing::ScratchFolder;

// On the rig's X server: the display opens, so screen capture counts as granted, and the
// system terminal really opens and runs the command it is handed.
TEST(RealTerminal, TheTerminalEmulatorRunsTheCommandOnTheDisplay) {
    const auto display = zentavo::test::x11RigDisplay("xvfb");
    ASSERT_TRUE(display) << "run through ctest, which starts the X server";
    ScopedEnvironment environment;
    environment.set("DISPLAY", *display);
    EXPECT_EQ(PermissionManager(platform::systemPermissionProbes()).status().screenRecording, PermissionStatus::granted);

    ScratchFolder folder;
    const auto marker = folder.path() / "ran";
    DrivenLoop loop;
    zentavo::platform::SystemTerminalApplicationOpener opener;
    loop.runToCompletion(opener.open());
    zentavo::platform::SystemTerminalCommandSender sender;
    // The shell reads 'it'\''s here' as one word with an apostrophe in it. Output goes to a
    // ".part" file that mv then renames, so the loop below cannot find the marker while it is
    // still empty or half written.
    loop.runToCompletion(sender.send("printf 'it'\\''s here' > '" + marker.string() + ".part' && mv '" +
                                     marker.string() + ".part' '" + marker.string() + "'"));
    // The deadline stops a terminal that never runs the command from hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // polling a file the terminal writes
    }
    EXPECT_EQ(readText(marker), "it's here");
}
