/*
 * Keeps one open meeting and drives its opening, editing, saving, report preview, PDF export and
 * processing. Model state changes on the main executor, while report composition runs on a
 * blocking thread and progress steps arrive through a stream. Work that suspends holds a weak
 * reference to alive_ and tests it before touching the model again. Three counters tell stale work
 * from current work: revision_ for edits during a save, previewGeneration_ for superseded
 * compositions and processingAttempt_ for abandoned runs. An edit passes through updateBundle,
 * which refreshes the preview and schedules an autosave; a finished run takes the same path and is
 * then saved at once.
 */
#include "ZentavoMeeting/Workspace/MeetingReportWorkspaceModel.h"

#include <algorithm>
#include <exception>

#include "Foundation/Concurrency/Blocking.h"
#include "Foundation/Concurrency/Cancellation.h"
#include "Foundation/Concurrency/Completion.h"
#include "Foundation/Error.h"
#include "ZentavoMeeting/Processing/MeetingProcessingFailure.h"
#include "ZentavoMeeting/Report/MeetingReportComposer.h"

namespace zentavo::meeting {

namespace {

namespace processing = workspace_processing_state;
namespace saving = workspace_save_state;
namespace exporting = workspace_export_state;
using Field = MeetingReportWorkspaceField;
using Status = MeetingProcessingActivityStatus;

constexpr const char* busyProcessingMessage =
    "Processing is under way. Wait for it to finish or cancel it before opening another meeting.";
constexpr const char* unsavedChangesMessage = "This meeting has unsaved changes. Save or close it before opening another meeting.";
constexpr const char* noMeetingMessage = "Open a meeting first.";
constexpr const char* unsavedMeetingMessage = "Save the meeting before processing it.";
constexpr const char* noAssetFolderMessage = "The meeting's files could not be found. Save the meeting and try again.";
constexpr const char* noBundlePreviewMessage = "Open a meeting to see its report.";
constexpr const char* composingMessage = "Composing the report.";

// Rethrows the stored exception to find its type. Error comes first so that its message(), which
// is meant for display, is preferred to what().
std::string messageOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Error& error) {
        return error.message();
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "An unknown error occurred.";
    }
}

// Supplies the log text for a progress step that brings no message of its own.
std::string stageText(MeetingProcessingStage stage) {
    switch (stage) {
        case MeetingProcessingStage::queued: return "Waiting to start.";
        case MeetingProcessingStage::preparingMedia: return "Preparing the recording.";
        case MeetingProcessingStage::uploading: return "Uploading audio.";
        case MeetingProcessingStage::transcribing: return "Transcribing.";
        case MeetingProcessingStage::diarizing: return "Telling speakers apart.";
        case MeetingProcessingStage::analyzingTopics: return "Finding topics, decisions and action items.";
        case MeetingProcessingStage::rankingVisuals: return "Choosing visuals.";
        case MeetingProcessingStage::composingReport: return "Composing the report.";
        case MeetingProcessingStage::exporting: return "Exporting.";
        case MeetingProcessingStage::completed: return "Finished.";
    }
    return {};
}

bool hasTopic(const MeetingBundle& bundle, const TopicID& id) {
    return std::any_of(bundle.topics.begin(), bundle.topics.end(), [&](const MeetingTopic& topic) { return topic.id == id; });
}

// The processing outputs of `result` put into the bundle as it is now: edits made during the
// run are kept; the run's topics replace the current ones only when those were not edited.
MeetingBundle merged(const MeetingBundle& current, const MeetingBundle& source, MeetingBundle result) {
    // Starting from the current bundle keeps the fields the run does not produce, such as an
    // edited title.
    MeetingBundle bundle = current;
    bundle.transcript = std::move(result.transcript);
    bundle.visualCandidates = std::move(result.visualCandidates);
    bundle.analysisDraft = std::move(result.analysisDraft);
    // Topics and visual selections are replaced together or not at all. If the user renamed one
    // topic during the run, the new transcript, candidates and draft are taken, but the current
    // topics and selections both stay.
    if (current.topics == source.topics && current.visualSelections == source.visualSelections) {
        bundle.topics = std::move(result.topics);
        bundle.visualSelections = std::move(result.visualSelections);
    }
    return bundle;
}

}  // namespace

MeetingReportWorkspaceModel::MeetingReportWorkspaceModel(
    std::shared_ptr<MeetingBundleDocumentStoring> documentStore, std::shared_ptr<MeetingWorkspacePanelSelecting> panelSelector,
    std::shared_ptr<MeetingPDFWriting> PDFWriter, std::shared_ptr<MeetingDraftProcessing> processor,
    std::shared_ptr<MeetingRecordingPanelSelecting> recordingPanelSelector,
    std::shared_ptr<MeetingRecordingDraftImporting> recordingImporter, bool autosaveEnabled, std::chrono::milliseconds autosaveDelay,
    Clock now, asio::any_io_executor mainExecutor, std::chrono::milliseconds terminationTimeout)
    : previewStatusText_(noBundlePreviewMessage),
      documentStore_(std::move(documentStore)),
      panelSelector_(std::move(panelSelector)),
      PDFWriter_(std::move(PDFWriter)),
      processor_(std::move(processor)),
      recordingPanelSelector_(std::move(recordingPanelSelector)),
      recordingImporter_(std::move(recordingImporter)),
      now_(std::move(now)),
      autosaveDelay_(autosaveDelay),
      autosaveEnabled_(autosaveEnabled),
      mainExecutor_(std::move(mainExecutor)),
      terminationTimeout_(terminationTimeout) {}

MeetingReportWorkspaceModel::~MeetingReportWorkspaceModel() {
    // Cancelling does not wait for the tasks. One that resumes later finds alive_ expired and
    // returns without using the model.
    if (autosaveTask_) autosaveTask_->cancel();
    if (previewTask_) previewTask_->cancel();
    if (processingTask_) processingTask_->cancel();
    if (processingActivityConsumerTask_) processingActivityConsumerTask_->cancel();
    for (const auto& task : operations_) task.cancel();
}

template <typename T>
void MeetingReportWorkspaceModel::publish(Field field, T& stored, T value) {
    // Observers may call back into the model, so they work on a copy of the list.
    const auto observers = observers_;
    // The old value is still stored while observers run, so one that reads the field here sees
    // what it was before the change.
    for (const auto& [id, observer] : observers) observer(field);
    stored = std::move(value);
}

void MeetingReportWorkspaceModel::setBundle(std::optional<MeetingBundle> bundle) {
    // Each call makes a new shared object, even for equal content. Comparing the pointers
    // therefore tells whether the bundle was replaced, and a composition on another thread can go
    // on reading the old object.
    publish(Field::bundle, bundle_, std::make_shared<const std::optional<MeetingBundle>>(std::move(bundle)));
    // What was found of the bundle before proves nothing of this one, and must not keep it alive.
    reportCheck_.reset();
}

void MeetingReportWorkspaceModel::setProcessingState(MeetingWorkspaceProcessingState state) {
    publish(Field::processingState, processingState_, std::move(state));
}

void MeetingReportWorkspaceModel::setSaveState(MeetingWorkspaceSaveState state) { publish(Field::saveState, saveState_, std::move(state)); }

void MeetingReportWorkspaceModel::setExportState(MeetingWorkspaceExportState state) {
    publish(Field::exportState, exportState_, std::move(state));
}

void MeetingReportWorkspaceModel::present(std::string message) {
    publish(Field::presentedError, presentedError_, std::optional<std::string>(std::move(message)));
}

void MeetingReportWorkspaceModel::dismissError() { publish(Field::presentedError, presentedError_, std::optional<std::string>()); }

std::size_t MeetingReportWorkspaceModel::addObserver(Observer observer) {
    const std::size_t id = nextObserverID_++;
    observers_.emplace_back(id, std::move(observer));
    return id;
}

void MeetingReportWorkspaceModel::removeObserver(std::size_t id) {
    std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
}

Task<void> MeetingReportWorkspaceModel::startOperation(std::function<asio::awaitable<void>()> body) {
    // Finished tasks are dropped here so the list does not grow with use. The rest are kept so the
    // destructor can cancel them.
    std::erase_if(operations_, [](const Task<void>& task) { return task.isFinished(); });
    Task<void> task = Task<void>::spawn(std::move(body), mainExecutor_);
    operations_.push_back(task);
    return task;
}

// Opening, importing and closing

bool MeetingReportWorkspaceModel::processingIsActive() const {
    // Finalizing counts as active too: the result is being merged and saved, and the bundle must
    // not be swapped underneath it.
    return std::holds_alternative<processing::Running>(processingState_) ||
           std::holds_alternative<processing::Cancelling>(processingState_) || isFinalizingProcessingResult_;
}

// Besides answering, this presents the reason to the user. Operations that suspend call it twice,
// before they start and again before they replace the bundle, because processing or an edit may
// have begun in between.
bool MeetingReportWorkspaceModel::refuseReplacingBundle() {
    if (processingIsActive()) {
        present(busyProcessingMessage);
        return true;
    }
    // An open bundle without unsaved changes may be replaced without asking.
    if (bundle() && isDirty_) {
        present(unsavedChangesMessage);
        return true;
    }
    return false;
}

// Callers must have passed refuseReplacingBundle first, since unsaved changes are overwritten here
// without a further check. State belonging to the previous meeting, such as its activity log and
// failure code, is reset along with the bundle.
void MeetingReportWorkspaceModel::replaceBundle(MeetingBundle bundle, std::optional<std::filesystem::path> url,
                                                std::optional<std::filesystem::path> assetRoot, bool dirty) {
    if (autosaveTask_) autosaveTask_->cancel();
    // The first topic is picked before the bundle is moved away below.
    std::optional<TopicID> selected;
    if (!bundle.topics.empty()) selected = bundle.topics.front().id;
    // A write that began under the old number can then no longer mark the present bundle as saved.
    ++revision_;
    bundleAssetRootURL_ = std::move(assetRoot);
    setBundle(std::move(bundle));
    publish(Field::bundleURL, bundleURL_, std::move(url));
    publish(Field::selectedTopicID, selectedTopicID_, std::move(selected));
    publish(Field::isDirty, isDirty_, dirty);
    setSaveState(saving::Idle{});
    setExportState(exporting::Idle{});
    setProcessingState(processing::Idle{});
    publish(Field::processingActivityEvents, processingActivityEvents_, std::vector<MeetingProcessingActivityEvent>());
    publish(Field::currentProcessingActivity, currentProcessingActivity_, std::optional<MeetingProcessingActivityEvent>());
    publish(Field::processingFailureDiagnosticCode, processingFailureDiagnosticCode_, std::optional<std::string>());
    refreshPreview();
}

std::optional<Task<void>> MeetingReportWorkspaceModel::openBundle(std::filesystem::path bundleURL) {
    if (refuseReplacingBundle()) return std::nullopt;
    auto body = [this, alive = std::weak_ptr<int>(alive_), store = documentStore_, url = std::move(bundleURL)]() -> asio::awaitable<void> {
        // The failure is kept and handled after the catch block, because the model must first be
        // known to be alive.
        std::exception_ptr failure;
        std::optional<MeetingBundle> read;
        try {
            auto reading = store->readBundle(url);
            read = co_await std::move(reading);
        } catch (...) {
            failure = std::current_exception();
        }
        if (alive.expired()) co_return;
        if (failure) {
            present("The meeting could not be opened. " + messageOf(failure));
            co_return;
        }
        // The read may have taken long enough for the user to edit or start processing. The bundle
        // just read is then dropped and the open one stays.
        if (refuseReplacingBundle()) co_return;
        // A stored bundle is its own asset folder, so the same path is passed twice.
        replaceBundle(std::move(*read), url, url, false);
        if (previewTask_) {
            // A copy is awaited because the composition clears previewTask_ when it ends. Waiting
            // makes the returned task cover the preview as well as the reading.
            const Task<void> composing = *previewTask_;
            co_await composing.finished();
        }
    };
    return startOperation(std::move(body));
}

std::optional<Task<void>> MeetingReportWorkspaceModel::chooseAndOpenBundle() {
    // Asked before the panel opens, so the user does not pick a file in vain. openBundle asks
    // again afterwards.
    if (refuseReplacingBundle()) return std::nullopt;
    auto chosen = panelSelector_->chooseBundleToOpen();
    if (!chosen) return std::nullopt;
    return openBundle(std::move(*chosen));
}

std::optional<Task<void>> MeetingReportWorkspaceModel::importRecording() {
    // A second import is ignored without a message while one is running.
    if (isImportingRecording_ || refuseReplacingBundle()) return std::nullopt;
    auto chosen = recordingPanelSelector_->chooseRecordingToImport();
    if (!chosen) return std::nullopt;
    // Set after the panel has answered, so dismissing it leaves the flag alone.
    publish(Field::isImportingRecording, isImportingRecording_, true);
    auto body = [this, alive = std::weak_ptr<int>(alive_), importer = recordingImporter_,
                 url = std::move(*chosen)]() -> asio::awaitable<void> {
        std::exception_ptr failure;
        std::optional<MeetingRecordingDraft> draft;
        try {
            auto importing = importer->importRecording(url);
            draft = co_await std::move(importing);
        } catch (...) {
            failure = std::current_exception();
        }
        if (alive.expired()) co_return;
        // Cleared ahead of the failure and refusal exits below, so another import is possible
        // whichever way this one ends.
        publish(Field::isImportingRecording, isImportingRecording_, false);
        if (failure) {
            present("The recording could not be imported. " + messageOf(failure));
            co_return;
        }
        if (refuseReplacingBundle()) co_return;
        // A new draft is stored nowhere yet: it is unsaved until the user picks a place.
        replaceBundle(std::move(draft->bundle), std::nullopt, std::move(draft->assetRootURL), true);
        if (previewTask_) {
            const Task<void> composing = *previewTask_;
            co_await composing.finished();
        }
    };
    return startOperation(std::move(body));
}

// Active processing prevents closing, but unsaved changes do not: they are discarded, so a caller
// that wants to keep them must save first.
bool MeetingReportWorkspaceModel::closeBundle() {
    if (processingIsActive()) {
        present(busyProcessingMessage);
        return false;
    }
    if (autosaveTask_) autosaveTask_->cancel();
    ++revision_;
    bundleAssetRootURL_.reset();
    setBundle(std::nullopt);
    publish(Field::bundleURL, bundleURL_, std::optional<std::filesystem::path>());
    publish(Field::selectedTopicID, selectedTopicID_, std::optional<TopicID>());
    publish(Field::isDirty, isDirty_, false);
    setSaveState(saving::Idle{});
    setExportState(exporting::Idle{});
    // With no bundle left, this clears the report and moves the generation on, so a composition
    // still running cannot publish its result.
    refreshPreview();
    return true;
}

// Editing

void MeetingReportWorkspaceModel::selectTopic(std::optional<TopicID> topicID) {
    // An ID that the open bundle does not contain is ignored. Passing nothing clears the
    // selection.
    if (topicID && (!bundle() || !hasTopic(*bundle(), *topicID))) return;
    publish(Field::selectedTopicID, selectedTopicID_, std::move(topicID));
}

void MeetingReportWorkspaceModel::updateBundle(MeetingBundle edited) {
    if (!bundle()) return;
    ++revision_;
    // The flag is raised only while a run's job is held. finalize drops the job before it calls
    // this method, so putting in the run's own result does not count as a user edit.
    if (backgroundProcessingJob_) backgroundProcessingSourceChanged_ = true;
    setBundle(std::move(edited));
    // The selection survives as long as its topic does. With topics A, B and C and B selected, an
    // edit that removes B selects A; an edit that removes all of them selects nothing.
    if (selectedTopicID_ && !hasTopic(*bundle(), *selectedTopicID_)) {
        std::optional<TopicID> selected;
        if (!bundle()->topics.empty()) selected = bundle()->topics.front().id;
        publish(Field::selectedTopicID, selectedTopicID_, std::move(selected));
    }
    publish(Field::isDirty, isDirty_, true);
    refreshPreview();
    scheduleAutosave();
}

// Saving

void MeetingReportWorkspaceModel::scheduleAutosave() {
    // A bundle without a location waits for an explicit save, because an autosave must not open a
    // panel.
    if (!autosaveEnabled_ || !bundleURL_) return;
    // Restarting the delay joins quick edits into one write. With a delay of 2000 ms, edits at 0
    // and 1500 ms lead to a single save at 3500 ms.
    if (autosaveTask_) autosaveTask_->cancel();
    auto body = [this, alive = std::weak_ptr<int>(alive_), delay = autosaveDelay_]() -> asio::awaitable<void> {
        try {
            co_await sleep(delay);
        } catch (const CancellationError&) {
            co_return;  // a later change scheduled another save
        }
        // The weak reference is tested first because the other conditions read the model. They are
        // tested after the delay since a manual save or a close may have come in meanwhile.
        if (alive.expired() || !isDirty_ || !bundleURL_ || std::holds_alternative<saving::Saving>(saveState_)) co_return;
        auto saving = saveTo(*bundleURL_);
        (void)co_await std::move(saving);
    };
    autosaveTask_ = Task<void>::spawn(std::move(body), mainExecutor_);
}

// The shared write path of manual saves, autosaves and finished runs. Returns true once the
// document is written, even if newer edits are still unsaved.
asio::awaitable<bool> MeetingReportWorkspaceModel::saveTo(std::filesystem::path url) {
    if (!bundle()) co_return false;
    const std::weak_ptr<int> alive = alive_;
    // The write works on a copy, so edits made while it runs cannot change what is stored. The new
    // modification time goes into the copy first and reaches the open bundle after success.
    MeetingBundle snapshot = *bundle();
    snapshot.modifiedAt = now_();
    // Compared again after the write. If it was 7 here and an edit made it 8, the file holds the
    // older content and the bundle stays dirty.
    const std::uint64_t revisionAtStart = revision_;
    const auto store = documentStore_;
    setSaveState(saving::Saving{});
    std::exception_ptr failure;
    try {
        auto writing = store->writeBundle(snapshot, url);
        co_await std::move(writing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired()) co_return false;
    if (failure) {
        // The dirty flag and the location are left as they were, so the user can simply save
        // again.
        setSaveState(saving::Failed{"The meeting could not be saved. " + messageOf(failure)});
        co_return false;
    }
    // A newly chosen location is adopted only after the write succeeded.
    if (bundleURL_ != url) publish(Field::bundleURL, bundleURL_, std::optional<std::filesystem::path>(url));
    // An asset folder already known is kept: an imported draft goes on reading its recording from
    // the original folder after its first save.
    if (!bundleAssetRootURL_) bundleAssetRootURL_ = url;
    // Changes made while the write ran are still unsaved.
    if (revision_ == revisionAtStart && bundle()) {
        // The open bundle takes over the stored modification time so that it matches the file.
        // This replaces the bundle object and so drops reportCheck_, which awaitReportCheck
        // rebuilds when an export needs it.
        MeetingBundle saved = *bundle();
        saved.modifiedAt = snapshot.modifiedAt;
        setBundle(std::move(saved));
        publish(Field::isDirty, isDirty_, false);
    }
    setSaveState(saving::Saved{snapshot.modifiedAt});
    co_return true;
}

std::optional<Task<void>> MeetingReportWorkspaceModel::save() {
    if (!bundle()) {
        present(noMeetingMessage);
        return std::nullopt;
    }
    // A save already running is neither repeated nor queued.
    if (std::holds_alternative<saving::Saving>(saveState_)) return std::nullopt;
    std::optional<std::filesystem::path> url = bundleURL_;
    // The panel appears only for a bundle that has no location yet; dismissing it ends the save
    // with nothing changed.
    if (!url) url = panelSelector_->chooseBundleSaveLocation(bundle()->title);
    if (!url) return std::nullopt;
    // The pending autosave would write the same content again.
    if (autosaveTask_) autosaveTask_->cancel();
    auto body = [this, alive = std::weak_ptr<int>(alive_), target = std::move(*url)]() -> asio::awaitable<void> {
        if (alive.expired()) co_return;
        auto saving = saveTo(target);
        (void)co_await std::move(saving);
    };
    return startOperation(std::move(body));
}

// Preview and export

namespace {

// A composition of the preview, as the blocking thread hands it back.
struct PreviewComposition {
    // Present without a document when the bundle is valid but the report could not be composed;
    // failure then holds the reason.
    std::optional<ValidatedMeetingBundle> validated;
    std::optional<MeetingReportDocument> document;
    std::string failure;
};

}  // namespace

std::optional<Task<void>> MeetingReportWorkspaceModel::refreshPreview() {
    // Marks this composition as the latest. If number 4 is still running when an edit starts
    // number 5, the result of 4 is dropped on arrival even if its cancellation came too late.
    const std::uint64_t generation = ++previewGeneration_;
    // A composition under way is of a bundle that is no longer the one to show.
    if (previewTask_) previewTask_->cancel();
    previewTask_.reset();
    // The old report is withdrawn at once, so it is not shown beside a bundle it no longer
    // describes.
    publish(Field::reportPreview, reportPreview_, std::optional<MeetingReportDocument>());
    if (!bundle()) {
        publish(Field::previewStatusText, previewStatusText_, std::string(noBundlePreviewMessage));
        return std::nullopt;
    }
    publish(Field::previewStatusText, previewStatusText_, std::string(composingMessage));
    auto body = [this, alive = std::weak_ptr<int>(alive_), generation, content = bundle_, reportID = ReportID::random(),
                 generatedAt = now_()]() -> asio::awaitable<void> {
        // Runs off the main executor, so it captures shared read-only content and plain values but
        // not the model.
        auto compose = [content, reportID, generatedAt](std::stop_token stop) {
            PreviewComposition composition;
            try {
                // Aliasing: the proof shares the open bundle's storage, copying nothing.
                composition.validated.emplace(MeetingBundleValidator::validated(std::shared_ptr<const MeetingBundle>(content, &**content), stop));
                // The validated bundle is already stored at this point and is kept if composing
                // throws.
                composition.document.emplace(MeetingReportComposer::compose(*composition.validated, reportID, generatedAt, stop));
            } catch (const CancellationError&) {
                // Cancellation must pass through as itself; the handler below would turn it into a
                // failure text for the user.
                throw;
            } catch (...) {
                composition.failure = messageOf(std::current_exception());
            }
            return composition;
        };
        PreviewComposition composition = co_await runBlocking(std::move(compose));
        if (alive.expired() || generation != previewGeneration_) co_return;
        // An empty previewTask_ tells awaitReportCheck that no composition is running and that it
        // may have to start one.
        previewTask_.reset();
        // A save in the meantime made the bundle another one: its report is the same, its proof is not.
        if (content == bundle_) reportCheck_ = ReportCheck{std::move(composition.validated), composition.failure};
        if (composition.document) {
            publish(Field::reportPreview, reportPreview_, std::move(composition.document));
            publish(Field::previewStatusText, previewStatusText_, std::string("The report is ready."));
        } else {
            publish(Field::previewStatusText, previewStatusText_, std::move(composition.failure));
        }
    };
    previewTask_ = Task<void>::spawn(std::move(body), mainExecutor_);
    return previewTask_;
}

// Waits until there is a check for the bundle as it is now, and returns false if the meeting or
// the model goes away first. It loops because an edit or a save during the wait can replace the
// bundle and void the composition just awaited.
asio::awaitable<bool> MeetingReportWorkspaceModel::awaitReportCheck() {
    const std::weak_ptr<int> alive = alive_;
    while (!reportCheck_) {
        if (!bundle()) co_return false;
        // None under way: the bundle was saved since (a save makes it another one).
        if (!previewTask_) refreshPreview();
        // Holds a task here: a bundle is open, and in that case refreshPreview sets previewTask_.
        const Task<void> composing = *previewTask_;
        co_await composing.finished();
        if (alive.expired()) co_return false;
    }
    co_return true;
}

std::optional<Task<void>> MeetingReportWorkspaceModel::exportPDF() {
    if (!bundle()) {
        present(noMeetingMessage);
        return std::nullopt;
    }
    if (std::holds_alternative<exporting::Exporting>(exportState_)) return std::nullopt;
    // With the check at hand the save panel can open at once, without a waiting step.
    if (reportCheck_) return exportChecked();
    // Exporting until the check is known keeps a second export from starting meanwhile.
    MeetingWorkspaceExportState before = exportState_;
    setExportState(exporting::Exporting{});
    auto body = [this, alive = std::weak_ptr<int>(alive_), before = std::move(before)]() -> asio::awaitable<void> {
        auto checking = awaitReportCheck();
        const bool checked = co_await std::move(checking);
        if (alive.expired()) co_return;
        // The waiting state is taken back before the real export begins. If the user then
        // dismisses the panel, an earlier Completed or Failed is shown again instead of an endless
        // Exporting.
        setExportState(before);
        if (!checked) co_return;
        // Awaited so that the task handed to the caller also covers the writing of the file.
        if (auto writing = exportChecked()) co_await writing->finished();
    };
    return startOperation(std::move(body));
}

// Needs reportCheck_ to be set; both paths in exportPDF make sure of that.
std::optional<Task<void>> MeetingReportWorkspaceModel::exportChecked() {
    if (!reportCheck_->validated) {
        setExportState(exporting::Failed{reportCheck_->failure});
        return std::nullopt;
    }
    std::optional<MeetingReportDocument> document;
    try {
        // The report is composed again with a fresh ID and time, so the exported document is not
        // the preview object. The stored proof of validity is reused, which spares a second
        // validation.
        document = MeetingReportComposer::compose(*reportCheck_->validated, ReportID::random(), now_());
    } catch (const Error& error) {
        setExportState(exporting::Failed{error.message()});
        return std::nullopt;
    }
    if (!bundleAssetRootURL_) {
        setExportState(exporting::Failed{noAssetFolderMessage});
        return std::nullopt;
    }
    // The title supplies the suggested name: a meeting called Weekly is offered as Weekly.pdf.
    auto destination = panelSelector_->chooseReportExportLocation(bundle()->title + ".pdf");
    // Dismissing the panel leaves the export state untouched.
    if (!destination) return std::nullopt;
    setExportState(exporting::Exporting{});
    // The report, asset folder and destination are held by the task itself, so closing or editing
    // the meeting during the write does not affect the file.
    auto body = [this, alive = std::weak_ptr<int>(alive_), writer = PDFWriter_, report = std::move(*document),
                 assetRoot = *bundleAssetRootURL_, url = std::move(*destination)]() -> asio::awaitable<void> {
        std::exception_ptr failure;
        try {
            auto writing = writer->writePDF(report, assetRoot, url);
            co_await std::move(writing);
        } catch (...) {
            failure = std::current_exception();
        }
        if (alive.expired()) co_return;
        if (failure) {
            setExportState(exporting::Failed{"The report could not be exported. " + messageOf(failure)});
        } else {
            setExportState(exporting::Completed{url});
        }
    };
    return startOperation(std::move(body));
}

// Processing

void MeetingReportWorkspaceModel::appendActivity(MeetingProcessingStage stage, Status status, std::string detail,
                                                 std::optional<MeetingProcessingProgressActivity> activity,
                                                 std::optional<double> fraction, std::optional<std::int64_t> completed,
                                                 std::optional<std::int64_t> total) {
    // The sequence number is not reset when a new run empties the log, so entries of different
    // runs keep distinct, rising numbers.
    MeetingProcessingActivityEvent event{++processingActivitySequence_, now_(), stage, status, activity, std::move(detail),
                                         fraction, completed, total};
    // The list is changed in a copy because publish must notify observers before the stored value
    // changes.
    auto events = processingActivityEvents_;
    events.push_back(event);
    publish(Field::processingActivityEvents, processingActivityEvents_, std::move(events));
    publish(Field::currentProcessingActivity, currentProcessingActivity_, std::optional<MeetingProcessingActivityEvent>(std::move(event)));
}

void MeetingReportWorkspaceModel::appendProgress(const MeetingProcessingProgress& progress) {
    // Steps other than a started attempt or a scheduled retry are logged as working.
    Status status = Status::working;
    if (progress.activity == MeetingProcessingProgressActivity::attemptStarted) status = Status::started;
    if (progress.activity == MeetingProcessingProgressActivity::retryScheduled) status = Status::retrying;
    appendActivity(progress.stage, status, progress.message.value_or(stageText(progress.stage)), progress.activity,
                   progress.fractionCompleted.value(), progress.completedUnitCount, progress.totalUnitCount);
}

// Checks run from cheapest to most specific: an active run is ignored silently, a missing or
// unsaved meeting is presented as an error, and an unavailable processor becomes a state of its
// own.
std::optional<Task<void>> MeetingReportWorkspaceModel::startProcessing() {
    if (processingIsActive()) return std::nullopt;
    if (!bundle()) {
        present(noMeetingMessage);
        return std::nullopt;
    }
    if (auto reason = processor_->unavailableReason()) {
        setProcessingState(processing::Unavailable{std::move(*reason)});
        return std::nullopt;
    }
    if (!bundleURL_) {
        present(unsavedMeetingMessage);
        return std::nullopt;
    }
    // The run works on this snapshot, so the user can go on editing. Without a separate asset
    // folder, the bundle's own location serves as one.
    BackgroundProcessingJob job{*bundle(), *bundleURL_, bundleAssetRootURL_.value_or(*bundleURL_), revision_};
    // Later steps of the run compare their number with the counter and stop once it has moved on.
    const std::uint64_t attempt = ++processingAttempt_;
    backgroundProcessingJob_ = job;
    backgroundProcessingSourceChanged_ = false;
    publish(Field::processingActivityEvents, processingActivityEvents_, std::vector<MeetingProcessingActivityEvent>());
    publish(Field::currentProcessingActivity, currentProcessingActivity_, std::optional<MeetingProcessingActivityEvent>());
    publish(Field::processingFailureDiagnosticCode, processingFailureDiagnosticCode_, std::optional<std::string>());
    // Set before the tasks are spawned, so a second start is refused from here on.
    setProcessingState(processing::Running{});
    appendActivity(MeetingProcessingStage::queued, Status::started, "Processing started.");

    // Progress may come from any thread; the consumer turns it into log entries on the main actor.
    auto [stream, continuation] = AsyncStream<MeetingProcessingProgress>::make();
    auto consume = [this, alive = std::weak_ptr<int>(alive_), attempt,
                    progress = std::make_shared<AsyncStream<MeetingProcessingProgress>>(std::move(stream))]() -> asio::awaitable<void> {
        // Ends when runProcessing finishes the stream, or at the first step that arrives after the
        // attempt is over.
        while (auto next = co_await progress->next()) {
            if (alive.expired() || attempt != processingAttempt_) co_return;
            appendProgress(*next);
        }
    };
    processingActivityConsumerTask_ = Task<void>::spawn(std::move(consume), mainExecutor_);
    // The consumer task is already running here and is handed over, so the run can wait for the
    // log to drain. The captures are moved into the parameters of runProcessing, whose coroutine
    // then owns them.
    auto run = [this, alive = std::weak_ptr<int>(alive_), consumer = processingActivityConsumerTask_, attempt, job = std::move(job),
                continuation = std::move(continuation)]() mutable -> asio::awaitable<void> {
        return runProcessing(std::move(alive), std::move(consumer), attempt, std::move(job), std::move(continuation));
    };
    processingTask_ = Task<void>::spawn(std::move(run), mainExecutor_);
    return processingTask_;
}

asio::awaitable<MeetingBundle> MeetingReportWorkspaceModel::callProcessor(const BackgroundProcessingJob& job,
                                                                        AsyncStream<MeetingProcessingProgress>::Continuation progress) {
    const auto processor = processor_;
    // The handler holds the stream's continuation and nothing of the model, which is why a
    // processor may call it from another thread.
    MeetingDraftProgressHandler report = [progress](MeetingProcessingProgress step) { progress.yield(std::move(step)); };
    // The most capable interface has to be tried first. It derives from the root-aware one, so the
    // next test would match it too and its progress would be lost.
    if (auto* both = dynamic_cast<MeetingBundleRootAwareDraftProgressReporting*>(processor.get())) {
        auto processing = both->processDraftWithAssetRootReportingProgress(job.sourceBundle, job.sourceURL, job.sourceAssetRootURL, report);
        co_return co_await std::move(processing);
    }
    // This kind reports no progress, so the log shows just the start and the outcome.
    if (auto* rootAware = dynamic_cast<MeetingBundleRootAwareDraftProcessing*>(processor.get())) {
        auto processing = rootAware->processDraftWithAssetRoot(job.sourceBundle, job.sourceURL, job.sourceAssetRootURL);
        co_return co_await std::move(processing);
    }
    if (auto* reporting = dynamic_cast<MeetingDraftProgressReporting*>(processor.get())) {
        auto processing = reporting->processDraftReportingProgress(job.sourceBundle, job.sourceURL, report);
        co_return co_await std::move(processing);
    }
    // The plain interface receives neither an asset folder nor a progress handler.
    auto processing = processor->processDraft(job.sourceBundle, job.sourceURL);
    co_return co_await std::move(processing);
}

asio::awaitable<void> MeetingReportWorkspaceModel::runProcessing(std::weak_ptr<int> alive, std::optional<Task<void>> consumer,
                                                                 std::uint64_t attempt, BackgroundProcessingJob job,
                                                                 AsyncStream<MeetingProcessingProgress>::Continuation progress) {
    // The model may have been released before the task first ran.
    if (alive.expired()) co_return;
    std::optional<MeetingBundle> result;
    std::exception_ptr failure;
    try {
        auto processing = callProcessor(job, progress);
        result = co_await std::move(processing);
    } catch (...) {
        failure = std::current_exception();
    }
    // Let the log take every step reported before the outcome.
    progress.finish();
    // Waiting here keeps late steps from being logged after the outcome, and it leaves the last
    // reported stage in place for a failure entry. The stream must be finished first, or the
    // consumer would go on waiting for more.
    if (consumer) co_await consumer->finished();
    // A run abandoned at quitting, or a model released meanwhile, leaves everything alone.
    if (alive.expired() || attempt != processingAttempt_) co_return;

    // The presence of a result decides, not the state: a run that completes despite a cancel
    // request is still finalized.
    if (result) {
        auto finalizing = finalize(attempt, job, std::move(*result));
        co_await std::move(finalizing);
        co_return;
    }
    // With the job gone, later edits no longer count as changes made during a run.
    backgroundProcessingJob_.reset();
    processingTask_.reset();
    processingActivityConsumerTask_.reset();
    try {
        // Rethrown to sort the outcome by type. Cancellation can arrive as CancellationError or as
        // a processing failure with the cancelled code, and both end in the Cancelled state.
        std::rethrow_exception(failure);
    } catch (const CancellationError&) {
        setProcessingState(processing::Cancelled{});
        appendActivity(MeetingProcessingStage::queued, Status::cancelled, "Processing was cancelled.");
    } catch (const MeetingProcessingFailure& error) {
        if (error.code() == MeetingProcessingFailureCode::cancelled) {
            setProcessingState(processing::Cancelled{});
            appendActivity(MeetingProcessingStage::queued, Status::cancelled, error.message());
        } else {
            // Published before Failed, so the code is already in place when observers are told of
            // the state change.
            publish(Field::processingFailureDiagnosticCode, processingFailureDiagnosticCode_, error.diagnosticCode());
            setProcessingState(processing::Failed{error.message()});
            // The failure is logged at the stage last reported. If the latest entry was
            // Transcribing, the failure appears there; with no entry it falls back to queued.
            appendActivity(currentProcessingActivity_ ? currentProcessingActivity_->stage : MeetingProcessingStage::queued,
                           Status::failed, error.message());
        }
    } catch (...) {
        const std::string message = messageOf(std::current_exception());
        setProcessingState(processing::Failed{message});
        appendActivity(currentProcessingActivity_ ? currentProcessingActivity_->stage : MeetingProcessingStage::queued,
                       Status::failed, message);
    }
}

asio::awaitable<void> MeetingReportWorkspaceModel::finalize(std::uint64_t attempt, const BackgroundProcessingJob& job,
                                                            MeetingBundle result) {
    const std::weak_ptr<int> alive = alive_;
    // From here the run can no longer be cancelled or abandoned, yet it still counts as active, so
    // opening and closing stay blocked until the result is stored.
    publish(Field::isFinalizingProcessingResult, isFinalizingProcessingResult_, true);
    finalizingProcessingJob_ = job;
    // Must happen before updateBundle, which would otherwise take the result for an edit made
    // during the run.
    backgroundProcessingJob_.reset();
    // An edit may have put in a bundle with another ID, and the result must not be written over a
    // different meeting.
    const bool sameMeeting = bundle() && bundle()->id == job.sourceBundle.id;
    if (sameMeeting) {
        // Without edits the result is taken whole; otherwise merged keeps what the user changed.
        MeetingBundle finished =
            backgroundProcessingSourceChanged_ ? merged(*bundle(), job.sourceBundle, std::move(result)) : std::move(result);
        // Going through updateBundle also repairs the selection, marks the bundle dirty and starts
        // a new preview.
        updateBundle(std::move(finished));
        // The result is kept at once: it cost a provider run, and quitting waits for this.
        if (autosaveTask_) autosaveTask_->cancel();
        // The returned value is not needed: saveTo publishes a failed write in the save state, and
        // the bundle then stays dirty for another try.
        auto saving = saveTo(bundleURL_.value_or(job.sourceURL));
        (void)co_await std::move(saving);
        if (alive.expired() || attempt != processingAttempt_) co_return;
    }
    finalizingProcessingJob_.reset();
    processingTask_.reset();
    processingActivityConsumerTask_.reset();
    publish(Field::isFinalizingProcessingResult, isFinalizingProcessingResult_, false);
    setProcessingState(processing::Completed{});
    appendActivity(MeetingProcessingStage::completed, Status::succeeded, "Processing finished.", std::nullopt, 1.0);
}

bool MeetingReportWorkspaceModel::requiresTerminationHandling() const { return processingIsActive(); }

bool MeetingReportWorkspaceModel::canCancelProcessing() const {
    // Narrower than processingIsActive, which is also true while a result is being stored.
    // Cancelling is included, so asking twice is allowed.
    return !isFinalizingProcessingResult_ && (std::holds_alternative<processing::Running>(processingState_) ||
                                               std::holds_alternative<processing::Cancelling>(processingState_));
}

void MeetingReportWorkspaceModel::cancelProcessing() {
    if (!canCancelProcessing()) return;
    // This is a request, not the outcome. runProcessing publishes Cancelled, or another end state,
    // once the processor has returned.
    setProcessingState(processing::Cancelling{});
    if (processingTask_) processingTask_->cancel();
    if (processingActivityConsumerTask_) processingActivityConsumerTask_->cancel();
}

// Races the task against a timer and tells which ended first. A timeout does not stop the task;
// that is left to the caller.
asio::awaitable<bool> MeetingReportWorkspaceModel::endsWithin(const Task<void>& task, std::chrono::milliseconds timeout) {
    Completion<bool> ended;
    // Both racers capture copies of the task and the completion, not the model, so the slower one
    // can safely outlive this call.
    auto watch = [task, ended]() -> asio::awaitable<void> {
        co_await task.finished();
        ended.resolve(true);
    };
    auto expire = [ended, timeout]() -> asio::awaitable<void> {
        co_await sleep(timeout);
        ended.resolve(false);
    };
    const Task<void> watcher = Task<void>::spawn(std::move(watch), mainExecutor_);
    const Task<void> timer = Task<void>::spawn(std::move(expire), mainExecutor_);
    const bool inTime = co_await ended.value();
    // When the task wins, the timer has no further use and need not sleep to its end.
    timer.cancel();
    co_return inTime;
}

void MeetingReportWorkspaceModel::abandonProcessing() {
    // A run that is storing its result is left alone, so that the result is not lost.
    if (isFinalizingProcessingResult_ || !processingIsActive()) return;
    // Whatever the run does later is ignored: it belongs to an attempt that is over.
    ++processingAttempt_;
    // The run is asked to stop once more and then let go. It may continue in the background, but
    // its attempt number no longer matches.
    if (processingTask_) processingTask_->cancel();
    if (processingActivityConsumerTask_) processingActivityConsumerTask_->cancel();
    processingTask_.reset();
    processingActivityConsumerTask_.reset();
    backgroundProcessingJob_.reset();
    // Published here because the abandoned run will return before it reaches its own outcome.
    setProcessingState(processing::Cancelled{});
    appendActivity(currentProcessingActivity_ ? currentProcessingActivity_->stage : MeetingProcessingStage::queued, Status::cancelled,
                   "Processing did not stop in time and was abandoned.");
}

// Answers whether the application may quit. A run in progress is cancelled and given limited time
// to end, then abandoned.
asio::awaitable<bool> MeetingReportWorkspaceModel::stopForTermination() {
    if (!requiresTerminationHandling()) co_return true;
    const std::weak_ptr<int> alive = alive_;
    // A run that is already finalizing is not cancelled but simply waited for below.
    if (canCancelProcessing()) cancelProcessing();
    if (processingTask_) {
        const Task<void> task = *processingTask_;
        // Bounded: a processor that never reaches a cancellation checkpoint must not keep the
        // application from quitting.
        const bool ended = co_await endsWithin(task, terminationTimeout_);
        // With the model gone there is nothing left to hold up quitting.
        if (alive.expired()) co_return true;
        if (!ended) abandonProcessing();
    }
    // Asked afresh because abandoning has no effect on finalization. If storing the result
    // outlasts the timeout, the answer is false; an abandoned run gives true.
    co_return !requiresTerminationHandling();
}

}  // namespace zentavo::meeting
