#pragma once

#include <filesystem>

#include <asio/awaitable.hpp>

#include "ZentavoMeeting/Contracts/MeetingBundle.h"

namespace zentavo::meeting {

// A new draft bundle for a recording, and the folder its asset paths resolve against.
struct MeetingRecordingDraft {
    MeetingBundle bundle;
    std::filesystem::path assetRootURL;
};

// Turns a recording file into a draft meeting bundle (the recording reference and nothing
// processed yet). Failures throw a zentavo::Error whose message() may be shown.
class MeetingRecordingDraftImporting {
public:
    virtual ~MeetingRecordingDraftImporting() = default;
    virtual asio::awaitable<MeetingRecordingDraft> importRecording(std::filesystem::path recordingURL) = 0;
};

}  // namespace zentavo::meeting
