#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "ZentavoMeeting/Contracts/MeetingAssetReference.h"

namespace zentavo::meeting {

// Keeps the side files of visual candidates (frames, thumbnails) in the bundle's asset folder
// and returns the reference that proves them. Failures throw a zentavo::Error.
class MeetingVisualSidecarPersisting {
public:
    virtual ~MeetingVisualSidecarPersisting() = default;
    virtual asio::awaitable<MeetingAssetReference> persistSidecar(std::vector<std::uint8_t> bytes,
                                                                  std::filesystem::path assetRootURL,
                                                                  std::string relativePath, std::string mediaType) = 0;
};

}  // namespace zentavo::meeting
