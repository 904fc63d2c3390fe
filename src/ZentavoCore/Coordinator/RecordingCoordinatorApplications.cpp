// Application focus, following the frontmost selected application, and the selected window.
#include "ZentavoCore/Coordinator/RecordingCoordinator.h"

// GCC 12 reports asio's coroutine frames, allocated and freed by asio's own operators, as
// mismatched once a callee coroutine is inlined; clang and later GCC do not.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace zentavo::core {

asio::awaitable<void> RecordingCoordinator::beginApplicationFocusMonitoring() { co_return; }

asio::awaitable<void> RecordingCoordinator::evaluateSelectedWindow(bool, std::optional<std::vector<DisplayDescriptor>>,
                                                                   std::optional<DisplayDescriptor>) {
    co_return;
}

}  // namespace zentavo::core
