#pragma once

#include "Foundation/Json/Coding.h"
#include <cstdint>
#include <string>

#include "ZentavoMeeting/Contracts/ContentDigest.h"

namespace zentavo::meeting {

// A file of a meeting bundle, named by a "/"-separated path relative to the bundle folder that
// cannot leave it lexically. The reference only names the file: whoever opens it must still
// resolve the path inside the bundle folder and refuse anything that escapes it (a symbolic
// link, for example), and compare the declared digest and byte count with the real bytes.
class MeetingAssetReference {
public:
    // Throws MeetingContractError::invalidRelativePath carrying the path as given, also when the
    // byte count is negative or the media type is blank.
    MeetingAssetReference(std::string relativePath, ContentDigest digest, std::int64_t byteCount, std::string mediaType);

    [[nodiscard]] const std::string& relativePath() const { return relativePath_; }
    [[nodiscard]] const ContentDigest& digest() const { return digest_; }
    [[nodiscard]] std::int64_t byteCount() const { return byteCount_; }
    [[nodiscard]] const std::string& mediaType() const { return mediaType_; }

    friend bool operator==(const MeetingAssetReference&, const MeetingAssetReference&) = default;


    void encode(json::Encoder& encoder) const;

    static MeetingAssetReference decode(const json::Decoder& decoder);

private:
    std::string relativePath_;
    ContentDigest digest_;
    std::int64_t byteCount_;
    std::string mediaType_;
};

}  // namespace zentavo::meeting
