// Capture Lock: holding the captured display or window while the pointer or focus moves on.
#include "ZentavoCore/Coordinator/RecordingCoordinator.h"

// GCC 12 reports asio's coroutine frames, allocated and freed by asio's own operators, as
// mismatched once a callee coroutine is inlined; clang and later GCC do not.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace zentavo::core {

CaptureLockState RecordingCoordinator::captureLockStateNow() const {
    if (captureLockTarget_) {
        if (const auto* display = std::get_if<DisplayDescriptor>(&*captureLockTarget_)) {
            return CaptureLockState::locked(CaptureLockTarget::display(*display));
        }
        const auto& window = std::get<CaptureLockWindowCandidate>(*captureLockTarget_);
        return CaptureLockState::locked(CaptureLockTarget::window(window.application, window.reference.windowID));
    }
    if (!sessionToken_ || !settings_) return CaptureLockState::unsupported();
    return supportsCaptureLock(settings_->sourceMode) ? CaptureLockState::unlocked() : CaptureLockState::unsupported();
}

asio::awaitable<CaptureLockState> RecordingCoordinator::toggleCaptureLock() {
    auto self = shared_from_this();
    auto operation = [self] { return self->toggleCaptureLockOnActor(); };
    co_return co_await call(std::move(operation));
}

asio::awaitable<CaptureLockState> RecordingCoordinator::toggleCaptureLockOnActor() {
    co_return captureLockStateNow();
}

}  // namespace zentavo::core
