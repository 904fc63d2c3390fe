#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include <asio/awaitable.hpp>

#include "Foundation/Time/Date.h"
#include "ZentavoMeeting/Contracts/ImmutableRecordingReference.h"

namespace zentavo::meeting {

// A recording's media properties, as its container gives them.
struct MeetingRecordingMediaFacts {
    MediaTimestamp duration;
    MediaDimensions videoDimensions{1, 1};
    double frameRate = 0.0;
    std::vector<RecordingAudioTrack> audioTracks;
    std::optional<Date> recordedAt;  // the container's creation time, when it has one
};

// Reads a recording's media properties. A file that is not a playable recording throws a
// zentavo::Error whose message() may be shown.
class MeetingRecordingMediaProbing {
public:
    virtual ~MeetingRecordingMediaProbing() = default;
    virtual asio::awaitable<MeetingRecordingMediaFacts> probeMedia(std::filesystem::path recordingURL) = 0;
};

}  // namespace zentavo::meeting
