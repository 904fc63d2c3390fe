#pragma once

#include <optional>

#include <asio/awaitable.hpp>

#include "ZentavoMeeting/Processing/TranscriptionProvider.h"
#include "ZentavoMeeting/Workspace/MeetingTranscriptionCheckpointIdentity.h"

namespace zentavo::meeting {

// Local recovery of finished transcription parts: the answer kept for a prepared part, and
// keeping one. Both throw MeetingTranscriptionCheckpointStoreError or CancellationError.
class MeetingTranscriptionCheckpointStoring {
public:
    virtual ~MeetingTranscriptionCheckpointStoring() = default;
    virtual asio::awaitable<std::optional<TranscriptionResponse>> load(MeetingTranscriptionCheckpointIdentity identity) = 0;
    virtual asio::awaitable<void> save(TranscriptionResponse response, MeetingTranscriptionCheckpointIdentity identity) = 0;
};

}  // namespace zentavo::meeting
