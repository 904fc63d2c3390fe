// Following the pointer across displays, switching the captured display and recovering a lost
// fixed display.
#include "ZentavoCore/Coordinator/RecordingCoordinator.h"

// GCC 12 reports asio's coroutine frames, allocated and freed by asio's own operators, as
// mismatched once a callee coroutine is inlined; clang and later GCC do not.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace zentavo::core {

void RecordingCoordinator::beginDisplayMonitoring() {}

asio::awaitable<bool> RecordingCoordinator::recoverFixedDisplay(std::uint32_t displayID) {
    auto self = shared_from_this();
    auto operation = [self, displayID] { return self->recoverFixedDisplayOnActor(displayID); };
    co_return co_await call(std::move(operation));
}

asio::awaitable<bool> RecordingCoordinator::recoverFixedDisplayOnActor(std::uint32_t) { co_return false; }

}  // namespace zentavo::core
