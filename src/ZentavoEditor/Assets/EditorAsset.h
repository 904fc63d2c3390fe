#pragma once

#include "Foundation/Json/Coding.h"
#include "ZentavoEditor/Assets/EditorAssetAvailability.h"
#include "ZentavoEditor/Assets/EditorAssetDescriptor.h"
#include "ZentavoEditor/Assets/EditorAssetOrigin.h"
#include "ZentavoEditor/Document/EditorIdentifier.h"

#include <optional>
#include <string>

namespace zentavo::editor {

// One entry of a project's asset list. Built and read without the asset check; the project
// validation asks isValid() of every asset.
class EditorAsset {
public:
    EditorAsset(AssetID id, std::string displayName, EditorAssetOrigin origin, EditorAssetAvailability availability,
                EditorAssetDescriptor descriptor, std::optional<std::string> contentFingerprint);

    [[nodiscard]] const AssetID& id() const { return id_; }
    [[nodiscard]] const std::string& displayName() const { return displayName_; }
    [[nodiscard]] const EditorAssetOrigin& origin() const { return origin_; }
    [[nodiscard]] const EditorAssetAvailability& availability() const { return availability_; }
    [[nodiscard]] const EditorAssetDescriptor& descriptor() const { return descriptor_; }
    [[nodiscard]] const std::optional<std::string>& contentFingerprint() const { return contentFingerprint_; }

    [[nodiscard]] EditorAsset replacingAvailability(EditorAssetAvailability availability) const;
    // The new origin, marked available; identity, name, descriptor and fingerprint stay.
    [[nodiscard]] EditorAsset relinked(EditorAssetOrigin origin) const;

    // The asset check: a display name that is not empty (not trimmed), then the descriptor's rule.
    [[nodiscard]] bool isValid() const;

    friend bool operator==(const EditorAsset&, const EditorAsset&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static EditorAsset decode(const json::Decoder& decoder);

private:
    AssetID id_;
    std::string displayName_;
    EditorAssetOrigin origin_;
    EditorAssetAvailability availability_;
    EditorAssetDescriptor descriptor_;
    std::optional<std::string> contentFingerprint_;
};

}  // namespace zentavo::editor
