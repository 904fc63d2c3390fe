#pragma once

#include <stop_token>

namespace zentavo::meeting {

// Holds the stop source of a running audio export of transcription preparation, so the
// preparation can be cancelled from elsewhere; the export takes token() and ends with
// CancellationError once cancel() was called.
class CancellableMeetingAudioExportSession {
public:
    [[nodiscard]] std::stop_token token() const { return session_.get_token(); }
    void cancel() { session_.request_stop(); }
    [[nodiscard]] bool isCancelled() const { return session_.stop_requested(); }

private:
    std::stop_source session_;
};

}  // namespace zentavo::meeting
