/*
 * Carries one writer failure as a variant of small structs, each holding just the values its text
 * needs. Callers can branch on errorCase(), compare whole errors, or ask for the full or the
 * shortened text.
 */
#pragma once

#include "Foundation/Error.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

namespace zentavo::core {

class MediaWriterError final : public Error {
public:
    struct CannotStart { std::string text; bool operator==(const CannotStart&) const = default; };
    // When the queue is full the count includes the refused chunk, so 256 waiting buffers are
    // reported as 257. From finish() it is the number of buffers dropped.
    struct AudioBackpressureExceeded {
        std::int64_t pendingBuffers;
        bool operator==(const AudioBackpressureExceeded&) const = default;
    };
    struct AppendFailed {
        std::string track;
        std::string underlying;
        bool operator==(const AppendFailed&) const = default;
    };
    struct FinalizationFailed {
        std::filesystem::path temporaryURL;
        std::string underlying;
        bool operator==(const FinalizationFailed&) const = default;
    };
    struct CannotAddVideoInput { bool operator==(const CannotAddVideoInput&) const = default; };
    struct CannotAddAudioInput { bool operator==(const CannotAddAudioInput&) const = default; };
    struct NoVideoFrames { bool operator==(const NoVideoFrames&) const = default; };

    using Case = std::variant<CannotStart, AudioBackpressureExceeded, AppendFailed, FinalizationFailed,
                              CannotAddVideoInput, CannotAddAudioInput, NoVideoFrames>;

    // Each alternative converts to Case by itself, so a throw site passes the struct directly, as
    // in MediaWriterError(NoVideoFrames{}).
    explicit MediaWriterError(Case errorCase) : case_(std::move(errorCase)) {}

    [[nodiscard]] const Case& errorCase() const { return case_; }
    [[nodiscard]] std::string message() const override;
    // The failure named for people watching a shared live window: no path, and none of the
    // encoder's or file system's own text.
    [[nodiscard]] std::string audienceMessage() const;
    // Equal means the same alternative with equal fields, underlying text included.
    bool operator==(const MediaWriterError& other) const { return case_ == other.case_; }

private:
    Case case_;
};

}  // namespace zentavo::core
