/*
 * Answers, from the source mode and the recording phase, whether the lock control is shown and
 * whether it can be used. Each question builds on the one before it, and the last overload adds
 * the lock's state and the content being captured.
 */
#include "ZentavoCore/ApplicationPolicies/CaptureLockPresentationPolicy.h"

#include "ZentavoCore/ApplicationPolicies/OverlayVisibilityPolicy.h"

namespace zentavo::core {

bool CaptureLockPresentationPolicy::isSupported(SourceMode sourceMode) {
    return sourceMode == SourceMode::followMouse || usesApplicationSelection(sourceMode);
}

bool CaptureLockPresentationPolicy::shouldPresent(SourceMode sourceMode, RecordingPhase phase) {
    // Wider than canToggle: while stopping, the control is still shown but can't be toggled.
    return isSupported(sourceMode) && OverlayVisibilityPolicy::shouldShow(phase);
}

bool CaptureLockPresentationPolicy::canToggle(SourceMode sourceMode, RecordingPhase phase) {
    return isSupported(sourceMode) && (phase == RecordingPhase::recording || phase == RecordingPhase::paused);
}

bool CaptureLockPresentationPolicy::canToggle(SourceMode sourceMode, RecordingPhase phase,
                                              const CaptureLockState& lockState,
                                              const std::optional<ActiveCaptureContentState>& activeContentState) {
    if (!canToggle(sourceMode, phase)) return false;
    // Tested before the content, so a held lock can be released even when activeContentState is
    // empty.
    if (lockState.isLocked()) return true;
    if (!activeContentState) return false;
    if (sourceMode == SourceMode::followMouse) {
        return std::holds_alternative<ActiveCaptureContentState::CapturingDisplay>(activeContentState->value);
    }
    // The modes left here select applications, so a captured display isn't enough to engage the
    // lock.
    return std::holds_alternative<ActiveCaptureContentState::CapturingApplication>(activeContentState->value);
}

}  // namespace zentavo::core
