#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <asio/awaitable.hpp>

#include "Foundation/Time/Date.h"
#include "ZentavoMeeting/Contracts/ContentDigest.h"

namespace zentavo::meeting {

// What the file system says of a recording file.
struct MeetingRecordingFileFacts {
    bool isRegularFile = false;
    std::int64_t byteCount = 0;
    std::string mediaType;  // "video/mp4", from the file's content
    Date modifiedAt;
};

// Inspects a chosen recording file. Failures throw a zentavo::Error whose message() may be shown.
class MeetingRecordingFileInspecting {
public:
    virtual ~MeetingRecordingFileInspecting() = default;
    virtual asio::awaitable<MeetingRecordingFileFacts> inspectFile(std::filesystem::path fileURL) = 0;
    // The SHA-256 of the file's bytes, read as a stream.
    virtual asio::awaitable<ContentDigest> contentDigest(std::filesystem::path fileURL) = 0;
};

}  // namespace zentavo::meeting
