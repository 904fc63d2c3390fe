/*
 * Supplies the defaults for the optional part of capture control: filter updates fall back on
 * switchDisplay and the queries answer with nothing, so an implementation that builds
 * switchDisplay on updateCaptureFilter has to override the latter, or the two would call each
 * other without end.
 */
#include "ZentavoCore/Capture/ScreenCaptureControlling.h"

#include "ZentavoCore/Capture/CaptureEngineError.h"

namespace zentavo::core {

asio::awaitable<CaptureFilterTransitionResult> ScreenCaptureControlling::updateCaptureFilter(CaptureFilterRecipe recipe) {
    const auto* display = std::get_if<capture_target::Display>(&recipe.target);
    // An identity without a last known display ID compares unequal and is refused too: target 5
    // with last known 5 goes on, while 5 with 7 or with none fails before switchDisplay is called.
    const bool honoured = display != nullptr && recipe.expectedDisplayIdentity &&
                          recipe.expectedDisplayIdentity->lastKnownDisplayID == display->displayID;
    if (!honoured) {
        co_return TransitionFailed{0, CaptureEngineError::unsupportedOutput().errorDescription(), std::nullopt, {}};
    }
    std::exception_ptr failure;
    try {
        co_await switchDisplay(*recipe.expectedDisplayIdentity, recipe.includeRecorderWindows);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_return TransitionFailed{0, errorDescription(failure), std::nullopt, {}};
    }
    AppliedCaptureFilter applied;
    applied.displayID = display->displayID;
    co_return TransitionApplied<AppliedCaptureFilter>{0, std::move(applied), {}};
}

asio::awaitable<std::optional<CaptureTransitionSnapshot>> ScreenCaptureControlling::captureTransitionSnapshot() {
    co_return std::nullopt;
}

asio::awaitable<std::optional<ProcessIdentifierSet>> ScreenCaptureControlling::currentProtectedProcessIdentifiers() {
    co_return std::nullopt;
}

asio::awaitable<std::shared_ptr<const void>> ScreenCaptureControlling::retainSampleGuards() { co_return nullptr; }

}  // namespace zentavo::core
