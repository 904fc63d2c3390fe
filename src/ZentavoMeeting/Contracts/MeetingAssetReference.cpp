/*
 * Builds a reference to a bundle file and converts it to and from JSON. Decoding reads the four
 * keys and passes them to the constructor, so a reference read from a document meets the same
 * checks as one built in code. Encoding writes the same key names that decoding asks for, so the
 * two must change together.
 */
#include "ZentavoMeeting/Contracts/MeetingAssetReference.h"

#include "Foundation/Json/Json.h"
#include "ZentavoMeeting/Contracts/MeetingContractError.h"
#include "ZentavoMeeting/Contracts/TextRules.h"

namespace zentavo::meeting {

namespace {

// Judges the text alone, one "/"-separated piece at a time: "media/a.png" gives "media" and
// "a.png" and passes, while "a//b" and "a/" each give an empty piece and fail.
bool isSafeRelativePath(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.front() == '~') return false;
    // The explicit length of 3 keeps the NUL in the search set; built from the bare literal, the
    // view would stop before it.
    if (path.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) return false;
    std::size_t begin = 0;
    while (true) {
        const std::size_t slash = path.find('/', begin);
        const std::string_view piece = path.substr(begin, slash == std::string_view::npos ? std::string_view::npos : slash - begin);
        if (piece.empty() || piece == "." || piece == "..") return false;
        if (slash == std::string_view::npos) return true;
        begin = slash + 1;
    }
}

}  // namespace

MeetingAssetReference::MeetingAssetReference(std::string relativePath, ContentDigest digest, std::int64_t byteCount,
                                             std::string mediaType)
    : relativePath_(std::move(relativePath)), digest_(std::move(digest)), byteCount_(byteCount), mediaType_(std::move(mediaType)) {
    // The members are tested, not the parameters, because the initialisers have already moved the
    // strings out of those.
    if (!isSafeRelativePath(relativePath_) || byteCount_ < 0 || detail::isBlank(mediaType_))
        throw MeetingContractError::invalidRelativePath(relativePath_);
}

void MeetingAssetReference::encode(json::Encoder& encoder) const {
    encoder.encode("relativePath", relativePath_);
    encoder.encode("digest", digest_);
    encoder.encode("byteCount", byteCount_);
    encoder.encode("mediaType", mediaType_);
}

MeetingAssetReference MeetingAssetReference::decode(const json::Decoder& decoder) {
    auto relativePath = decoder.decode<std::string>("relativePath");
    auto digest = decoder.decode<ContentDigest>("digest");
    const auto byteCount = decoder.decode<std::int64_t>("byteCount");
    auto mediaType = decoder.decode<std::string>("mediaType");
    return MeetingAssetReference(std::move(relativePath), std::move(digest), byteCount, std::move(mediaType));
}

}  // namespace zentavo::meeting
