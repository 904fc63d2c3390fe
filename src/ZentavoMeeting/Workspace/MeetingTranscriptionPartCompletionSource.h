#pragma once

#include "Foundation/EnumTable.h"

namespace zentavo::meeting {

// Where a finished part's transcription came from: a stored checkpoint or the provider.
enum class MeetingTranscriptionPartCompletionSource { checkpoint, provider };
constexpr auto enumTable(MeetingTranscriptionPartCompletionSource) {
    return makeEnumTable<MeetingTranscriptionPartCompletionSource>("MeetingTranscriptionPartCompletionSource", {
        {MeetingTranscriptionPartCompletionSource::checkpoint, "checkpoint"},
        {MeetingTranscriptionPartCompletionSource::provider, "provider"},
    });
}

}  // namespace zentavo::meeting
