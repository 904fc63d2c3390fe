/*
 * Turns the lock state, source mode, phase and shortcut title into the texts and icon name of the
 * lock control. Two checks first rule out showing it at all; a locked state then names its target,
 * and other states offer to lock in words that follow the mode. The help text comes last because
 * it repeats the chosen action title.
 */
#include "ZentavoApp/Model/CaptureLockControlPresentation.h"

#include "ZentavoCore/ApplicationPolicies/CaptureLockPresentationPolicy.h"

namespace zentavo::app {

std::optional<CaptureLockControlPresentation> CaptureLockControlPresentation::make(
    const core::CaptureLockState& state, core::SourceMode sourceMode, core::RecordingPhase phase,
    const std::string& shortcutTitle) {
    if (!core::CaptureLockPresentationPolicy::shouldPresent(sourceMode, phase)) return std::nullopt;
    if (std::holds_alternative<core::CaptureLockState::Unsupported>(state.value)) return std::nullopt;
    const bool follow = sourceMode == core::SourceMode::followMouse;
    CaptureLockControlPresentation p;
    if (const auto* locked = std::get_if<core::CaptureLockState::Locked>(&state.value)) {
        std::string target;
        if (const auto* display = std::get_if<core::CaptureLockTarget::Display>(&locked->target.value)) {
            target = display->display.name;
        } else {
            // std::get throws for a target that is neither display nor window, so a new kind needs
            // its own branch. An application called Notes gives "Locked: Notes window".
            target = std::get<core::CaptureLockTarget::Window>(locked->target.value).application.name + " window";
        }
        p.isLocked = true;
        p.statusText = "Locked: " + target;
        p.actionTitle = "Resume Following";
        p.compactActionTitle = "Resume Following";
        p.overlayTitle = target;
        p.systemImage = "lock.fill";
    } else {
        p.statusText = follow ? "Following pointer" : "Following application focus";
        p.actionTitle = follow ? "Lock to Current Screen" : "Lock to Focused Window";
        p.compactActionTitle = "Lock Capture";
        p.overlayTitle = "Lock";
        p.systemImage = "lock.open";
    }
    p.helpText = p.actionTitle + " (" + shortcutTitle + ")";
    return p;
}

}  // namespace zentavo::app
