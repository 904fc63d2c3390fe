#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Foundation/Error.h"
#include "Foundation/Time/Date.h"
#include "ZentavoMeeting/Workspace/MeetingRecordingDraftImporting.h"
#include "ZentavoMeeting/Workspace/MeetingRecordingFileInspecting.h"
#include "ZentavoMeeting/Workspace/MeetingRecordingMediaProbing.h"

namespace zentavo::meeting {

// Why a recording could not become a draft.
class MeetingRecordingImportError final : public Error {
public:
    enum class Case { notAFile, emptyFile, unsupportedName };
    MeetingRecordingImportError(Case value, std::string fileName) : case_(value), fileName_(std::move(fileName)) {}
    [[nodiscard]] Case errorCase() const { return case_; }
    [[nodiscard]] std::string message() const override;

private:
    Case case_;
    std::string fileName_;
};

// Turns a recording file into a draft meeting bundle: the file is inspected, its bytes
// digested and its media probed; the draft references the recording by its file name, so the
// recording's folder is the draft's asset folder. Nothing is processed yet: no transcript,
// topics or visuals. A value: copies share the collaborators.
struct MeetingRecordingImportService final : MeetingRecordingDraftImporting {
    std::shared_ptr<MeetingRecordingFileInspecting> fileInspector;
    std::shared_ptr<MeetingRecordingMediaProbing> mediaProbe;
    std::function<Date()> now;
    // May throw; called from any thread.
    std::function<MeetingBundleID()> makeBundleID;
    std::function<RecordingID()> makeRecordingID;

    MeetingRecordingImportService(std::shared_ptr<MeetingRecordingFileInspecting> inspector,
                                  std::shared_ptr<MeetingRecordingMediaProbing> probe, std::function<Date()> clock,
                                  std::function<MeetingBundleID()> bundleIDs, std::function<RecordingID()> recordingIDs)
        : fileInspector(std::move(inspector)),
          mediaProbe(std::move(probe)),
          now(std::move(clock)),
          makeBundleID(std::move(bundleIDs)),
          makeRecordingID(std::move(recordingIDs)) {}

    // Throws MeetingRecordingImportError, or what a collaborator throws.
    asio::awaitable<MeetingRecordingDraft> importRecording(std::filesystem::path recordingURL) override;
};

}  // namespace zentavo::meeting
