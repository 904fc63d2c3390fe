#pragma once

#include "Foundation/Json/Coding.h"
#include "ZentavoEditor/Document/EditorIdentifier.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zentavo::editor {

// A file outside the project, known by the name it had. Nothing here resolves the hint or
// the stored access grant; they are carried for whoever finds the file again.
struct ExternalFileReference {
    std::string originalFileName;
    std::optional<std::string> portablePathHint;
    std::optional<BookmarkID> bookmarkID;

    friend bool operator==(const ExternalFileReference&, const ExternalFileReference&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static ExternalFileReference decode(const json::Decoder& decoder);
};

// A file inside the project folder. Backslashes become "/"; a path that is empty, starts at
// the root, has an empty component or a ".." component is refused, so the reference can
// never lead out of the project folder. Nothing else is changed.
class ProjectFileReference {
public:
    // Throws EditorAssetError::invalidProjectRelativePath with the text as given.
    explicit ProjectFileReference(std::string_view relativePath);

    [[nodiscard]] const std::string& relativePath() const { return relativePath_; }

    friend bool operator==(const ProjectFileReference&, const ProjectFileReference&) = default;
    // JSON: the normalized path as a bare string, checked again when read.
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static ProjectFileReference decode(const json::Decoder& decoder);

private:
    std::string relativePath_;
};

// Content made by a generator; no rule applies.
struct AssetGenerationProvenance {
    std::string generatorIdentifier;
    std::string generatorVersion;
    std::map<std::string, std::string> parameters;

    friend bool operator==(const AssetGenerationProvenance&, const AssetGenerationProvenance&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static AssetGenerationProvenance decode(const json::Decoder& decoder);
};

// Where an asset's content comes from. JSON: {"<case>": {"_0": payload}} or {"inline": {}}.
namespace asset_origin {

struct ExternalFile {
    static constexpr std::string_view caseName = "externalFile";
    ExternalFileReference reference;
    friend bool operator==(const ExternalFile&, const ExternalFile&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static ExternalFile decode(const json::Decoder& decoder);
};

struct ProjectFile {
    static constexpr std::string_view caseName = "projectFile";
    ProjectFileReference reference;
    friend bool operator==(const ProjectFile&, const ProjectFile&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static ProjectFile decode(const json::Decoder& decoder);
};

// No file at all.
struct Inline {
    static constexpr std::string_view caseName = "inline";
    friend bool operator==(const Inline&, const Inline&) = default;
};

struct Generated {
    static constexpr std::string_view caseName = "generated";
    AssetGenerationProvenance provenance;
    friend bool operator==(const Generated&, const Generated&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static Generated decode(const json::Decoder& decoder);
};

}  // namespace asset_origin

using EditorAssetOrigin = std::variant<asset_origin::ExternalFile, asset_origin::ProjectFile, asset_origin::Inline,
                                       asset_origin::Generated>;

}  // namespace zentavo::editor
