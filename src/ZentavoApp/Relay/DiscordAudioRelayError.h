/*
 * Carries a failure case and an optional detail, which message() joins into one sentence;
 * cannotCreateFormat has a fixed text and leaves the detail out.
 */
#pragma once

#include "Foundation/Error.h"

#include <string>

namespace zentavo::app {

// Why the relay's playback could not start.
class DiscordAudioRelayError final : public Error {
public:
    enum class Case { cannotStartPlayback, cannotCreateSink, cannotCreateFormat };
    DiscordAudioRelayError(Case errorCase, std::string detail = {}) : case_(errorCase), detail_(std::move(detail)) {}
    [[nodiscard]] Case errorCase() const { return case_; }
    [[nodiscard]] std::string message() const override;

private:
    Case case_;
    std::string detail_;
};

}  // namespace zentavo::app
