/*
 * Defines one exception type whose variant says which step failed. Code that throws picks an
 * alternative and wraps it; code that catches can inspect it through errorCase() or take the text
 * from message(). Adding an alternative means extending both the Case list and the visitor behind
 * message().
 */
#pragma once

#include "Foundation/Error.h"

#include <cstdint>
#include <string>
#include <variant>

namespace zentavo::core {

// Failures of audio conversion and of building mixed audio for the writer. A status is the
// failing call's signed 32-bit code.
class AudioPipelineError final : public Error {
public:
    // The alternatives with a status differ in type although their contents look alike, so the
    // same code from two different calls stays distinguishable.
    struct CannotReadBufferList { std::int32_t status; bool operator==(const CannotReadBufferList&) const = default; };
    // Holds the reason as text rather than a code; message() puts it after a fixed prefix.
    struct ConversionFailed { std::string text; bool operator==(const ConversionFailed&) const = default; };
    struct CannotCreateBlockBuffer { std::int32_t status; bool operator==(const CannotCreateBlockBuffer&) const = default; };
    struct CannotCreateFormatDescription { std::int32_t status; bool operator==(const CannotCreateFormatDescription&) const = default; };
    struct CannotCreateSampleBuffer { std::int32_t status; bool operator==(const CannotCreateSampleBuffer&) const = default; };
    // Alternatives without fields carry no detail, so two of the same kind always compare equal.
    struct MissingFormatDescription { bool operator==(const MissingFormatDescription&) const = default; };
    struct UnsupportedInputFormat { bool operator==(const UnsupportedInputFormat&) const = default; };
    struct CannotCreateConverter { bool operator==(const CannotCreateConverter&) const = default; };
    struct CannotAllocatePCMBuffer { bool operator==(const CannotAllocatePCMBuffer&) const = default; };
    // Also thrown by AudioSampleBufferFactory::make for a mixed block with no samples.
    struct MalformedPCMBuffer { bool operator==(const MalformedPCMBuffer&) const = default; };

    using Case = std::variant<CannotReadBufferList, ConversionFailed, CannotCreateBlockBuffer,
                              CannotCreateFormatDescription, CannotCreateSampleBuffer, MissingFormatDescription,
                              UnsupportedInputFormat, CannotCreateConverter, CannotAllocatePCMBuffer,
                              MalformedPCMBuffer>;

    explicit AudioPipelineError(Case errorCase) : case_(std::move(errorCase)) {}

    // The reference points into this object and must not outlive it.
    [[nodiscard]] const Case& errorCase() const { return case_; }
    [[nodiscard]] std::string message() const override;
    // Equal means the same alternative with the same contents: status -1 in CannotReadBufferList
    // does not equal status -1 in CannotCreateBlockBuffer.
    bool operator==(const AudioPipelineError& other) const { return case_ == other.case_; }

private:
    Case case_;
};

}  // namespace zentavo::core
