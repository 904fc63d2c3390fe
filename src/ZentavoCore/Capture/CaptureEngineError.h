#pragma once

#include "Foundation/Error.h"

#include <cstdint>
#include <exception>
#include <string>
#include <variant>

namespace zentavo::core {

// The capture engine's failures, each with its fixed English message.
class CaptureEngineError final : public Error {
public:
    struct DisplayUnavailable { std::uint32_t displayID; bool operator==(const DisplayUnavailable&) const = default; };
    struct DisplayIdentityChanged { std::uint32_t displayID; bool operator==(const DisplayIdentityChanged&) const = default; };
    struct StableDisplayIdentityUnavailable {
        std::uint32_t displayID;
        bool operator==(const StableDisplayIdentityUnavailable&) const = default;
    };
    struct WindowUnavailable { std::uint32_t windowID; bool operator==(const WindowUnavailable&) const = default; };
    struct FilterUpdateFailed { std::string message; bool operator==(const FilterUpdateFailed&) const = default; };
    struct ApplicationUnavailable { bool operator==(const ApplicationUnavailable&) const = default; };
    struct InvalidFilterRecipe { bool operator==(const InvalidFilterRecipe&) const = default; };
    struct StreamNotRunning { bool operator==(const StreamNotRunning&) const = default; };
    struct UnsupportedOutput { bool operator==(const UnsupportedOutput&) const = default; };
    struct TransitionDiscarded { bool operator==(const TransitionDiscarded&) const = default; };
    struct ProtectedApplicationBindingIncomplete {
        bool operator==(const ProtectedApplicationBindingIncomplete&) const = default;
    };

    using Case = std::variant<DisplayUnavailable, DisplayIdentityChanged, StableDisplayIdentityUnavailable,
                              WindowUnavailable, FilterUpdateFailed, ApplicationUnavailable, InvalidFilterRecipe,
                              StreamNotRunning, UnsupportedOutput, TransitionDiscarded,
                              ProtectedApplicationBindingIncomplete>;

    explicit CaptureEngineError(Case errorCase) : case_(std::move(errorCase)) {}

    static CaptureEngineError displayUnavailable(std::uint32_t id) { return CaptureEngineError(DisplayUnavailable{id}); }
    static CaptureEngineError displayIdentityChanged(std::uint32_t id) {
        return CaptureEngineError(DisplayIdentityChanged{id});
    }
    static CaptureEngineError stableDisplayIdentityUnavailable(std::uint32_t id) {
        return CaptureEngineError(StableDisplayIdentityUnavailable{id});
    }
    static CaptureEngineError windowUnavailable(std::uint32_t id) { return CaptureEngineError(WindowUnavailable{id}); }
    static CaptureEngineError filterUpdateFailed(std::string message) {
        return CaptureEngineError(FilterUpdateFailed{std::move(message)});
    }
    static CaptureEngineError applicationUnavailable() { return CaptureEngineError(ApplicationUnavailable{}); }
    static CaptureEngineError invalidFilterRecipe() { return CaptureEngineError(InvalidFilterRecipe{}); }
    static CaptureEngineError streamNotRunning() { return CaptureEngineError(StreamNotRunning{}); }
    static CaptureEngineError unsupportedOutput() { return CaptureEngineError(UnsupportedOutput{}); }
    static CaptureEngineError transitionDiscarded() { return CaptureEngineError(TransitionDiscarded{}); }
    static CaptureEngineError protectedApplicationBindingIncomplete() {
        return CaptureEngineError(ProtectedApplicationBindingIncomplete{});
    }

    [[nodiscard]] const Case& errorCase() const { return case_; }
    // The error's description; never empty.
    [[nodiscard]] std::string errorDescription() const;
    [[nodiscard]] std::string message() const override { return errorDescription(); }

    bool operator==(const CaptureEngineError& other) const { return case_ == other.case_; }

private:
    Case case_;
};

// The description a failure shows its user: message() of our errors, what() of any other
// exception, a fixed text for anything else.
[[nodiscard]] std::string errorDescription(const std::exception_ptr& error);

}  // namespace zentavo::core
