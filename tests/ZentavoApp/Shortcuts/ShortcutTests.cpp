/*
 * Checks how the four shortcut keys are stored and how they are grabbed on an X display. The
 * settings tests turn JSON into keys and back, including older stored forms, unreadable data and
 * duplicate keys. The display tests register those settings with a shortcut manager, press keys
 * with xdotool and run the main actor's loop by hand until the action arrives. A registration must
 * hold all four keys or none.
 */
#include "Foundation/Concurrency/DrivenLoop.h"
#include "Foundation/Concurrency/MainActor.h"
#include "Platform/System/UserDefaults.h"
#include "ZentavoApp/Shortcuts/GlobalShortcutManager.h"
#include "ZentavoApp/Shortcuts/ShortcutSettings.h"
#include "rigs/X11Rig.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace zentavo;
using namespace zentavo::app;
using enum ShortcutKey;

TEST(ShortcutSettings, KeysTitlesAndDefaults) {
    EXPECT_EQ(title(two), "Ctrl+Shift+2");
    EXPECT_EQ(title(zero), "Ctrl+Shift+0");
    const ShortcutSettings defaults;
    // The order in the braces is start/stop, pause/resume, microphone, capture lock, and the same
    // order is used throughout the tests below.
    EXPECT_EQ(defaults, (ShortcutSettings{two, seven, eight, nine}));
    EXPECT_EQ(defaults.encodedJson(),
              R"({"startStop":"two","pauseResume":"seven","toggleMicrophone":"eight","toggleCaptureLock":"nine"})");
    EXPECT_EQ(ShortcutSettings::decodeJson(defaults.encodedJson()), defaults);
}

TEST(ShortcutSettings, StoredFormsDecodeWithTheEarlierDefaultsAndMigration) {
    // A missing toggleCaptureLock marks the earlier form. With nine and eight chosen by the user,
    // the old default four moves to two, the first free key of two, seven, eight, nine, and the
    // lock gets seven. When the lock is present, missing fields take the earlier defaults instead,
    // as the last case shows with two and four.
    const std::vector<std::pair<std::string, ShortcutSettings>> cases{
        // The earlier three-shortcut form with its defaults moves to the new defaults.
        {R"({"startStop":"two","pauseResume":"three","toggleMicrophone":"four"})", {two, seven, eight, nine}},
        {R"({})", {two, seven, eight, nine}},
        // A key the user changed stays; the old defaults move to free keys.
        {R"({"startStop":"seven","pauseResume":"three","toggleMicrophone":"four"})", {seven, two, eight, nine}},
        {R"({"startStop":"nine","pauseResume":"eight","toggleMicrophone":"four"})", {nine, eight, two, seven}},
        // The earlier defaults with Capture Lock on 6 become the current defaults; others stay.
        {R"({"startStop":"two","pauseResume":"three","toggleMicrophone":"four","toggleCaptureLock":"six"})",
         {two, seven, eight, nine}},
        {R"({"startStop":"two","pauseResume":"three","toggleMicrophone":"four","toggleCaptureLock":"five"})",
         {two, three, four, five}},
        {R"({"pauseResume":"one","toggleCaptureLock":"zero"})", {two, one, four, zero}},
    };
    for (const auto& [json, expected] : cases) EXPECT_EQ(ShortcutSettings::decodeJson(json), expected) << json;
}

TEST(ShortcutSettings, UnreadableStoredFormFallsBackToTheDefaultsAsAWhole) {
    // The process number in the name keeps test runs at the same time from sharing one file.
    const auto file = std::filesystem::temp_directory_path() / ("zentavo-shortcuts-" + std::to_string(::getpid()) + ".json");
    platform::UserDefaults defaults(file);
    EXPECT_EQ(ShortcutSettings::load(defaults), ShortcutSettings{});
    // The first form has one unknown key and three valid ones. Keeping the valid ones would mix
    // stored and default keys and could assign one twice, so the whole form is dropped.
    for (const std::string stored : {R"({"startStop":"eleven","pauseResume":"one","toggleMicrophone":"three","toggleCaptureLock":"four"})",
                                     R"({"startStop":2})", "[]", "not json"}) {
        defaults.setData("Zentavo.Shortcuts", std::span(reinterpret_cast<const std::uint8_t*>(stored.data()), stored.size()));
        EXPECT_EQ(ShortcutSettings::load(defaults), ShortcutSettings{}) << stored;
    }
    const ShortcutSettings custom{one, three, five, zero};
    custom.save(defaults);
    // A second UserDefaults on the same file reads the keys back, so the save must have reached
    // the disk and not just the first object.
    EXPECT_EQ(ShortcutSettings::load(platform::UserDefaults(file)), custom);
    std::filesystem::remove(file);
}

// With nine, seven, eight, nine the fourth action repeats the first, so nine is named. With four
// equal keys one message is enough.
TEST(ShortcutSettings, DuplicateKeysNameTheLaterActionsKey) {
    EXPECT_EQ(ShortcutSettings{}.validationError(), std::nullopt);
    EXPECT_EQ((ShortcutSettings{nine, seven, eight, nine}.validationError()),
              "Ctrl+Shift+9 is assigned to more than one action. Choose a different key for each shortcut.");
    EXPECT_EQ((ShortcutSettings{two, two, two, two}.validationError()),
              "Ctrl+Shift+2 is assigned to more than one action. Choose a different key for each shortcut.");
}

namespace {

// Installs a loop the test runs itself as the main actor, so callbacks arrive only inside
// runUntil. Remaining work is drained before the actor is uninstalled, since it could still need
// it.
class ShortcutsOnX : public ::testing::Test {
protected:
    void SetUp() override { MainActor::install(loop.executor()); }
    void TearDown() override {
        loop.runUntilIdle();
        MainActor::uninstall();
    }
    DrivenLoop loop;
};

}  // namespace

TEST_F(ShortcutsOnX, RegisteredShortcutsReceiveKeyPressesOnTheMainActor) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xvfb");
    auto manager = GlobalShortcutManager::make(display);
    std::vector<ShortcutAction> received;
    ASSERT_EQ(manager->registerShortcuts(ShortcutSettings{}, [&](ShortcutAction a) { received.push_back(a); }),
              std::nullopt);
    EXPECT_EQ(manager->registeredCount(), 4u);
    const std::vector<std::pair<std::string, ShortcutAction>> presses{
        {"ctrl+shift+2", ShortcutAction::startStop},
        {"ctrl+shift+7", ShortcutAction::pauseResume},
        {"ctrl+shift+8", ShortcutAction::toggleMicrophone},
        {"ctrl+shift+9", ShortcutAction::toggleCaptureLock},
    };
    for (const auto& [keys, action] : presses) {
        // The size before the press is remembered, so an action left from an earlier key cannot
        // satisfy the wait.
        const auto before = received.size();
        ASSERT_EQ(test::runWithDisplay(display, {"xdotool", "key", keys}), 0);
        ASSERT_TRUE(loop.runUntil([&] { return received.size() > before; }, std::chrono::seconds(20))) << keys;
        EXPECT_EQ(received.back(), action) << keys;
    }
    // With Num Lock on the grab still matches.
    ASSERT_EQ(test::runWithDisplay(display, {"xdotool", "key", "Num_Lock"}), 0);
    // X matches a key grab against the exact modifier state, and Num Lock counts as a modifier.
    // Without a grab for that state too, the shortcut would go dead while the lock is on.
    const auto before = received.size();
    ASSERT_EQ(test::runWithDisplay(display, {"xdotool", "key", "ctrl+shift+2"}), 0);
    EXPECT_TRUE(loop.runUntil([&] { return received.size() > before; }, std::chrono::seconds(20)));
    // Pressing the key again turns Num Lock off, so the display is left as it was found.
    ASSERT_EQ(test::runWithDisplay(display, {"xdotool", "key", "Num_Lock"}), 0);
}

TEST_F(ShortcutsOnX, AKeyHeldByAnotherClientIsReportedAndReleasesTheRest) {
    ZENTAVO_REQUIRE_X11_RIG(display, "xvfb");
    auto holder = GlobalShortcutManager::make(display);
    // The other client holds Ctrl+Shift+7 only.
    ASSERT_EQ(holder->registerShortcuts(ShortcutSettings{seven, one, three, four}, [](ShortcutAction) {}), std::nullopt);
    auto manager = GlobalShortcutManager::make(display);
    // Start/stop on two is free, but pause/resume on seven is held, so registration fails on the
    // second key and has to undo the first.
    EXPECT_EQ(manager->registerShortcuts(ShortcutSettings{}, [](ShortcutAction) {}),
              "Ctrl+Shift+7 is already in use by another application.");
    EXPECT_EQ(manager->registeredCount(), 0u);
    // Ctrl+Shift+2, registered before the conflict, was released again.
    auto third = GlobalShortcutManager::make(display);
    // Five, six and zero are used by neither of the others, so only a leftover grab on two could
    // make this fail.
    EXPECT_EQ(third->registerShortcuts(ShortcutSettings{two, five, six, zero}, [](ShortcutAction) {}), std::nullopt);
    // And a duplicate assignment installs nothing.
    EXPECT_EQ(third->registerShortcuts(ShortcutSettings{two, two, six, zero}, [](ShortcutAction) {}),
              "Ctrl+Shift+2 is assigned to more than one action. Choose a different key for each shortcut.");
    // The third manager held four keys a moment ago. Zero shows that a refused assignment also
    // gives up the earlier ones.
    EXPECT_EQ(third->registeredCount(), 0u);
}
