#pragma once

#include "Foundation/Error.h"

#include <string>

namespace zentavo::render {

// Failures of the re-encode path's own making (the media layer's errors pass through as they
// are). The export operation reports them inside exportFailed.
class RenderBackendError final : public Error {
public:
    enum class Kind {
        readerRejectedVideoOutput,
        writerRejectedVideoInput,
        readerRejectedAudioOutput,
        writerRejectedAudioInput,
        noMediaOutputs,
        readerCouldNotStart,
        writerCouldNotStart,
        couldNotAppendSample,
        readerDidNotComplete,
        writerDidNotComplete,
    };

    explicit RenderBackendError(Kind kind) : kind_(kind) {}
    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] std::string message() const override;
    friend bool operator==(const RenderBackendError& a, const RenderBackendError& b) {
        return a.kind_ == b.kind_;
    }

private:
    Kind kind_;
};

}  // namespace zentavo::render
