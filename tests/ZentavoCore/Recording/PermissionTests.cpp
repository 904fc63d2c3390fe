/*
 * Checks how screen and microphone permission are derived from probes of the display and the sound
 * server. Most tests feed PermissionManager hand-made probes, which lets them count the questions,
 * see which thread asks them and control the device list. The tests on the rig use the system
 * probes against a real sound server and steer them through environment variables.
 */
#include "Foundation/Concurrency/DrivenLoop.h"
#include "Foundation/Concurrency/MainActor.h"
#include "Foundation/Files/FilesTestSupport.h"
#include "Foundation/Text/Collator.h"
#include "Adapters/X11/SystemPermissionProbes.h"

#include <atomic>
#include <memory>
#include "ZentavoCore/Recording/PermissionManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using namespace zentavo;
using namespace zentavo::core;
using zentavo::testing::ScopedEnvironment;
using Source = PermissionManager::Probes::Source;

namespace {

// An empty optional stands for a sound server that does not answer, an empty list for one that
// answers but has no sources. The lambdas hold copies, so the result can outlive the arguments.
PermissionManager::Probes probes(bool display, std::optional<std::vector<Source>> sources) {
    PermissionManager::Probes result;
    result.displayOpens = [display] { return display; };
    result.soundServerAnswers = [sources] { return sources.has_value(); };
    result.soundSources = [sources] { return sources; };
    return result;
}

// A stand-in checker: the snapshot carries no logic of its own.
struct FixedChecker final : PermissionChecking {
    PermissionSnapshot status() const override { return {PermissionStatus::granted, PermissionStatus::denied}; }
};

}  // namespace

TEST(PermissionStatus, OnlyGrantedIsGrantedAndStoredValuesAreCaseNames) {
    for (const auto status : allCases<PermissionStatus>()) {
        EXPECT_EQ(isGranted(status), status == PermissionStatus::granted) << storedValue(status);
    }
    EXPECT_EQ(storedValue(PermissionStatus::notDetermined), "notDetermined");
    // A fixed count makes a newly added case fail here, as a reminder to look at the code that
    // depends on the cases.
    EXPECT_EQ(allCases<PermissionStatus>().size(), 6u);
    const FixedChecker checker;
    EXPECT_EQ(checker.status(), (PermissionSnapshot {PermissionStatus::granted, PermissionStatus::denied}));
}

TEST(PermissionManager, StatusFollowsTheDisplayAndTheSoundServer) {
    struct Row {
        bool display;
        bool soundServer;
        PermissionSnapshot expected;
    };
    const Row rows[] = {
        {true, true, {PermissionStatus::granted, PermissionStatus::granted}},
        {false, true, {PermissionStatus::denied, PermissionStatus::granted}},
        {true, false, {PermissionStatus::granted, PermissionStatus::unavailable}},
    };
    for (const auto& row : rows) {
        // The list is empty even when the server answers, so permission rests on the answer and
        // not on having a microphone. A silent server gives unavailable, not denied.
        const PermissionManager manager(
            probes(row.display, row.soundServer ? std::optional(std::vector<Source> {}) : std::nullopt));
        EXPECT_EQ(manager.status(), row.expected);
        EXPECT_EQ(manager.requestScreenRecording(), row.display);
    }
}

// A session's start asks on the GUI thread: it gets the answer read last, and asks the desktop
// itself only when nothing has been read yet.
TEST(PermissionManager, TheLastKnownCheckerAnswersWithoutAskingTheDesktopAgain) {
    // Shared ownership is needed because the probes are copied into the manager and the test still
    // changes and reads the values afterwards.
    auto answers = std::make_shared<std::atomic<bool>>(true);
    auto asked = std::make_shared<std::atomic<int>>(0);
    PermissionManager::Probes counted = probes(true, std::vector<Source>{});
    counted.soundServerAnswers = [answers, asked] {
        ++*asked;
        return answers->load();
    };
    // Held by pointer so that the test can destroy the manager while the checker lives on.
    auto manager = std::make_unique<PermissionManager>(counted);
    const auto checker = manager->lastKnown();
    EXPECT_EQ(checker->status().microphone, PermissionStatus::granted);
    EXPECT_EQ(asked->load(), 1) << "nothing was read yet, so the checker asks";

    *answers = false;
    // The manager itself always asks here, which raises the count from 1 to 2 and replaces the
    // reading that the checker will give.
    EXPECT_EQ(manager->status().microphone, PermissionStatus::unavailable);
    manager.reset();
    EXPECT_EQ(checker->status().microphone, PermissionStatus::unavailable) << "the last reading, after its manager is gone";
    EXPECT_EQ(asked->load(), 2) << "the checker asked the desktop again";
}

TEST(PermissionManager, MicrophonesSkipMonitorsAndSortLikeAFileBrowser) {
    // The expected order depends on the locale, so it is fixed rather than taken from the machine.
    Collator::overrideCurrentLocale("en_US");
    // The third value marks a monitor, which is left out of the list, and the fourth is carried
    // over into the descriptor. Digits sort by value, so both 9s come before 10, and a lower case
    // m does not push a name to the end.
    const PermissionManager manager(probes(true, std::vector<Source> {
                                                     {"out.monitor", "Monitor of Speakers", true, true},
                                                     {"usb10", "Microphone 10", false, true},
                                                     {"usb9", "microphone 9", false, true},
                                                     {"headset", "Headset", false, false},
                                                     {"usb9b", "Microphone 9", false, true},
                                                 }));
    const std::vector<AudioDeviceDescriptor> expected = {
        {"headset", "Headset", false},
        {"usb9", "microphone 9", true},
        {"usb9b", "Microphone 9", true},
        {"usb10", "Microphone 10", true},
    };
    EXPECT_EQ(manager.microphoneDevices(), expected);
    EXPECT_TRUE(PermissionManager(probes(true, std::nullopt)).microphoneDevices().empty());
    // The override applies to the whole process and would otherwise reach later tests.
    Collator::overrideCurrentLocale(std::nullopt);
}

// A sound server that does not answer holds the question for seconds: the main actor's thread
// must not be the one that waits.
TEST(PermissionManager, RequestingTheMicrophoneAsksOffTheMainActor) {
    DrivenLoop loop;
    // The loop is driven by the test's own thread, which thereby plays the part of the main
    // actor's thread.
    MainActor::install(loop.executor());
    const auto askedOn = std::make_shared<std::vector<std::thread::id>>();
    const auto asking = [askedOn](std::optional<std::vector<Source>> sources) {
        auto result = probes(true, sources);
        // Only this probe is replaced, to note the thread it runs on. The two requests run one
        // after the other, so the plain vector needs no lock.
        result.soundServerAnswers = [askedOn, sources] {
            askedOn->push_back(std::this_thread::get_id());
            return sources.has_value();
        };
        return result;
    };
    const PermissionManager granted(asking(std::vector<Source> {}));
    const PermissionManager missing(asking(std::nullopt));
    EXPECT_TRUE(loop.runToCompletion(granted.requestMicrophone()));
    EXPECT_FALSE(loop.runToCompletion(missing.requestMicrophone()));
    // Without this check an empty vector would let the loop below pass without comparing anything.
    ASSERT_EQ(askedOn->size(), 2u);
    for (const auto thread : *askedOn) EXPECT_NE(thread, std::this_thread::get_id());
    // Must happen before loop goes out of scope, because the installed executor belongs to it.
    MainActor::uninstall();
}

// The real sound server of the test rig: a null sink and two sine sources.
TEST(PermissionManagerOnTheRig, ListsTheRigMicrophonesInNumberOrder) {
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run through ctest, which starts the sound server";
    ScopedEnvironment environment;
    // Makes the screen probe fail while the sound server stays reachable, so the two results are
    // seen to be independent.
    environment.set("DISPLAY", ":987");  // no X server there
    const PermissionManager manager(zentavo::platform::systemPermissionProbes());
    EXPECT_EQ(manager.status(), (PermissionSnapshot {PermissionStatus::denied, PermissionStatus::granted}));
    // Plain text order would put 10 before 9. The monitor of the null sink must not appear either.
    const std::vector<AudioDeviceDescriptor> expected = {
        {"zentavo_test_mic_9", "Test Microphone 9", true},
        {"zentavo_test_mic_10", "Test Microphone 10", true},
    };
    EXPECT_EQ(manager.microphoneDevices(), expected);
    manager.openScreenRecordingSettings();  // harmless without a settings page
    manager.openMicrophoneSettings();
}

TEST(PermissionManagerOnTheRig, NoSoundServerMeansUnavailableAndNoMicrophones) {
    ScopedEnvironment environment;
    // No socket exists at this path, so connecting fails. DISPLAY is left alone, which is why only
    // the microphone status is compared.
    environment.set("PULSE_SERVER", "unix:/nonexistent/zentavo/native");
    const PermissionManager manager(zentavo::platform::systemPermissionProbes());
    EXPECT_EQ(manager.status().microphone, PermissionStatus::unavailable);
    EXPECT_TRUE(manager.microphoneDevices().empty());
}
