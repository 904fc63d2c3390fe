/*
 * Gives the default window snapshot, which ignores its arguments and completes with nothing; a
 * subclass overrides it to serve windows.
 */
#include "ZentavoCore/Discovery/ApplicationDiscovering.h"

namespace zentavo::core {

asio::awaitable<std::optional<SelectedWindowCaptureSnapshot>> ApplicationDiscovering::captureWindowSnapshot(
    SelectedWindowReference, std::optional<std::uint32_t>, std::optional<std::uint32_t>) {
    co_return std::nullopt;
}

}  // namespace zentavo::core
