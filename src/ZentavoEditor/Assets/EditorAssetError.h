#pragma once

#include "Foundation/Error.h"

#include <string>
#include <variant>

namespace zentavo::editor {

// The error of the asset records: carries values; equal when case and payload are equal
// (a NaN frame rate is never equal).
class EditorAssetError final : public Error {
public:
    struct InvalidProjectRelativePath {
        std::string path;  // as it was passed in, before backslashes were replaced
        bool operator==(const InvalidProjectRelativePath&) const = default;
    };
    struct InvalidFrameRate {
        double frameRate;
        bool operator==(const InvalidFrameRate&) const = default;
    };
    struct NonPositiveAssetDuration {
        bool operator==(const NonPositiveAssetDuration&) const = default;
    };
    struct InvalidAudioFormat {
        bool operator==(const InvalidAudioFormat&) const = default;
    };
    // Part of the enumeration; nothing raises it yet.
    struct InvalidDescriptor {
        bool operator==(const InvalidDescriptor&) const = default;
    };
    using Case = std::variant<InvalidProjectRelativePath, InvalidFrameRate, NonPositiveAssetDuration, InvalidAudioFormat,
                              InvalidDescriptor>;

    static EditorAssetError invalidProjectRelativePath(std::string path) {
        return EditorAssetError(InvalidProjectRelativePath{std::move(path)});
    }
    static EditorAssetError invalidFrameRate(double frameRate) { return EditorAssetError(InvalidFrameRate{frameRate}); }
    static EditorAssetError nonPositiveAssetDuration() { return EditorAssetError(NonPositiveAssetDuration{}); }
    static EditorAssetError invalidAudioFormat() { return EditorAssetError(InvalidAudioFormat{}); }
    static EditorAssetError invalidDescriptor() { return EditorAssetError(InvalidDescriptor{}); }

    [[nodiscard]] const Case& errorCase() const { return case_; }
    [[nodiscard]] std::string message() const override;  // for logs

    friend bool operator==(const EditorAssetError& a, const EditorAssetError& b) { return a.case_ == b.case_; }

private:
    explicit EditorAssetError(Case value) : case_(std::move(value)) {}
    Case case_;
};

}  // namespace zentavo::editor
