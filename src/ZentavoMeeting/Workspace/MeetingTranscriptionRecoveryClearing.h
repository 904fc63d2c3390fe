#pragma once

#include <asio/awaitable.hpp>

namespace zentavo::meeting {

// Deletes what was kept to recover interrupted transcriptions (the stored checkpoints).
// Failures throw a zentavo::Error whose message() may be shown.
class MeetingTranscriptionRecoveryClearing {
public:
    virtual ~MeetingTranscriptionRecoveryClearing() = default;
    virtual asio::awaitable<void> clearTranscriptionRecoveryData() = 0;
};

}  // namespace zentavo::meeting
