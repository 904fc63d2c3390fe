#pragma once

#include "Foundation/Error.h"

#include <string>

namespace zentavo::platform {

// A failure of the FFmpeg layer. The category tells a caller what it can do about it; the text
// names the step and FFmpeg's own description.
class MediaError final : public Error {
public:
    enum class Category {
        invalidInput,  // the caller handed something the operation cannot take
        io,            // the file system refused
        codec,         // an encoder or the resampler failed or is missing
        state,         // the object is in a state that does not allow the operation
        videoTrack,    // the video encoder refused its configuration
        audioTrack,    // the audio encoder refused its configuration
    };

    MediaError(Category category, std::string text) : category_(category), text_(std::move(text)) {}

    [[nodiscard]] Category category() const { return category_; }
    [[nodiscard]] std::string message() const override { return text_; }

    // "<step>: <FFmpeg's text for code>"; the category follows from the code.
    static MediaError fromFFmpeg(const std::string& step, int code);

    // This error as it is told of the file `fileName` (a file's name, not its path): unchanged
    // when its text names the file already, else "<fileName>: <text>", in the same category.
    [[nodiscard]] MediaError naming(const std::string& fileName) const;

private:
    Category category_;
    std::string text_;
};

}  // namespace zentavo::platform
