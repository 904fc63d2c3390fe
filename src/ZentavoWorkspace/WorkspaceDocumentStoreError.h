/*
 * Gathers the ways saving or loading a workspace document can fail into a single exception type.
 * Each case is a small struct with just the data its text needs, and a variant holds the one that
 * happened. Callers can inspect that case or show message().
 */
#pragma once

#include "Foundation/Error.h"
#include "ZentavoWorkspace/DocumentURL.h"

#include <string>
#include <variant>

namespace zentavo::workspace {

// Why a workspace document could not be saved or loaded. message() is the text for the user;
// message payloads are the descriptions of the underlying failures.
class WorkspaceDocumentStoreError final : public Error {
public:
    // Holds the folder that was looked for, not the document's own address.
    struct ParentDirectoryUnavailable {
        DocumentURL parent;
        bool operator==(const ParentDirectoryUnavailable&) const = default;
    };
    struct DestinationIsDirectory {
        DocumentURL destination;
        bool operator==(const DestinationIsDirectory&) const = default;
    };
    // Has no address because encoding fails before the destination file is read or written.
    struct EncodingFailed {
        std::string message;
        bool operator==(const EncodingFailed&) const = default;
    };
    struct ReadingFailed {
        DocumentURL url;
        std::string message;
        bool operator==(const ReadingFailed&) const = default;
    };
    // Covers both a file over the byte limit and JSON that exceeds the decoding bounds; the reason
    // is a fragment without a full stop.
    struct TooLarge {
        DocumentURL url;
        std::string reason;  // "it is larger than 64 MB"
        bool operator==(const TooLarge&) const = default;
    };
    struct DecodingFailed {
        DocumentURL url;
        std::string message;
        bool operator==(const DecodingFailed&) const = default;
    };
    struct WritingFailed {
        DocumentURL url;
        std::string message;
        bool operator==(const WritingFailed&) const = default;
    };
    // Carries no data, so two of these are always equal.
    struct DestinationMustBeFileURL {
        bool operator==(const DestinationMustBeFileURL&) const = default;
    };
    using Case = std::variant<ParentDirectoryUnavailable, DestinationIsDirectory, EncodingFailed, ReadingFailed, TooLarge, DecodingFailed,
                              WritingFailed, DestinationMustBeFileURL>;

    explicit WorkspaceDocumentStoreError(Case value) : case_(std::move(value)) {}

    // Lets a caller react to a particular case, for example with std::get_if, instead of comparing
    // texts.
    [[nodiscard]] const Case& errorCase() const { return case_; }
    [[nodiscard]] std::string message() const override;

    // Equal means the same alternative with equal payloads, which is why each case struct defines
    // its own comparison. Two WritingFailed errors for one file with different messages differ.
    friend bool operator==(const WorkspaceDocumentStoreError& a, const WorkspaceDocumentStoreError& b) {
        return a.case_ == b.case_;
    }

private:
    Case case_;
};

}  // namespace zentavo::workspace
