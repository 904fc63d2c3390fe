#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Foundation/Json/Coding.h"
#include "ZentavoMeeting/Contracts/MeetingAssetReference.h"
#include "ZentavoMeeting/Contracts/MeetingTranscript.h"
#include "ZentavoMeeting/Contracts/ProviderDescriptor.h"
#include "ZentavoMeeting/Processing/MeetingProcessingExecutionContext.h"

namespace zentavo::meeting {

// Part of the identity under which finished transcriptions are kept, so equality, hashing
// and the JSON form are contract: lists compare element by element, in order.
struct TranscriptionConfiguration {
    std::vector<std::string> languageHints;
    bool requestSpeakerDiarization = false;
    std::vector<std::string> knownSpeakerNames;
    std::vector<std::string> vocabularyHints;

    friend bool operator==(const TranscriptionConfiguration&, const TranscriptionConfiguration&) = default;
    void encode(json::Encoder& encoder) const;
    static TranscriptionConfiguration decode(const json::Decoder& decoder);
};

struct TranscriptionRequest {
    MeetingSchemaVersion schemaVersion;
    RecordingID recordingID;
    MeetingAssetReference audioAsset;
    MediaTimestamp recordingDuration;
    TranscriptionConfiguration configuration;

    friend bool operator==(const TranscriptionRequest&, const TranscriptionRequest&) = default;
    void encode(json::Encoder& encoder) const;
    static TranscriptionRequest decode(const json::Decoder& decoder);
};

struct TranscriptionResponse {
    MeetingSchemaVersion schemaVersion;
    MeetingTranscript transcript;
    ProviderDescriptor provider;

    friend bool operator==(const TranscriptionResponse&, const TranscriptionResponse&) = default;
    void encode(json::Encoder& encoder) const;
    static TranscriptionResponse decode(const json::Decoder& decoder);
};

// Turns a meeting's audio into a diarized transcript. A blocking engine: it checks
// context.checkCancellation() before and between its steps, reports every progress event
// through context.report() with the context job's id, and throws only MeetingProcessingFailure
// (MeetingProcessingFailure::cancelled() when cancelled).
class TranscriptionProvider {
public:
    virtual ~TranscriptionProvider() = default;
    [[nodiscard]] virtual ProviderDescriptor descriptor() const = 0;
    virtual TranscriptionResponse transcribe(const TranscriptionRequest& request, const MeetingProcessingExecutionContext& context) = 0;
};

}  // namespace zentavo::meeting

template <>
struct std::hash<zentavo::meeting::TranscriptionConfiguration> {
    std::size_t operator()(const zentavo::meeting::TranscriptionConfiguration& configuration) const noexcept;
};
