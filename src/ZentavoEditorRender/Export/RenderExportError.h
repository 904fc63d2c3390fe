#pragma once

#include "Foundation/Error.h"
#include "ZentavoEditorRender/Export/RenderExportSettings.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace zentavo::render {

// Why an export failed, with a fixed English text per case.
class RenderExportError final : public Error {
public:
    enum class Kind {
        outputAlreadyExists,
        outputDirectoryUnavailable,
        invalidVideoBitRate,
        unsupportedOutputType,
        exportFailed,
        validationFailed,
        couldNotPublishOutput,
        invalidSelectedRange,
        incompatibleContainer,
        audioOnlyRequiresAudio,
        videoExportRequiresVideo,
        operationAlreadyStarted,
        noCompatibleExportPreset,
        memoryBudgetExceeded,
        tooManySourceFiles,
    };

    // The payload of exportFailed and validationFailed.
    struct Failure {
        std::string message;
        std::optional<std::filesystem::path> stagedOutput;
        friend bool operator==(const Failure&, const Failure&) = default;
    };
    // The payload of memoryBudgetExceeded: what the export needs or grew by, and its budget, in bytes.
    struct MemoryUse {
        std::int64_t needed = 0;
        std::int64_t budget = 0;
        friend bool operator==(const MemoryUse&, const MemoryUse&) = default;
    };
    // The payload of tooManySourceFiles: the different files the export would read, and how many it may.
    struct FileCount {
        std::int64_t files = 0;
        std::int64_t maximum = 0;
        friend bool operator==(const FileCount&, const FileCount&) = default;
    };
    using Payload = std::variant<std::monostate, std::filesystem::path, std::int64_t, RenderOutputContainer, Failure,
                                 MemoryUse, FileCount>;

    [[nodiscard]] static RenderExportError outputAlreadyExists(std::filesystem::path output);
    [[nodiscard]] static RenderExportError outputDirectoryUnavailable(std::filesystem::path directory);
    [[nodiscard]] static RenderExportError invalidVideoBitRate(std::int64_t bitRate);
    [[nodiscard]] static RenderExportError unsupportedOutputType(RenderOutputContainer container);
    [[nodiscard]] static RenderExportError exportFailed(std::string message,
                                                        std::optional<std::filesystem::path> stagedOutput);
    [[nodiscard]] static RenderExportError validationFailed(std::string message,
                                                            std::optional<std::filesystem::path> stagedOutput);
    [[nodiscard]] static RenderExportError couldNotPublishOutput(std::filesystem::path output);
    // The export needs, or grew by, more memory than its budget; nothing was published.
    [[nodiscard]] static RenderExportError memoryBudgetExceeded(std::int64_t needed, std::int64_t budget);
    // The export's assets are more different files than one export may read; nothing was read.
    [[nodiscard]] static RenderExportError tooManySourceFiles(std::int64_t files, std::int64_t maximum);
    // The cases without payload.
    [[nodiscard]] static RenderExportError plain(Kind kind);

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] const Payload& payload() const { return payload_; }
    [[nodiscard]] std::string message() const override;

    friend bool operator==(const RenderExportError& a, const RenderExportError& b) {
        return a.kind_ == b.kind_ && a.payload_ == b.payload_;
    }

private:
    RenderExportError(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

    Kind kind_;
    Payload payload_;
};

}  // namespace zentavo::render
