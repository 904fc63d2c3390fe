/*
 * Tests the workspace model, which opens, edits, processes, saves and exports one meeting at a
 * time, with scripted collaborators in place of disk, panels and provider. Operations return a
 * task, or nothing when refused; the tests drive the loop up to a chosen point, look at the
 * model's state, then open a gate or release the processor to let the work go on. Much of the file
 * deals with overlaps: edits during a run or a save, quitting during a run, and results that
 * arrive after their model or run is gone. The clock advances with each reading, while waits and
 * timeouts run in short real time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Foundation/Concurrency/Cancellation.h"
#include "Foundation/Concurrency/Completion.h"
#include "Foundation/Concurrency/DrivenLoop.h"
#include "ZentavoMeeting/MeetingFixtures.h"
#include "ZentavoMeeting/Processing/MeetingProcessingFailure.h"
#include "ZentavoMeeting/Workspace/MeetingReportWorkspaceModel.h"

namespace zentavo::meeting {

namespace meeting_report_workspace_model_tests {
namespace {

namespace fx = fixtures;
namespace fs = std::filesystem;
namespace ps = workspace_processing_state;
namespace ss = workspace_save_state;
namespace es = workspace_export_state;
using Field = MeetingReportWorkspaceField;
using Status = MeetingProcessingActivityStatus;
using namespace std::chrono_literals;

// Carries a fixed text, which the tests look for again in the messages that the model builds
// around it.
class Refusal final : public Error {
public:
    explicit Refusal(std::string text) : text_(std::move(text)) {}
    [[nodiscard]] std::string message() const override { return text_; }

private:
    std::string text_;
};

// Bundles by location; a write waits for `gate` when one is set.
class ScriptedStore final : public MeetingBundleDocumentStoring {
public:
    std::map<fs::path, MeetingBundle> stored;
    // Lists completed writes alone. A bundle that a test puts into the map directly does not
    // appear here, so an empty list proves that the model saved nothing.
    std::vector<fs::path> writes;
    std::optional<Completion<void>> gate;
    bool fail = false;

    asio::awaitable<MeetingBundle> readBundle(fs::path bundleURL) override {
        const auto found = stored.find(bundleURL);
        // Turns an unknown location into the error that the model must report as a failed opening.
        if (found == stored.end()) throw Refusal("No such meeting.");
        co_return found->second;
    }
    asio::awaitable<void> writeBundle(MeetingBundle bundle, fs::path bundleURL) override {
        // The gate comes first, the failure next and the recording last, so a held or refused
        // write leaves both the map and the list untouched. Once resolved, the gate lets later
        // writes straight through.
        if (gate) co_await gate->value();
        if (fail) throw Refusal("The disk is full.");
        writes.push_back(bundleURL);
        stored.insert_or_assign(bundleURL, std::move(bundle));
    }
};

class ScriptedPanels final : public MeetingWorkspacePanelSelecting, public MeetingRecordingPanelSelecting {
public:
    // Used from the front, one for each panel shown. An empty queue acts like a dismissed panel,
    // so tests need to queue just the choices that matter.
    std::deque<std::optional<fs::path>> answers;
    std::vector<std::string> asked;

    std::optional<fs::path> chooseBundleToOpen() override { return answer("open"); }
    std::optional<fs::path> chooseBundleSaveLocation(const std::string& name) override { return answer("save " + name); }
    std::optional<fs::path> chooseReportExportLocation(const std::string& name) override { return answer("export " + name); }
    std::optional<fs::path> chooseRecordingToImport() override { return answer("recording"); }

private:
    std::optional<fs::path> answer(std::string what) {
        // Noted before the answer is looked up, so dismissed panels are counted too.
        asked.push_back(std::move(what));
        if (answers.empty()) return std::nullopt;
        auto next = answers.front();
        answers.pop_front();
        return next;
    }
};

class ScriptedWriter final : public MeetingPDFWriting {
public:
    std::vector<std::pair<fs::path, fs::path>> written;  // asset root, destination
    bool fail = false;
    asio::awaitable<void> writePDF(MeetingReportDocument, fs::path root, fs::path destination) override {
        // Thrown before anything is recorded, so the list holds successful exports alone.
        if (fail) throw Refusal("The volume is read-only.");
        written.emplace_back(std::move(root), std::move(destination));
        co_return;
    }
};

class ScriptedImporter final : public MeetingRecordingDraftImporting {
public:
    asio::awaitable<MeetingRecordingDraft> importRecording(fs::path url) override {
        // Follows the pattern of a real import: the title comes from the file name without its
        // ending, and the asset root is the recording's folder.
        MeetingBundle bundle = fx::bundle();
        bundle.title = url.stem().string();
        MeetingRecordingDraft draft{std::move(bundle), url.parent_path()};
        co_return draft;
    }
};

// Reports its script of progress, then waits: cooperatively (ending with CancellationError
// when cancelled) until `released`, or, when `hung`, on a completion nothing cancels.
class ScriptedProcessor final : public MeetingBundleRootAwareDraftProgressReporting {
public:
    std::optional<std::string> unavailable;
    std::vector<MeetingProcessingProgress> script;
    // Released from the start, so a run goes straight through unless a test holds it back.
    bool released = true;
    bool hung = false;
    Completion<void> hang;
    std::optional<MeetingProcessingFailure> failure;
    int calls = 0;
    fs::path lastAssetRoot;

    std::optional<std::string> unavailableReason() const override { return unavailable; }
    // The model is expected to use the call that takes an asset root and reports progress. Any
    // other entry point throws, so a wrong choice shows up as a failed run.
    asio::awaitable<MeetingBundle> processDraft(MeetingBundle, fs::path) override { throw Refusal("not the call expected"); }
    asio::awaitable<MeetingBundle> processDraftWithAssetRoot(MeetingBundle, fs::path, fs::path) override {
        throw Refusal("not the call expected");
    }
    asio::awaitable<MeetingBundle> processDraftWithAssetRootReportingProgress(MeetingBundle bundle, fs::path, fs::path assetRoot,
                                                                              MeetingDraftProgressHandler progress) override {
        ++calls;
        lastAssetRoot = assetRoot;
        // The whole script is reported before the first wait, so a run that is held back has
        // already logged its steps.
        for (const auto& step : script) progress(step);
        if (hung) co_await hang.value();
        while (!released) co_await sleep(2ms);
        // Checked after the waits, so a test can still set a failure while the run is held.
        if (failure) throw *failure;
        // Changes the bundle handed over at the start of the run. Edits made in the model since
        // then are missing from this result, and the model has to merge them in.
        bundle.analysisDraft->executiveSummary = "Processed.";
        co_return bundle;
    }
};

// Builds one progress report, with the counts fixed at 1 of 4. Without an activity or a message,
// the model has to choose the status and wording itself.
MeetingProcessingProgress step(MeetingProcessingStage stage, double fraction, std::optional<MeetingProcessingProgressActivity> activity,
                               std::optional<std::string> message = std::nullopt) {
    return MeetingProcessingProgress{ProcessingJobID("job-1"), stage, UnitConfidence(fraction), 1, 4, std::move(message), activity};
}

// Serves as a key for the scripted store and nothing more; no such file has to exist.
const fs::path stored = "/meetings/weekly.zmeeting";

class WorkspaceModelTest : public ::testing::Test {
protected:
    std::shared_ptr<ScriptedStore> store = std::make_shared<ScriptedStore>();
    std::shared_ptr<ScriptedPanels> panels = std::make_shared<ScriptedPanels>();
    std::shared_ptr<ScriptedWriter> writer = std::make_shared<ScriptedWriter>();
    std::shared_ptr<ScriptedProcessor> processor = std::make_shared<ScriptedProcessor>();
    std::shared_ptr<ScriptedImporter> importer = std::make_shared<ScriptedImporter>();
    double clock = 1'800'000'000;
    DrivenLoop loop;
    std::unique_ptr<MeetingReportWorkspaceModel> model;
    // Grows from the moment the model is made. A test that cares about a certain stretch clears it
    // first.
    std::vector<Field> seen;

    void SetUp() override { makeModel(false, 50ms); }

    // Replaces the model but keeps the collaborators, the loop and the clock. The new model has no
    // meeting open, so a test that wants other settings calls this before opening one.
    void makeModel(bool autosave, std::chrono::milliseconds terminationTimeout) {
        // The panels object is passed twice, once for meetings and reports and once for choosing
        // recordings, so all requests land in one ordered list.
        model = std::make_unique<MeetingReportWorkspaceModel>(store, panels, writer, processor, panels, importer, autosave, 20ms,
                                                              [this] { return Date{clock += 1}; }, loop.executor(),
                                                              terminationTimeout);
        model->addObserver([this](Field field) { seen.push_back(field); });
    }
    void finish(const std::optional<Task<void>>& task) {
        ASSERT_TRUE(task);
        // Waits for the end of the work, however it went: this is also used on runs that were
        // cancelled or failed, and the outcome is then read from the model.
        loop.runToCompletion(task->finished());
    }
    void openStored() {
        // Puts a fresh fixture in place each time, so a bundle saved earlier under the same key
        // does not leak into the next round.
        store->stored.insert_or_assign(stored, fx::bundle());
        finish(model->openBundle(stored));
        ASSERT_TRUE(model->bundle());
    }
    // Drives the loop until the model has answered. True means that the application may quit,
    // false that work still has to be finished.
    bool stop() { return loop.runToCompletion(model->stopForTermination()); }
    std::vector<Status> statuses() const {
        std::vector<Status> result;
        for (const auto& event : model->processingActivityEvents()) result.push_back(event.status);
        return result;
    }
};

TEST(MeetingWorkspaceStates, CompareByCaseAndPayloadAndStatusesReadTheirNames) {
    EXPECT_EQ(MeetingWorkspaceSaveState(ss::Saved{Date{1}}), MeetingWorkspaceSaveState(ss::Saved{Date{1}}));
    EXPECT_NE(MeetingWorkspaceSaveState(ss::Saved{Date{1}}), MeetingWorkspaceSaveState(ss::Saved{Date{2}}));
    EXPECT_NE(MeetingWorkspaceSaveState(ss::Failed{"a"}), MeetingWorkspaceSaveState(ss::Failed{"b"}));
    EXPECT_NE(MeetingWorkspaceSaveState(ss::Idle{}), MeetingWorkspaceSaveState(ss::Saving{}));
    EXPECT_EQ(MeetingWorkspaceProcessingState(ps::Unavailable{"x"}), MeetingWorkspaceProcessingState(ps::Unavailable{"x"}));
    // The same text under two cases must still differ, so the case takes part in the comparison
    // along with the payload.
    EXPECT_NE(MeetingWorkspaceProcessingState(ps::Unavailable{"x"}), MeetingWorkspaceProcessingState(ps::Failed{"x"}));
    EXPECT_NE(MeetingWorkspaceProcessingState(ps::Completed{}), MeetingWorkspaceProcessingState(ps::Cancelled{}));
    EXPECT_EQ(MeetingWorkspaceExportState(es::Completed{"/a.pdf"}), MeetingWorkspaceExportState(es::Completed{"/a.pdf"}));
    EXPECT_NE(MeetingWorkspaceExportState(es::Completed{"/a.pdf"}), MeetingWorkspaceExportState(es::Completed{"/b.pdf"}));
    EXPECT_NE(MeetingWorkspaceExportState(es::Idle{}), MeetingWorkspaceExportState(es::Exporting{}));

    const std::pair<const char*, Status> names[] = {{"started", Status::started},     {"working", Status::working},
                                                    {"retrying", Status::retrying},   {"succeeded", Status::succeeded},
                                                    {"failed", Status::failed},       {"cancelled", Status::cancelled}};
    for (const auto& [name, status] : names) {
        EXPECT_EQ(meetingProcessingActivityStatus(name), status);
        EXPECT_EQ(storedValue(status), name);
    }
    // Names are matched exactly: an empty text, a capital letter or the spelling with one l gives
    // no status, and there is no fallback.
    for (const char* other : {"", "Started", "canceled", "done"}) EXPECT_EQ(meetingProcessingActivityStatus(other), std::nullopt) << other;
}

TEST_F(WorkspaceModelTest, AProcessingRunLogsItsStepsAndKeepsItsResult) {
    openStored();
    processor->script = {step(MeetingProcessingStage::preparingMedia, 0.1, MeetingProcessingProgressActivity::attemptStarted),
                         step(MeetingProcessingStage::transcribing, 0.4, MeetingProcessingProgressActivity::stageUpdate, "Part 1 of 4"),
                         step(MeetingProcessingStage::transcribing, 0.4, MeetingProcessingProgressActivity::retryScheduled),
                         step(MeetingProcessingStage::analyzingTopics, 0.8, std::nullopt)};
    store->gate = Completion<void>();  // hold the saving of the result
    const auto task = model->startProcessing();
    ASSERT_TRUE(task);
    // The state changes inside startProcessing itself, before the loop is driven. The empty asset
    // root a few lines on shows that the processor has not been called yet.
    EXPECT_EQ(model->processingState(), MeetingWorkspaceProcessingState(ps::Running{}));
    EXPECT_TRUE(model->requiresTerminationHandling());
    EXPECT_TRUE(model->canCancelProcessing());
    EXPECT_FALSE(model->startProcessing());  // one run at a time
    EXPECT_EQ(processor->lastAssetRoot, fs::path());

    // Stops at the point where the processor has delivered its result and the write is waiting at
    // the gate.
    ASSERT_TRUE(loop.runUntil([&] { return model->isFinalizingProcessingResult(); }));
    // For a meeting opened from storage, the asset root is the location of the bundle itself.
    EXPECT_EQ(processor->lastAssetRoot, stored);
    // Finalizing cannot be cancelled, and quitting waits for it.
    EXPECT_FALSE(model->canCancelProcessing());
    EXPECT_TRUE(model->requiresTerminationHandling());
    model->cancelProcessing();
    EXPECT_EQ(model->processingState(), MeetingWorkspaceProcessingState(ps::Running{}));
    // An unsaved result is not given up the way a hung processor is: the model answers no, and the
    // run stays in its finalizing phase.
    EXPECT_FALSE(stop()) << "the result is not saved yet";
    EXPECT_TRUE(model->isFinalizingProcessingResult());

    store->gate->resolve();
    ASSERT_TRUE(loop.runUntil([&] { return !model->isFinalizingProcessingResult(); }));
    EXPECT_TRUE(stop());
    EXPECT_EQ(model->processingState(), MeetingWorkspaceProcessingState(ps::Completed{}));
    EXPECT_FALSE(model->isFinalizingProcessingResult());
    EXPECT_EQ(model->bundle()->analysisDraft->executiveSummary, "Processed.");
    EXPECT_EQ(store->stored.at(stored).analysisDraft->executiveSummary, "Processed.");
    EXPECT_FALSE(model->isDirty());
    EXPECT_TRUE(std::holds_alternative<ss::Saved>(model->saveState()));

    // The first entry is the model's own for the start of the run. The four scripted reports
    // follow as started, working, retrying and working, since a report without an activity counts
    // as working, and the end of the run adds succeeded.
    EXPECT_EQ(statuses(), (std::vector<Status>{Status::started, Status::started, Status::working, Status::retrying, Status::working,
                                               Status::succeeded}));
    const auto& events = model->processingActivityEvents();
    // Numbers start at 1 and leave no gaps, so an event's number is its position plus one.
    for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].id, i + 1);
    EXPECT_EQ(events[0].detail, "Processing started.");
    // Index 2 is the second scripted report, because the model's own opening entry shifts the
    // script by one.
    EXPECT_EQ(events[2].detail, "Part 1 of 4");
    EXPECT_EQ(events[2].stage, MeetingProcessingStage::transcribing);
    EXPECT_EQ(events[2].fractionCompleted, 0.4);
    EXPECT_EQ(events[2].completedUnitCount, 1);
    EXPECT_EQ(events[2].totalUnitCount, 4);
    // This report carried no message, so the text is derived from its stage.
    EXPECT_EQ(events[4].detail, "Finding topics, decisions and action items.");
    // Each reading of the fixture's clock adds a second, which makes a strict comparison possible.
    EXPECT_LT(events[0].timestamp, events[5].timestamp);
    EXPECT_EQ(model->currentProcessingActivity(), events.back());
    EXPECT_NE(std::find(seen.begin(), seen.end(), Field::isFinalizingProcessingResult), seen.end());
}

TEST_F(WorkspaceModelTest, EditsMadeDuringARunAreKeptAndMergedWithItsResult) {
    openStored();
    processor->released = false;
    ASSERT_TRUE(model->startProcessing());
    // Lets the run reach its wait inside the processor, so the edit below is certain to come after
    // the bundle was handed over.
    loop.runUntilIdle();
    MeetingBundle edited = *model->bundle();
    edited.title = "Renamed while processing";
    model->updateBundle(edited);
    processor->released = true;
    ASSERT_TRUE(loop.runUntil([&] { return model->processingState() == MeetingWorkspaceProcessingState(ps::Completed{}); }));
    // The processor's result still has the old title. The merge takes the title from the edit and
    // the summary from the result, and the merged bundle is saved, so nothing is left dirty.
    EXPECT_EQ(model->bundle()->title, "Renamed while processing");
    EXPECT_EQ(model->bundle()->analysisDraft->executiveSummary, "Processed.");
    EXPECT_FALSE(model->isDirty());
}

TEST_F(WorkspaceModelTest, CancellingEndsTheRunAndRepeatingItIsHarmless) {
    openStored();
    processor->released = false;
    const auto task = model->startProcessing();
    loop.runUntilIdle();
    model->cancelProcessing();
    // Asking for cancellation shows at once, but the run has not ended. Until it does, the model
    // still needs handling before quitting, and a second request changes nothing.
    EXPECT_EQ(model->processingState(), MeetingWorkspaceProcessingState(ps::Cancelling{}));
    model->cancelProcessing();
    EXPECT_EQ(model->processingState(), MeetingWorkspaceProcessingState(ps::Cancelling{}));
    EXPECT_TRUE(model->requiresTerminationHandling());
    finish(task);
    EXPECT_EQ(model->processingState(), MeetingWorkspaceProcessingState(ps::Cancelled{}));
    EXPECT_EQ(statuses().back(), Status::cancelled);
    EXPECT_FALSE(model->requiresTerminationHandling());
    EXPECT_FALSE(model->canCancelProcessing());
    // A cancelled run yields no result, so there is nothing to save.
    EXPECT_EQ(store->writes.size(), 0u);
}

TEST_F(WorkspaceModelTest, QuittingWhenIdleAnswersAtOnce) {
    EXPECT_TRUE(stop());
    openStored();
    // Drops the notices caused by opening, so the empty list below proves that stopping an idle
    // model announces nothing.
    seen.clear();
    EXPECT_TRUE(stop());
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(model->processingState(), MeetingWorkspaceProcessingState(ps::Idle{}));
}

TEST_F(WorkspaceModelTest, QuittingCancelsARunAndWaitsForItToEnd) {
    // With so long a limit the timeout can't be what ends the run. The detail checked at the end
    // confirms it, since an abandoned run is logged with other words.
    makeModel(false, 60s);  // the run ends long before
    openStored();
    processor->released = false;
    ASSERT_TRUE(model->startProcessing());
    loop.runUntilIdle();
    EXPECT_TRUE(stop());
    EXPECT_EQ(model->processingState(), MeetingWorkspaceProcessingState(ps::Cancelled{}));
    EXPECT_EQ(statuses().back(), Status::cancelled);
    EXPECT_EQ(model->processingActivityEvents().back().detail, "Processing was cancelled.");
}

// A processor that never reaches a cancellation checkpoint used to keep the application from
// quitting for ever.
TEST_F(WorkspaceModelTest, QuittingAbandonsAHungRunAfterTheTimeout) {
    openStored();
    // The processor now waits on something that cancellation can't reach, so the 50 ms limit from
    // SetUp has to end the wait.
    processor->hung = true;
    ASSERT_TRUE(model->startProcessing());
    loop.runUntilIdle();
    EXPECT_TRUE(stop());
    EXPECT_EQ(model->processingState(), MeetingWorkspaceProcessingState(ps::Cancelled{}));
    EXPECT_EQ(model->processingActivityEvents().back().detail, "Processing did not stop in time and was abandoned.");
    EXPECT_FALSE(model->requiresTerminationHandling());

    // Its late result changes nothing.
    const MeetingBundle before = *model->bundle();
    const std::size_t logged = model->processingActivityEvents().size();
    // Lets the processor return its finished bundle after all. The model must neither take it over
    // nor log or save it.
    processor->hang.resolve();
    loop.runUntilIdle();
    EXPECT_EQ(*model->bundle(), before);
    EXPECT_EQ(model->processingActivityEvents().size(), logged);
    EXPECT_EQ(model->processingState(), MeetingWorkspaceProcessingState(ps::Cancelled{}));
    EXPECT_TRUE(store->writes.empty());
}

TEST_F(WorkspaceModelTest, FailuresAndUnavailabilityAreReported) {
    openStored();
    processor->unavailable = "Add an API key in Settings to process meetings.";
    // The reason for being unavailable is asked for before the run starts: no task is made and the
    // processor is not called.
    EXPECT_FALSE(model->startProcessing());
    EXPECT_EQ(model->processingState(), MeetingWorkspaceProcessingState(ps::Unavailable{*processor->unavailable}));
    EXPECT_EQ(processor->calls, 0);

    processor->unavailable.reset();
    processor->failure = MeetingProcessingFailure(MeetingProcessingFailureCode::providerUnavailable, "The provider is down.",
                                                  RetryDisposition::after(30'000), std::nullopt, "openai.http.503");
    finish(model->startProcessing());
    EXPECT_EQ(model->processingState(), MeetingWorkspaceProcessingState(ps::Failed{"The provider is down."}));
    // The failure's short code is kept apart from the message meant for the user.
    EXPECT_EQ(model->processingFailureDiagnosticCode(), "openai.http.503");
    EXPECT_EQ(statuses().back(), Status::failed);
    EXPECT_FALSE(model->requiresTerminationHandling());

    // A failure that means cancellation ends as Cancelled and not as Failed, even though nobody
    // asked the model to cancel.
    processor->failure = MeetingProcessingFailure::cancelled();
    finish(model->startProcessing());
    EXPECT_EQ(model->processingState(), MeetingWorkspaceProcessingState(ps::Cancelled{}));
    EXPECT_EQ(model->processingFailureDiagnosticCode(), std::nullopt);  // a new run starts clean
}

TEST_F(WorkspaceModelTest, SavingAsksForAPlaceOnceAndKeepsLaterEditsUnsaved) {
    // No answer is queued, which acts as a dismissed panel: no task and no error.
    EXPECT_FALSE(model->importRecording());  // the panel was dismissed: nothing happened
    EXPECT_EQ(model->presentedError(), std::nullopt);
    panels->answers = {fs::path("/recordings/standup.mp4")};
    finish(model->importRecording());
    ASSERT_TRUE(model->bundle());
    EXPECT_EQ(model->bundle()->title, "standup");
    // An imported draft has no place of its own yet. It counts as unsaved from the start and finds
    // its media through the recording's folder.
    EXPECT_EQ(model->bundleURL(), std::nullopt);
    EXPECT_EQ(model->bundleAssetRootURL(), fs::path("/recordings"));
    EXPECT_TRUE(model->isDirty());

    // Processing needs a stored meeting.
    EXPECT_FALSE(model->startProcessing());
    EXPECT_EQ(model->presentedError(), "Save the meeting before processing it.");
    model->dismissError();

    EXPECT_FALSE(model->save());  // the save panel was dismissed
    panels->answers = {fs::path("/meetings/standup.zmeeting")};
    store->gate = Completion<void>();
    const auto saving = model->save();
    ASSERT_TRUE(saving);
    // Brings the save as far as the gate, so the bundle to be written is already fixed when the
    // title changes below.
    loop.runUntilIdle();
    EXPECT_EQ(model->saveState(), MeetingWorkspaceSaveState(ss::Saving{}));
    MeetingBundle edited = *model->bundle();
    edited.title = "Stand-up";
    model->updateBundle(edited);
    store->gate->resolve();
    finish(saving);
    EXPECT_TRUE(std::holds_alternative<ss::Saved>(model->saveState()));
    EXPECT_EQ(model->bundleURL(), fs::path("/meetings/standup.zmeeting"));
    EXPECT_TRUE(model->isDirty()) << "the rename came after the snapshot that was written";
    EXPECT_EQ(store->stored.at("/meetings/standup.zmeeting").title, "standup");

    // The gate is already resolved, so this write goes straight through and brings the later title
    // into the store.
    finish(model->save());  // no panel now: it has a place
    EXPECT_FALSE(model->isDirty());
    EXPECT_EQ(store->stored.at("/meetings/standup.zmeeting").title, "Stand-up");
    // Each pair is one dismissed panel and one answered one. The second successful save added no
    // entry, because the meeting already had its place.
    EXPECT_EQ(panels->asked, (std::vector<std::string>{"recording", "recording", "save standup", "save standup"}));

    store->fail = true;
    // Handing back the same bundle counts as a change too, which makes the meeting dirty before
    // the save that fails.
    model->updateBundle(*model->bundle());
    finish(model->save());
    EXPECT_EQ(model->saveState(), MeetingWorkspaceSaveState(ss::Failed{"The meeting could not be saved. The disk is full."}));
    EXPECT_TRUE(model->isDirty());
}

TEST_F(WorkspaceModelTest, ChangesAreSavedAutomaticallyAfterTheDelay) {
    // Switches saving by itself on; SetUp builds the model without it.
    makeModel(true, 50ms);
    openStored();
    MeetingBundle edited = *model->bundle();
    edited.title = "Automatically saved";
    model->updateBundle(edited);
    EXPECT_TRUE(model->isDirty());
    // No call to save is made here. The loop runs until the model has cleared its own dirty mark,
    // and the single write shows that one edit led to one save.
    ASSERT_TRUE(loop.runUntil([&] { return !model->isDirty(); }));
    EXPECT_EQ(store->stored.at(stored).title, "Automatically saved");
    EXPECT_EQ(store->writes.size(), 1u);
}

TEST_F(WorkspaceModelTest, ExportingComposesTheReportAndReportsTheOutcome) {
    openStored();
    // The preview is ready as soon as opening has finished, so composing it is part of the task
    // that openStored waits for.
    EXPECT_TRUE(model->reportPreview());
    EXPECT_EQ(model->previewStatusText(), "The report is ready.");

    panels->answers = {fs::path("/exports/weekly.pdf")};
    const auto task = model->exportPDF();
    EXPECT_EQ(model->exportState(), MeetingWorkspaceExportState(es::Exporting{}));
    finish(task);
    EXPECT_EQ(model->exportState(), MeetingWorkspaceExportState(es::Completed{"/exports/weekly.pdf"}));
    ASSERT_EQ(writer->written.size(), 1u);
    // The writer receives the bundle's location as the root for its assets, together with the
    // chosen destination.
    EXPECT_EQ(writer->written[0], std::make_pair(stored, fs::path("/exports/weekly.pdf")));
    EXPECT_EQ(panels->asked.back(), "export Weekly sync.pdf");

    writer->fail = true;
    // The first export used up its answer, so the panel needs a new one; otherwise it would count
    // as dismissed and the writer would not be reached.
    panels->answers = {fs::path("/exports/weekly.pdf")};
    finish(model->exportPDF());
    EXPECT_EQ(model->exportState(), MeetingWorkspaceExportState(es::Failed{"The report could not be exported. The volume is read-only."}));

    // A bundle not ready for a report fails before any panel is shown.
    MeetingBundle unready = *model->bundle();
    unready.transcript.reset();
    model->updateBundle(unready);
    // An edit starts a new composition that ends on the loop, so its outcome can't be judged
    // before then.
    ASSERT_TRUE(loop.runUntil([&] { return !model->isComposingPreview(); }));
    EXPECT_FALSE(model->reportPreview());
    EXPECT_FALSE(model->previewStatusText().empty());
    const std::size_t asked = panels->asked.size();
    EXPECT_FALSE(model->exportPDF());
    EXPECT_TRUE(std::holds_alternative<es::Failed>(model->exportState()));
    EXPECT_EQ(panels->asked.size(), asked);
}

// An export asked for while the report is still being composed waits for the composition and
// goes on as it would have; so does one after a save, which makes the bundle another one.
TEST_F(WorkspaceModelTest, ExportingWhileTheReportIsComposedWaitsForIt) {
    openStored();
    MeetingBundle unready = *model->bundle();
    unready.transcript.reset();
    model->updateBundle(unready);
    // The composition begins with the edit but can't finish until the loop is driven. In between,
    // the old report is already gone and the status text says why.
    EXPECT_TRUE(model->isComposingPreview());
    EXPECT_EQ(model->previewStatusText(), "Composing the report.");
    EXPECT_FALSE(model->reportPreview());
    const std::size_t asked = panels->asked.size();
    // The export is accepted although no report exists yet, and its state changes at once. That
    // also blocks a second export while this one waits.
    const auto waiting = model->exportPDF();
    ASSERT_TRUE(waiting);
    EXPECT_EQ(model->exportState(), MeetingWorkspaceExportState(es::Exporting{}));
    EXPECT_FALSE(model->exportPDF()) << "one export at a time";
    finish(waiting);
    EXPECT_EQ(model->exportState(), MeetingWorkspaceExportState(es::Failed{"A transcript is required to compose a meeting report."}));
    // The panel is asked for after a successful composition, so an export that fails while waiting
    // does not bother the user.
    EXPECT_EQ(panels->asked.size(), asked) << "no panel for a bundle not ready for a report";

    model->updateBundle(fx::bundle());
    panels->answers = {fs::path("/exports/weekly.pdf")};
    // Asked for right after the edit, with no wait for the preview. The export has to see the
    // composition through before it shows the panel.
    finish(model->exportPDF());
    EXPECT_EQ(model->exportState(), MeetingWorkspaceExportState(es::Completed{"/exports/weekly.pdf"}));
    EXPECT_TRUE(model->reportPreview());

    finish(model->save());
    EXPECT_FALSE(model->isComposingPreview());
    panels->answers = {fs::path("/exports/saved.pdf")};
    finish(model->exportPDF());
    EXPECT_EQ(model->exportState(), MeetingWorkspaceExportState(es::Completed{"/exports/saved.pdf"}));
    EXPECT_EQ(writer->written.size(), 2u);
}

// What makes a composition under way pointless stops it, and the stop reaches the validation of
// a long bundle (a short one is judged before the first look at the stop and ends as usual).
TEST_F(WorkspaceModelTest, ACompositionNoLongerWantedIsStopped) {
    MeetingBundle longBundle = fx::bundle();
    // Adds 4,096 tracks to make validation long enough to notice a stop partway through.
    for (int i = 0; i < 4'096; ++i) longBundle.recording.audioTracks.push_back(RecordingAudioTrack{i + 1, RecordingAudioRole::mixed, 1, 48'000});
    MeetingBundle latest = fx::bundle();
    latest.title = "Latest";
    // Three ways to make a composition pointless. The last one destroys the model, which is why a
    // new model is built for every round.
    const std::pair<const char*, std::function<void()>> stoppers[] = {
        {"a newer change", [&] { model->updateBundle(latest); }},
        {"closing the meeting", [&] { EXPECT_TRUE(model->closeBundle()); }},
        {"releasing the model", [&] { model.reset(); }},
    };
    for (const auto& [name, stopIt] : stoppers) {
        for (const bool isLong : {true, false}) {
            makeModel(false, 50ms);
            openStored();
            model->updateBundle(isLong ? longBundle : fx::bundle());
            // Gives the test a handle on the composition under way. The loop is not driven before
            // the stop, so the stop is requested before the test lets the work continue.
            const auto composing = model->refreshPreview();
            ASSERT_TRUE(composing) << name;
            stopIt();
            EXPECT_TRUE(composing->isCancelled()) << name;
            // The long bundle is interrupted and ends with CancellationError. The short one runs
            // to its normal end although it is marked as cancelled, so the mark alone does not
            // tell how the work ended.
            if (isLong) {
                EXPECT_THROW(loop.runToCompletion(composing->value()), CancellationError) << name;
            } else {
                EXPECT_NO_THROW(loop.runToCompletion(composing->value())) << name;
            }
            // After the third stopper there is no model left to ask.
            if (!model) continue;
            ASSERT_TRUE(loop.runUntil([&] { return !model->isComposingPreview(); })) << name;
            // Only what is open now shows.
            if (model->bundle()) {
                ASSERT_TRUE(model->reportPreview()) << name;
                EXPECT_EQ(model->reportPreview()->title, "Latest") << name;
            } else {
                EXPECT_FALSE(model->reportPreview()) << name;
                EXPECT_EQ(model->previewStatusText(), "Open a meeting to see its report.") << name;
            }
        }
    }
}

TEST_F(WorkspaceModelTest, ReplacingTheMeetingIsRefusedWhileItWouldLoseWork) {
    openStored();
    processor->released = false;
    ASSERT_TRUE(model->startProcessing());
    loop.runUntilIdle();
    // Neither opening nor closing is allowed during a run. Both refuse without touching the
    // meeting and leave a message for the user.
    EXPECT_FALSE(model->openBundle(stored));
    EXPECT_FALSE(model->closeBundle());
    EXPECT_TRUE(model->presentedError()->starts_with("Processing is under way."));
    model->cancelProcessing();
    // Waits until the cancelled run has really ended; the request alone does not lift the refusal.
    ASSERT_TRUE(loop.runUntil([&] { return !model->requiresTerminationHandling(); }));

    // Even an equal bundle marks the meeting as changed, which is enough for the next opening to
    // be refused.
    model->updateBundle(*model->bundle());
    EXPECT_FALSE(model->openBundle(stored));
    EXPECT_TRUE(model->presentedError()->starts_with("This meeting has unsaved changes."));
    // Closing goes through with unsaved changes, while opening another meeting over them was
    // refused just before.
    EXPECT_TRUE(model->closeBundle());
    EXPECT_FALSE(model->bundle());
    // Here the opening does start, so there is a task. The failure comes from the store later and
    // is shown as a message, not thrown.
    finish(model->openBundle("/meetings/missing.zmeeting"));
    EXPECT_EQ(model->presentedError(), "The meeting could not be opened. No such meeting.");
}

TEST_F(WorkspaceModelTest, TopicSelectionFollowsTheBundle) {
    openStored();
    EXPECT_EQ(model->selectedTopicID(), TopicID("topic-1"));
    // An unknown topic is ignored and the selection stays, whereas an empty choice, as below,
    // clears it.
    model->selectTopic(TopicID("no-such-topic"));
    EXPECT_EQ(model->selectedTopicID(), TopicID("topic-1"));
    model->selectTopic(std::nullopt);
    EXPECT_EQ(model->selectedTopicID(), std::nullopt);
    model->selectTopic(TopicID("topic-1"));
    MeetingBundle edited = *model->bundle();
    // The selected topic is removed and another added in a single update. The selection must not
    // point at a topic that is gone, so it moves to the one that remains.
    edited.topics.push_back(fx::topic("topic-2"));
    edited.topics.erase(edited.topics.begin());
    model->updateBundle(edited);
    EXPECT_EQ(model->selectedTopicID(), TopicID("topic-2"));
}

TEST_F(WorkspaceModelTest, ReleasingTheModelCancelsItsRunAndItsLateWorkTouchesNothing) {
    openStored();
    processor->released = false;
    const auto task = model->startProcessing();
    ASSERT_TRUE(task);
    loop.runUntilIdle();
    // Releases the model while the processor is still waiting and has not been released.
    // Cancellation is what ends that wait, so the task can finish without a model.
    model.reset();
    loop.runToCompletion(task->finished());
    EXPECT_TRUE(task->isCancelled());
    // The cancelled run has no result, and no write may happen on behalf of a model that is gone.
    EXPECT_TRUE(store->writes.empty());
}

}  // namespace
}  // namespace meeting_report_workspace_model_tests

}  // namespace zentavo::meeting
