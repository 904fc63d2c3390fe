#pragma once

#include <filesystem>

#include <asio/awaitable.hpp>

#include "ZentavoMeeting/Processing/AudioExtraction.h"

namespace zentavo::meeting {

// Prepares the meeting's audio for transcription: the recording's chosen tracks as one audio
// asset under `assetRootURL`. Cancellation of the calling task ends the export; failures throw
// MeetingProcessingFailure.
class MeetingTranscriptionAudioPreparing {
public:
    virtual ~MeetingTranscriptionAudioPreparing() = default;
    virtual asio::awaitable<AudioExtractionResponse> prepareAudio(AudioExtractionRequest request,
                                                                  std::filesystem::path assetRootURL) = 0;
};

}  // namespace zentavo::meeting
