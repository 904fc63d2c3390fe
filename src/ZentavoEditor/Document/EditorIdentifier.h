#pragma once

#include "Foundation/Error.h"
#include "Foundation/Hashing/KeyedHash.h"
#include "Foundation/Json/Coding.h"

#include <compare>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace zentavo::editor {

// The text handed to an identifier broke the identifier rule; carries it unchanged.
class EditorIdentifierError final : public Error {
public:
    static EditorIdentifierError invalidValue(std::string text) { return EditorIdentifierError(std::move(text)); }

    [[nodiscard]] const std::string& invalidText() const { return text_; }
    // For logs only; editor errors carry values, the user interface words them.
    [[nodiscard]] std::string message() const override;

    friend bool operator==(const EditorIdentifierError& a, const EditorIdentifierError& b) { return a.text_ == b.text_; }

private:
    explicit EditorIdentifierError(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

namespace detail {
// 1 to 128 bytes, each an ASCII letter, digit, "-", ".", "_" or ":".
[[nodiscard]] bool isValidEditorIdentifierText(std::string_view text);
[[nodiscard]] std::string randomEditorIdentifierText();
[[nodiscard]] std::string decodeEditorIdentifierText(const json::Decoder& decoder);
void encodeEditorIdentifierText(json::Encoder& encoder, const std::string& text);
}  // namespace detail

// A validated identifier of one kind of editor entity. Domains are never instantiated; they
// only keep an asset identifier from standing where a track identifier is expected. Since a
// valid text is ASCII, the string order is plain byte order.
template <typename Domain>
class EditorIdentifier {
public:
    // A fresh random UUID in lower case.
    EditorIdentifier() : rawValue_(detail::randomEditorIdentifierText()) {}

    // The text exactly as given; throws EditorIdentifierError::invalidValue when it breaks the rule.
    [[nodiscard]] static EditorIdentifier validating(std::string_view text) {
        if (!detail::isValidEditorIdentifierText(text)) throw EditorIdentifierError::invalidValue(std::string(text));
        return EditorIdentifier(std::string(text), Unchecked{});
    }

    [[nodiscard]] const std::string& rawValue() const { return rawValue_; }

    friend bool operator==(const EditorIdentifier&, const EditorIdentifier&) = default;
    friend std::strong_ordering operator<=>(const EditorIdentifier& a, const EditorIdentifier& b) {
        return a.rawValue_.compare(b.rawValue_) <=> 0;
    }

    // JSON: a bare string, read through validating().
    void encode(json::Encoder& encoder) const { detail::encodeEditorIdentifierText(encoder, rawValue_); }
    [[nodiscard]] static EditorIdentifier decode(const json::Decoder& decoder) {
        return validating(detail::decodeEditorIdentifierText(decoder));
    }

private:
    struct Unchecked {};
    EditorIdentifier(std::string text, Unchecked) : rawValue_(std::move(text)) {}
    std::string rawValue_;
};

struct ProjectIdentifierDomain;
struct AssetIdentifierDomain;
struct TrackIdentifierDomain;
struct TimelineItemIdentifierDomain;
struct TransitionIdentifierDomain;
struct MarkerIdentifierDomain;
struct LinkGroupIdentifierDomain;
struct BookmarkIdentifierDomain;
struct CommandIdentifierDomain;

using ProjectID = EditorIdentifier<ProjectIdentifierDomain>;
using AssetID = EditorIdentifier<AssetIdentifierDomain>;
using TrackID = EditorIdentifier<TrackIdentifierDomain>;
using TimelineItemID = EditorIdentifier<TimelineItemIdentifierDomain>;
using TransitionID = EditorIdentifier<TransitionIdentifierDomain>;
using MarkerID = EditorIdentifier<MarkerIdentifierDomain>;
using LinkGroupID = EditorIdentifier<LinkGroupIdentifierDomain>;
using BookmarkID = EditorIdentifier<BookmarkIdentifierDomain>;
using CommandID = EditorIdentifier<CommandIdentifierDomain>;

}  // namespace zentavo::editor

// Identifiers come from project files anyone may write, so they are hashed under the process's
// key. Not noexcept, so that libstdc++ keeps each node's hash (see TextHash).
template <typename Domain>
struct std::hash<zentavo::editor::EditorIdentifier<Domain>> {
    std::size_t operator()(const zentavo::editor::EditorIdentifier<Domain>& id) const { return zentavo::TextHash{}(id.rawValue()); }
};
