#pragma once

#include "Foundation/Concurrency/Completion.h"
#include "Foundation/Time/ContinuousClock.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace zentavo::core {

// The vocabulary of filter transitions. Durations are measured on the continuous clock, from
// just before an apply started to just after it returned or failed.
using CaptureTransitionDuration = ContinuousClock::Duration;

template <class Recipe>
struct CaptureTransitionRequest {
    std::uint64_t generation = 0;
    Recipe recipe;

    friend bool operator==(const CaptureTransitionRequest&, const CaptureTransitionRequest&) = default;
};

// Why a finished apply no longer counts as applied.
struct TransitionSupersededBy {
    std::uint64_t generation = 0;  // the newest generation submitted when the apply was judged
    friend bool operator==(const TransitionSupersededBy&, const TransitionSupersededBy&) = default;
};
struct TransitionControllerClosed {
    friend bool operator==(const TransitionControllerClosed&, const TransitionControllerClosed&) = default;
};
using CaptureTransitionStaleReason = std::variant<TransitionSupersededBy, TransitionControllerClosed>;

enum class CaptureTransitionDiscardReason { controllerClosed };

// The six outcomes of one request.
template <class Output>
struct TransitionApplied {
    std::uint64_t generation = 0;
    Output output;
    CaptureTransitionDuration duration{};
    friend bool operator==(const TransitionApplied&, const TransitionApplied&) = default;
};
template <class Output>
struct TransitionStale {
    std::uint64_t generation = 0;
    Output output;
    CaptureTransitionStaleReason reason;
    CaptureTransitionDuration duration{};
    friend bool operator==(const TransitionStale&, const TransitionStale&) = default;
};
// Still waiting when a newer request replaced it; never applied.
struct TransitionSupersededBeforeApply {
    std::uint64_t generation = 0;
    std::uint64_t supersededBy = 0;
    friend bool operator==(const TransitionSupersededBeforeApply&, const TransitionSupersededBeforeApply&) = default;
};
// Still waiting when the controller closed; never applied.
struct TransitionDiscardedBeforeApply {
    std::uint64_t generation = 0;
    CaptureTransitionDiscardReason reason = CaptureTransitionDiscardReason::controllerClosed;
    friend bool operator==(const TransitionDiscardedBeforeApply&, const TransitionDiscardedBeforeApply&) = default;
};
struct TransitionFailed {
    std::uint64_t generation = 0;
    std::string message;
    std::optional<CaptureTransitionStaleReason> staleReason;  // set when it had also become stale
    CaptureTransitionDuration duration{};
    friend bool operator==(const TransitionFailed&, const TransitionFailed&) = default;
};
// Submitted after the controller closed; it got no generation.
struct TransitionRejectedClosed {
    friend bool operator==(const TransitionRejectedClosed&, const TransitionRejectedClosed&) = default;
};

template <class Output>
using CaptureTransitionResult =
    std::variant<TransitionApplied<Output>, TransitionStale<Output>, TransitionSupersededBeforeApply,
                 TransitionDiscardedBeforeApply, TransitionFailed, TransitionRejectedClosed>;

// Every result is also published as an event.
template <class Recipe, class Output>
struct TransitionCompleted {
    CaptureTransitionRequest<Recipe> request;
    CaptureTransitionResult<Output> result;
    friend bool operator==(const TransitionCompleted&, const TransitionCompleted&) = default;
};
template <class Recipe>
struct TransitionRejectedAfterClose {
    Recipe recipe;
    friend bool operator==(const TransitionRejectedAfterClose&, const TransitionRejectedAfterClose&) = default;
};
template <class Recipe, class Output>
using CaptureTransitionEvent = std::variant<TransitionCompleted<Recipe, Output>, TransitionRejectedAfterClose<Recipe>>;

// A submitted request's handle: its generation (absent when rejected) and its one result,
// which any number of tasks may await, before or after it is known.
template <class Output>
struct CaptureTransitionSubmission {
    std::optional<std::uint64_t> generation;
    Completion<CaptureTransitionResult<Output>> completion;

    [[nodiscard]] asio::awaitable<CaptureTransitionResult<Output>> result() const { return completion.value(); }
};

}  // namespace zentavo::core
