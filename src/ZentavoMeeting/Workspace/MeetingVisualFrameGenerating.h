#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include <asio/awaitable.hpp>

#include "ZentavoMeeting/Contracts/MediaTimestamp.h"

namespace zentavo::meeting {

// Produces a still frame of the recording for a visual candidate: PNG bytes no larger than
// `maximumPixelSide` on either side. Failures throw a zentavo::Error.
class MeetingVisualFrameGenerating {
public:
    virtual ~MeetingVisualFrameGenerating() = default;
    virtual asio::awaitable<std::vector<std::uint8_t>> frame(std::filesystem::path recordingURL, MediaTimestamp at,
                                                             std::int64_t maximumPixelSide) = 0;
};

}  // namespace zentavo::meeting
