#pragma once

#include "Foundation/Error.h"

#include <string>

namespace zentavo::core {

// Failures of the session's media pipeline itself; its parts report their own error types.
class MediaPipelineError final : public Error {
public:
    enum class Case { invalidSyntheticTimestamp, noSourceFrames };

    explicit MediaPipelineError(Case errorCase) : case_(errorCase) {}

    [[nodiscard]] Case errorCase() const { return case_; }
    [[nodiscard]] std::string message() const override;
    bool operator==(const MediaPipelineError& other) const { return case_ == other.case_; }

private:
    Case case_;
};

}  // namespace zentavo::core
