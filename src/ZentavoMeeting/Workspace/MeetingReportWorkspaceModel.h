#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "Foundation/Concurrency/AsyncStream.h"
#include "Foundation/Concurrency/Task.h"
#include "Foundation/Time/Date.h"
#include "ZentavoMeeting/Contracts/MeetingBundle.h"
#include "ZentavoMeeting/Contracts/MeetingBundleValidator.h"
#include "ZentavoMeeting/Report/MeetingReportDocument.h"
#include "ZentavoMeeting/Workspace/MeetingBundleDocumentStoring.h"
#include "ZentavoMeeting/Workspace/MeetingDraftProcessing.h"
#include "ZentavoMeeting/Workspace/MeetingPDFWriting.h"
#include "ZentavoMeeting/Workspace/MeetingRecordingDraftImporting.h"
#include "ZentavoMeeting/Workspace/MeetingRecordingPanelSelecting.h"
#include "ZentavoMeeting/Workspace/MeetingWorkspacePanelSelecting.h"
#include "ZentavoMeeting/Workspace/MeetingWorkspaceStates.h"

namespace zentavo::meeting {

// The published fields of the meeting report workspace, named for observers.
enum class MeetingReportWorkspaceField {
    bundle,
    bundleURL,
    selectedTopicID,
    isDirty,
    saveState,
    processingState,
    processingActivityEvents,
    currentProcessingActivity,
    processingFailureDiagnosticCode,
    isFinalizingProcessingResult,
    exportState,
    reportPreview,
    isImportingRecording,
    previewStatusText,
    presentedError,
};

// The state of the meeting report workspace: the open bundle and its selected topic, saving
// (also automatic, after a quiet delay), the background AI processing of the meeting with its
// activity log, the report preview and PDF export, and importing a recording as a new draft.
// Lives on the main actor: call it there; its operations run as tasks on the executor given
// at construction. Observers are told before a published field changes. Every collaborator
// comes through its interface. Releasing the model cancels its tasks; work that resumes
// afterwards touches nothing.
//
// A processing run works on a snapshot of the bundle; edits made meanwhile are kept, and the
// run's transcript, candidates and analysis are merged into them (its topics too, unless the
// topics were edited). Its result is saved at once ("finalized"); quitting waits for that.
//
// The report preview is composed off the main actor, on a blocking thread, each time the bundle
// changes: a bundle read from a file may be as large as its bounds allow, and its validation
// must neither hold up the window nor outlive the reason for it. A newer change, closing the
// meeting and releasing the model stop a composition under way (the stop reaches the
// validation's walks). Each bundle is validated once: the export composes from the preview's
// proof of validation while the bundle is the same.
class MeetingReportWorkspaceModel {
public:
    using Clock = std::function<Date()>;
    using Observer = std::function<void(MeetingReportWorkspaceField)>;

    // How long quitting waits for a cancelled processing run to end before abandoning it.
    static constexpr std::chrono::milliseconds defaultTerminationTimeout{5'000};

    MeetingReportWorkspaceModel(std::shared_ptr<MeetingBundleDocumentStoring> documentStore,
                                std::shared_ptr<MeetingWorkspacePanelSelecting> panelSelector,
                                std::shared_ptr<MeetingPDFWriting> PDFWriter, std::shared_ptr<MeetingDraftProcessing> processor,
                                std::shared_ptr<MeetingRecordingPanelSelecting> recordingPanelSelector,
                                std::shared_ptr<MeetingRecordingDraftImporting> recordingImporter, bool autosaveEnabled,
                                std::chrono::milliseconds autosaveDelay, Clock now, asio::any_io_executor mainExecutor,
                                std::chrono::milliseconds terminationTimeout = defaultTerminationTimeout);
    ~MeetingReportWorkspaceModel();
    MeetingReportWorkspaceModel(const MeetingReportWorkspaceModel&) = delete;
    MeetingReportWorkspaceModel& operator=(const MeetingReportWorkspaceModel&) = delete;

    // Published fields. The bundle is replaced whole at every change: what bundle() gives lasts
    // until the next one.
    [[nodiscard]] const std::optional<MeetingBundle>& bundle() const { return *bundle_; }
    [[nodiscard]] const std::optional<std::filesystem::path>& bundleURL() const { return bundleURL_; }
    [[nodiscard]] const std::optional<TopicID>& selectedTopicID() const { return selectedTopicID_; }
    [[nodiscard]] bool isDirty() const { return isDirty_; }
    [[nodiscard]] const MeetingWorkspaceSaveState& saveState() const { return saveState_; }
    [[nodiscard]] const MeetingWorkspaceProcessingState& processingState() const { return processingState_; }
    [[nodiscard]] const std::vector<MeetingProcessingActivityEvent>& processingActivityEvents() const {
        return processingActivityEvents_;
    }
    [[nodiscard]] const std::optional<MeetingProcessingActivityEvent>& currentProcessingActivity() const {
        return currentProcessingActivity_;
    }
    [[nodiscard]] const std::optional<std::string>& processingFailureDiagnosticCode() const {
        return processingFailureDiagnosticCode_;
    }
    [[nodiscard]] bool isFinalizingProcessingResult() const { return isFinalizingProcessingResult_; }
    [[nodiscard]] const MeetingWorkspaceExportState& exportState() const { return exportState_; }
    [[nodiscard]] const std::optional<MeetingReportDocument>& reportPreview() const { return reportPreview_; }
    [[nodiscard]] bool isImportingRecording() const { return isImportingRecording_; }
    [[nodiscard]] const std::string& previewStatusText() const { return previewStatusText_; }
    [[nodiscard]] const std::optional<std::string>& presentedError() const { return presentedError_; }

    // The folder the open bundle's relative asset paths resolve against.
    [[nodiscard]] const std::optional<std::filesystem::path>& bundleAssetRootURL() const { return bundleAssetRootURL_; }
    [[nodiscard]] std::uint64_t revision() const { return revision_; }

    std::size_t addObserver(Observer observer);
    void removeObserver(std::size_t id);

    // Opening and importing replace the open bundle, so they are refused (with an error shown)
    // while processing runs or unsaved changes would be lost; closeBundle() discards them.
    // Each returns its task, or nothing when nothing was started.
    std::optional<Task<void>> openBundle(std::filesystem::path bundleURL);
    std::optional<Task<void>> chooseAndOpenBundle();
    std::optional<Task<void>> importRecording();
    // Refused while processing runs.
    bool closeBundle();

    // A topic of the open bundle, or nothing; another identifier is ignored.
    void selectTopic(std::optional<TopicID> topicID);
    // Replaces the open bundle with an edited one: counts a change, marks it unsaved and
    // schedules the automatic save.
    void updateBundle(MeetingBundle edited);

    // Saves to where the bundle is stored, asking for a place first when it has none.
    std::optional<Task<void>> save();

    // Composes the report of the open bundle for the preview, stopping a composition under way;
    // meanwhile there is no preview and previewStatusText says the report is being composed. A
    // bundle not ready for a report leaves no preview and says why in previewStatusText. Returns
    // the composition's task (it ends with CancellationError when stopped), nothing without a
    // bundle. Opening and importing a meeting end once its preview is composed.
    std::optional<Task<void>> refreshPreview();
    [[nodiscard]] bool isComposingPreview() const { return previewTask_.has_value(); }
    // Composes the report, asks where to put it and has it written as PDF. While the preview is
    // still being composed, the export waits for it (its task is returned at once, the state is
    // exporting) and then goes on as it would have.
    std::optional<Task<void>> exportPDF();

    // Starts processing the open, stored bundle; nothing when it cannot start (the reason is
    // in processingState or presentedError).
    std::optional<Task<void>> startProcessing();

    // True while processing runs or is being cancelled, and while a result is being finalized.
    [[nodiscard]] bool requiresTerminationHandling() const;
    // True while processing runs or is being cancelled, unless a result is being finalized.
    [[nodiscard]] bool canCancelProcessing() const;
    // Marks the run cancelling and asks its tasks to cancel; does not wait.
    void cancelProcessing();
    // Whether the application may quit now: cancels a running processing and waits for it to
    // end, but never longer than the termination timeout; a run that has not ended by then is
    // abandoned (marked cancelled, its late result ignored). A result being finalized is never
    // abandoned: then the answer is false.
    asio::awaitable<bool> stopForTermination();

    void dismissError();

private:
    struct BackgroundProcessingJob {
        MeetingBundle sourceBundle;
        std::filesystem::path sourceURL;
        std::filesystem::path sourceAssetRootURL;
        std::uint64_t sourceRevision = 0;
    };

    // The open bundle, shared so that a composition on another thread reads it without a copy;
    // a change replaces it whole, never in place.
    using SharedBundle = std::shared_ptr<const std::optional<MeetingBundle>>;

    // What composing the open bundle's report found: the proof of its validation, or why it is
    // not valid. Dropped whenever the bundle changes.
    struct ReportCheck {
        std::optional<ValidatedMeetingBundle> validated;
        std::string failure;
    };

    template <typename T>
    void publish(MeetingReportWorkspaceField field, T& stored, T value);
    void setBundle(std::optional<MeetingBundle> bundle);
    void setProcessingState(MeetingWorkspaceProcessingState state);
    void setSaveState(MeetingWorkspaceSaveState state);
    void setExportState(MeetingWorkspaceExportState state);
    void present(std::string message);
    void appendActivity(MeetingProcessingStage stage, MeetingProcessingActivityStatus status, std::string detail,
                        std::optional<MeetingProcessingProgressActivity> activity = std::nullopt,
                        std::optional<double> fraction = std::nullopt, std::optional<std::int64_t> completed = std::nullopt,
                        std::optional<std::int64_t> total = std::nullopt);
    void appendProgress(const MeetingProcessingProgress& progress);
    bool refuseReplacingBundle();
    Task<void> startOperation(std::function<asio::awaitable<void>()> body);
    void replaceBundle(MeetingBundle bundle, std::optional<std::filesystem::path> url, std::optional<std::filesystem::path> assetRoot,
                       bool dirty);
    void scheduleAutosave();
    [[nodiscard]] bool processingIsActive() const;
    void abandonProcessing();

    asio::awaitable<bool> saveTo(std::filesystem::path url);
    asio::awaitable<void> runProcessing(std::weak_ptr<int> alive, std::optional<Task<void>> consumer, std::uint64_t attempt,
                                        BackgroundProcessingJob job, AsyncStream<MeetingProcessingProgress>::Continuation progress);
    asio::awaitable<MeetingBundle> callProcessor(const BackgroundProcessingJob& job,
                                                 AsyncStream<MeetingProcessingProgress>::Continuation progress);
    asio::awaitable<void> finalize(std::uint64_t attempt, const BackgroundProcessingJob& job, MeetingBundle result);
    asio::awaitable<bool> endsWithin(const Task<void>& task, std::chrono::milliseconds timeout);
    asio::awaitable<bool> awaitReportCheck();
    std::optional<Task<void>> exportChecked();

    // Published.
    SharedBundle bundle_ = std::make_shared<const std::optional<MeetingBundle>>();
    std::optional<std::filesystem::path> bundleURL_;
    std::optional<TopicID> selectedTopicID_;
    bool isDirty_ = false;
    MeetingWorkspaceSaveState saveState_ = workspace_save_state::Idle{};
    MeetingWorkspaceProcessingState processingState_ = workspace_processing_state::Idle{};
    std::vector<MeetingProcessingActivityEvent> processingActivityEvents_;
    std::optional<MeetingProcessingActivityEvent> currentProcessingActivity_;
    std::optional<std::string> processingFailureDiagnosticCode_;
    bool isFinalizingProcessingResult_ = false;
    MeetingWorkspaceExportState exportState_ = workspace_export_state::Idle{};
    std::optional<MeetingReportDocument> reportPreview_;
    bool isImportingRecording_ = false;
    std::string previewStatusText_;
    std::optional<std::string> presentedError_;

    // Collaborators.
    std::shared_ptr<MeetingBundleDocumentStoring> documentStore_;
    std::shared_ptr<MeetingWorkspacePanelSelecting> panelSelector_;
    std::shared_ptr<MeetingPDFWriting> PDFWriter_;
    std::shared_ptr<MeetingDraftProcessing> processor_;
    std::shared_ptr<MeetingRecordingPanelSelecting> recordingPanelSelector_;
    std::shared_ptr<MeetingRecordingDraftImporting> recordingImporter_;
    Clock now_;
    std::chrono::milliseconds autosaveDelay_;
    bool autosaveEnabled_;
    asio::any_io_executor mainExecutor_;
    std::chrono::milliseconds terminationTimeout_;

    // Private state.
    std::uint64_t revision_ = 0;
    std::optional<std::filesystem::path> bundleAssetRootURL_;
    std::optional<Task<void>> autosaveTask_;
    std::optional<Task<void>> processingTask_;
    std::optional<Task<void>> processingActivityConsumerTask_;
    std::uint64_t processingAttempt_ = 0;
    std::uint64_t processingActivitySequence_ = 0;
    std::optional<BackgroundProcessingJob> backgroundProcessingJob_;
    bool backgroundProcessingSourceChanged_ = false;
    std::optional<BackgroundProcessingJob> finalizingProcessingJob_;
    std::optional<ReportCheck> reportCheck_;  // of the open bundle as it is now
    std::optional<Task<void>> previewTask_;
    std::uint64_t previewGeneration_ = 0;  // counts compositions begun; only the latest publishes
    std::vector<Task<void>> operations_;  // opening, importing, saving and exporting under way
    std::vector<std::pair<std::size_t, Observer>> observers_;
    std::size_t nextObserverID_ = 1;
    // Tasks hold a weak reference, so work resuming after the model is gone touches nothing.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace zentavo::meeting
