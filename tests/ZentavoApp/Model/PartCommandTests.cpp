/*
 * Drives AppModel through choices a user makes and checks what lands in its settings, in the error
 * it presents and in the stored defaults. The tests set fixture members such as discovery,
 * defaults and chosenFolder before the step that reads them, then build the model with
 * makeModel(). Session phases are played in through coordinator->sendState(). Their effect, like
 * that of a saved folder, may come after the call returns, so the tests wait with runUntil before
 * they judge it.
 */
#include "AppModelHarness.h"

#include "Platform/System/UserDefaults.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace zentavo::app;
using namespace zentavo::app::testing;
using zentavo::core::RecordingPhase;

namespace {

class PartCommandTest : public ::testing::Test, public ModelFixture {};

}  // namespace

// Runs the same four choices during a session and again after it, comparing the settings around
// each one: equal while recording, changed once completed.
TEST_F(PartCommandTest, SourceChoicesWaitUntilNoSessionRuns) {
    // Filled before makeModel(), because both applications are expected in the settings as soon as
    // the model exists.
    discovery->applications = {
        TrackedApplication(ApplicationIdentity(std::string_view("org.example.editor"), "Editor"), "Editor", 7, true, 1, false, false),
        TrackedApplication(ApplicationIdentity(std::string_view("org.example.chat"), "Chat"), "Chat", 8, true, 1, false, false),
    };
    AppModel& model = makeModel();
    ASSERT_EQ(model.sources().settings().applicationSelections.size(), 2u);
    const std::string editor = "bundle:org.example.editor";
    const std::string chat = "bundle:org.example.chat";
    // The order matters in the second pass, where each choice must alter what the one before it
    // left: editor selected, then chat too, then chat hidden, then display 1. Were the first two
    // swapped, editor would already be selected when its turn came.
    const std::vector<std::pair<std::string, std::function<void()>>> choices{
        {"select one", [&] { model.setApplicationSelected(editor, true); }},
        {"select several", [&] { model.selectApplications({editor, chat}); }},
        {"hide from display capture", [&] { model.setApplicationVisibleInDisplayCapture(chat, false); }},
        {"fix a display", [&] { model.setFixedDisplay(1u); }},
    };
    coordinator->sendState(RecordingPhase::recording);
    // Without this wait a choice could run before the model knows of the session, and would then
    // be accepted.
    runUntil([&] { return model.session().isSessionActive(); });
    for (const auto& [name, choose] : choices) {
        // A copy, since auto drops a reference, so it still holds the old values after the choice.
        const auto before = model.sources().settings();
        choose();
        EXPECT_EQ(model.sources().settings(), before) << name;
    }
    coordinator->sendState(RecordingPhase::completed);
    runUntil([&] { return !model.session().isSessionActive(); });
    for (const auto& [name, choose] : choices) {
        const auto before = model.sources().settings();
        choose();
        EXPECT_NE(model.sources().settings(), before) << name;
    }
    // Hiding an application is recorded by putting its id among the protected ones.
    EXPECT_TRUE(model.sources().settings().protectedApplicationIDs.contains(chat));
    EXPECT_EQ(model.sources().settings().fixedDisplayID, 1u);
    ASSERT_TRUE(model.sources().settings().fixedDisplaySelection.has_value());
    model.clearApplicationSelection();
    for (const auto& selection : model.sources().settings().applicationSelections) {
        EXPECT_FALSE(selection.isSelected) << selection.id();
    }
    // Every choice was stored at once.
    EXPECT_EQ(RecordingSettingsStore(*defaults).load().protectedApplicationIDs,
              model.sources().settings().protectedApplicationIDs);
}

// The source mode is judged first: selectedWindow gives the unsupported text before any session
// has started. With followMouse the reason then follows the phase.
TEST_F(PartCommandTest, CaptureLockSaysWhyItCannotChangeInEachPhase) {
    AppModel& model = makeModel();
    auto settings = model.sources().settings();
    settings.sourceMode = SourceMode::selectedWindow;
    model.setSettings(settings);
    EXPECT_EQ(model.session().captureLockDisabledReason(model.sources().settings().sourceMode),
              "Capture Lock is available for Follow Mouse and Selected Applications sessions.");
    settings.sourceMode = SourceMode::followMouse;
    model.setSettings(settings);
    // Idle and failed share one text, as neither has a session to lock. Recording is refused too,
    // because the test sends only the phase and nothing is being captured yet.
    const std::vector<std::pair<RecordingPhase, std::string>> phases{
        {RecordingPhase::idle, "Start a supported session to use Capture Lock."},
        {RecordingPhase::preparing, "Wait for session preparation to finish."},
        {RecordingPhase::recording, "Wait until permitted content is actively being captured before locking."},
        {RecordingPhase::switchingDisplay, "Wait for the current capture switch to finish."},
        {RecordingPhase::stopping, "Capture Lock cannot change while the session is ending."},
        {RecordingPhase::failed, "Start a supported session to use Capture Lock."},
    };
    for (const auto& [phase, reason] : phases) {
        coordinator->sendState(phase);
        runUntil([&] { return model.session().recordingState().phase == phase; });
        EXPECT_EQ(model.session().captureLockDisabledReason(model.sources().settings().sourceMode), reason)
            << static_cast<int>(phase);
        EXPECT_FALSE(model.session().canToggleCaptureLock(model.sources().settings().sourceMode));
    }
}

// Takes the three outcomes in turn: a cancelled dialog changes nothing and shows no error, an
// unusable folder shows an error and keeps the old path, and a usable one is taken and stored.
TEST_F(PartCommandTest, ChosenOutputFolderIsKeptOnlyWhenWritable) {
    AppModel& model = makeModel();
    const auto before = model.sources().settings().outputFolderPath;
    model.chooseOutputFolder();  // the dialog was cancelled
    EXPECT_EQ(model.sources().settings().outputFolderPath, before);
    EXPECT_EQ(model.session().presentedError(), std::nullopt);

    // This folder is never created, so it cannot be written to.
    chosenFolder = folder / "missing";
    model.chooseOutputFolder();
    EXPECT_EQ(model.session().presentedError(),
              "The system did not grant write access to that folder. Choose another location.");
    EXPECT_EQ(model.sources().settings().outputFolderPath, before);

    // Clears the previous error, so that the later check for none speaks of the last choice alone.
    model.setPresentedError(std::nullopt);
    chosenFolder = folder / "Chosen";
    std::filesystem::create_directories(*chosenFolder);
    model.chooseOutputFolder();
    // Taken once the defaults are written, which happens off the GUI thread.
    runUntil([&] { return model.sources().settings().outputFolderPath == chosenFolder->string(); });
    EXPECT_EQ(model.session().presentedError(), std::nullopt);
    EXPECT_EQ(model.sources().settings().outputFolderPath, chosenFolder->string());
    EXPECT_EQ(defaults->stringValue(OutputFolderActions::outputFolderBookmarkKey), chosenFolder->string());
}

// The next launch restores the folder from the stored defaults: a folder they cannot hold is not
// taken, and the user hears why.
TEST_F(PartCommandTest, ChosenOutputFolderIsNotTakenWhenTheDefaultsCannotBeWritten) {
    // A regular file stands where a directory is needed, so defaults.json can't be created beneath
    // it. The temporary stream closes at the end of the statement, which leaves the file in place
    // for the next line.
    std::ofstream(folder / "not-a-folder") << "x";
    defaults = std::make_unique<zentavo::platform::UserDefaults>(folder / "not-a-folder" / "defaults.json");
    AppModel& model = makeModel();
    const auto before = model.sources().settings().outputFolderPath;
    chosenFolder = folder / "Chosen";
    std::filesystem::create_directories(*chosenFolder);
    model.chooseOutputFolder();
    // The error is the sign that the write was tried and failed; checking the path earlier would
    // prove nothing.
    runUntil([&] { return model.session().presentedError().has_value(); });
    EXPECT_EQ(model.session().presentedError(),
              "The folder was selected, but persistent access could not be saved: the settings file could not be "
              "written.");
    EXPECT_EQ(model.sources().settings().outputFolderPath, before);
}
