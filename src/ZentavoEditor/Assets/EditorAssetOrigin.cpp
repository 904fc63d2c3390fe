/*
 * Implements where an asset comes from: an external file, a file in the project or a generator,
 * each written under "_0". Project paths are the one part checked here, in the constructor that
 * decoding also uses.
 */
#include "ZentavoEditor/Assets/EditorAssetOrigin.h"

#include "Foundation/Json/Json.h"
#include "ZentavoEditor/Assets/EditorAssetError.h"

#include <algorithm>

namespace zentavo::editor {
namespace {

// Empty, rooted, an empty component (leading, trailing or doubled slash) or a ".." component.
bool isAcceptableRelativePath(const std::string& path) {
    // Checked first because front() must not be called on an empty string.
    if (path.empty() || path.front() == '/') return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        const std::string_view component =
            std::string_view(path).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // For "media/clip.mov" the components are "media" and "clip.mov", and the path passes. For
        // "media/" the second start equals the length, which gives an empty component and a
        // refusal. Only a whole ".." is refused, so "a..b" passes.
        if (component.empty() || component == "..") return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

}  // namespace

void ExternalFileReference::encode(json::Encoder& encoder) const {
    encoder.encode("originalFileName", originalFileName);
    encoder.encode("portablePathHint", portablePathHint);
    encoder.encode("bookmarkID", bookmarkID);
}

ExternalFileReference ExternalFileReference::decode(const json::Decoder& decoder) {
    return {decoder.decode<std::string>("originalFileName"), decoder.decodeIfPresent<std::string>("portablePathHint"),
            decoder.decodeIfPresent<BookmarkID>("bookmarkID")};
}

ProjectFileReference::ProjectFileReference(std::string_view relativePath) : relativePath_(relativePath) {
    // Must come before the check, which splits at '/' only: a\..\b has to become a/../b for its
    // ".." to be seen. The changed form is the one kept and written.
    std::replace(relativePath_.begin(), relativePath_.end(), '\\', '/');
    // The parameter still views the caller's text, so the error shows the path as given.
    if (!isAcceptableRelativePath(relativePath_)) throw EditorAssetError::invalidProjectRelativePath(std::string(relativePath));
}

// Written as a bare string, not an object, so decode reads a string value.
void ProjectFileReference::encode(json::Encoder& encoder) const { encoder.setString(relativePath_); }

ProjectFileReference ProjectFileReference::decode(const json::Decoder& decoder) {
    return ProjectFileReference(decoder.stringValue());
}

void AssetGenerationProvenance::encode(json::Encoder& encoder) const {
    encoder.encode("generatorIdentifier", generatorIdentifier);
    encoder.encode("generatorVersion", generatorVersion);
    encoder.encode("parameters", parameters);  // {} when empty
}

AssetGenerationProvenance AssetGenerationProvenance::decode(const json::Decoder& decoder) {
    // The first two values are both strings matched by position, so swapping them would compile
    // unnoticed.
    return {decoder.decode<std::string>("generatorIdentifier"), decoder.decode<std::string>("generatorVersion"),
            decoder.decode<std::map<std::string, std::string>>("parameters")};
}

namespace asset_origin {

void ExternalFile::encode(json::Encoder& encoder) const { encoder.encode("_0", reference); }
ExternalFile ExternalFile::decode(const json::Decoder& decoder) { return {decoder.decode<ExternalFileReference>("_0")}; }

void ProjectFile::encode(json::Encoder& encoder) const { encoder.encode("_0", reference); }
ProjectFile ProjectFile::decode(const json::Decoder& decoder) { return {decoder.decode<ProjectFileReference>("_0")}; }

void Generated::encode(json::Encoder& encoder) const { encoder.encode("_0", provenance); }
Generated Generated::decode(const json::Decoder& decoder) { return {decoder.decode<AssetGenerationProvenance>("_0")}; }

}  // namespace asset_origin
}  // namespace zentavo::editor
