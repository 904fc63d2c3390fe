#pragma once

#include <string>

#include "Foundation/Error.h"

namespace zentavo::meeting {

// The one failure of transcription checkpoints; it says which step class failed, never which
// rule, so nothing of a stored answer leaks into messages.
class MeetingTranscriptionCheckpointStoreError final : public Error {
public:
    enum class Case { invalidIdentity, invalidResponse, storageUnavailable };

    explicit MeetingTranscriptionCheckpointStoreError(Case errorCase) : case_(errorCase) {}
    static MeetingTranscriptionCheckpointStoreError invalidIdentity() { return MeetingTranscriptionCheckpointStoreError(Case::invalidIdentity); }
    static MeetingTranscriptionCheckpointStoreError invalidResponse() { return MeetingTranscriptionCheckpointStoreError(Case::invalidResponse); }
    static MeetingTranscriptionCheckpointStoreError storageUnavailable() { return MeetingTranscriptionCheckpointStoreError(Case::storageUnavailable); }

    [[nodiscard]] Case errorCase() const { return case_; }
    [[nodiscard]] std::string message() const override;

    friend bool operator==(const MeetingTranscriptionCheckpointStoreError& a, const MeetingTranscriptionCheckpointStoreError& b) {
        return a.case_ == b.case_;
    }

private:
    Case case_;
};

}  // namespace zentavo::meeting
