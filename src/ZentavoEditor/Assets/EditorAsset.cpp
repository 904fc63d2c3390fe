/*
 * Implements an asset record whose edits return changed copies, along with its validity check and
 * its JSON form. Decoding reads the members one after another and hands them to the constructor,
 * which only stores them. A bad part can still stop a read earlier, because video and audio
 * descriptors and project paths check themselves as they are built and throw. What is left, such
 * as an empty display name, stays unnoticed until isValid() is called.
 */
#include "ZentavoEditor/Assets/EditorAsset.h"

#include "Foundation/Json/Json.h"

namespace zentavo::editor {

EditorAsset::EditorAsset(AssetID id, std::string displayName, EditorAssetOrigin origin, EditorAssetAvailability availability,
                         EditorAssetDescriptor descriptor, std::optional<std::string> contentFingerprint)
    : id_(std::move(id)),
      displayName_(std::move(displayName)),
      origin_(std::move(origin)),
      availability_(std::move(availability)),
      descriptor_(std::move(descriptor)),
      contentFingerprint_(std::move(contentFingerprint)) {}

EditorAsset EditorAsset::replacingAvailability(EditorAssetAvailability availability) const {
    EditorAsset copy = *this;
    copy.availability_ = std::move(availability);
    return copy;
}

EditorAsset EditorAsset::relinked(EditorAssetOrigin origin) const {
    EditorAsset copy = *this;
    copy.origin_ = std::move(origin);
    // Without this reset, a record that was Missing would keep its old reason beside the new
    // origin. Nothing here tests that the origin can be reached.
    copy.availability_ = asset_availability::Available{};
    return copy;
}

// Availability, origin and fingerprint play no part, so a missing asset can still be valid.
bool EditorAsset::isValid() const { return !displayName_.empty() && satisfiesAssetRule(descriptor_); }

void EditorAsset::encode(json::Encoder& encoder) const {
    encoder.encode("id", id_);
    encoder.encode("displayName", displayName_);
    encoder.encode("origin", origin_);
    encoder.encode("availability", availability_);
    encoder.encode("descriptor", descriptor_);
    encoder.encode("contentFingerprint", contentFingerprint_);
}

EditorAsset EditorAsset::decode(const json::Decoder& decoder) {
    auto id = decoder.decode<AssetID>("id");
    auto displayName = decoder.decode<std::string>("displayName");
    auto origin = decoder.decode<EditorAssetOrigin>("origin");
    auto availability = decoder.decode<EditorAssetAvailability>("availability");
    auto descriptor = decoder.decode<EditorAssetDescriptor>("descriptor");
    auto fingerprint = decoder.decodeIfPresent<std::string>("contentFingerprint");
    return EditorAsset(std::move(id), std::move(displayName), std::move(origin), std::move(availability),
                       std::move(descriptor), std::move(fingerprint));
}

}  // namespace zentavo::editor
