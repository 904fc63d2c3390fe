#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "ZentavoMeeting/Contracts/MeetingBundle.h"
#include "ZentavoMeeting/Processing/MeetingProcessingJob.h"

namespace zentavo::meeting {

// Runs the transcription and analysis of a meeting: takes the bundle as it stands and returns
// it with the transcript, topics, visual candidates and analysis draft filled in. Failures
// throw MeetingProcessingFailure; cancellation of the calling task ends it with
// CancellationError (or the cancelled failure) at the processor's own checkpoints.
class MeetingDraftProcessing {
public:
    virtual ~MeetingDraftProcessing() = default;
    // Why processing cannot run at all now (no provider configured, say), in words for the
    // user; nothing when it can.
    [[nodiscard]] virtual std::optional<std::string> unavailableReason() const = 0;
    virtual asio::awaitable<MeetingBundle> processDraft(MeetingBundle bundle, std::filesystem::path bundleURL) = 0;
};

// A processor that reads the bundle's assets (the recording, its frames) from the folder they
// resolve against, which need not be where the bundle is stored.
class MeetingBundleRootAwareDraftProcessing : public MeetingDraftProcessing {
public:
    virtual asio::awaitable<MeetingBundle> processDraftWithAssetRoot(MeetingBundle bundle, std::filesystem::path bundleURL,
                                                                     std::filesystem::path assetRootURL) = 0;
};

// Told of each step of the processing; may be called from any thread.
using MeetingDraftProgressHandler = std::function<void(MeetingProcessingProgress)>;

// A processor that reports its progress as it goes.
class MeetingDraftProgressReporting : public MeetingDraftProcessing {
public:
    virtual asio::awaitable<MeetingBundle> processDraftReportingProgress(MeetingBundle bundle, std::filesystem::path bundleURL,
                                                                         MeetingDraftProgressHandler progress) = 0;
};

// Both: reads assets from their folder and reports progress.
class MeetingBundleRootAwareDraftProgressReporting : public MeetingBundleRootAwareDraftProcessing {
public:
    virtual asio::awaitable<MeetingBundle> processDraftWithAssetRootReportingProgress(MeetingBundle bundle,
                                                                                     std::filesystem::path bundleURL,
                                                                                     std::filesystem::path assetRootURL,
                                                                                     MeetingDraftProgressHandler progress) = 0;
};

}  // namespace zentavo::meeting
