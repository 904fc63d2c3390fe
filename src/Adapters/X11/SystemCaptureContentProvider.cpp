/*
 * Offers the discovery source's blocking read as an awaitable, and passes display identifier
 * lookups to the display provider. Given a session, both helpers are built on that same one.
 */
#include "Adapters/X11/SystemCaptureContentProvider.h"

#include "Foundation/Concurrency/Blocking.h"
#include "Platform/X11/DesktopEntryIndex.h"
#include "Platform/X11/X11Session.h"
#include "Adapters/X11/SystemApplicationDiscoverySource.h"
#include "Adapters/X11/SystemDisplayProvider.h"

#include <functional>
#include <optional>

namespace zentavo::platform {

SystemCaptureContentProvider::SystemCaptureContentProvider()
    : discovery_(std::make_shared<SystemApplicationDiscoverySource>()), displays_(std::make_shared<SystemDisplayProvider>()) {}

SystemCaptureContentProvider::SystemCaptureContentProvider(std::shared_ptr<platform::X11Session> session)
    : discovery_(std::make_shared<SystemApplicationDiscoverySource>(session, platform::DesktopEntryIndex::shared())),
      displays_(std::make_shared<SystemDisplayProvider>(session)) {}

SystemCaptureContentProvider::~SystemCaptureContentProvider() = default;

asio::awaitable<core::ShareableContent> SystemCaptureContentProvider::shareableContent() {
    // Owned by both the coroutine and the read function, so the place written to exists as long as
    // either does. It stays empty until the read succeeds.
    auto result = std::make_shared<std::optional<core::ShareableContent>>();
    // A named function, not a lambda temporary inside the co_await: GCC 12 destroys such a
    // temporary twice.
    std::function<void(std::stop_token)> read = [discovery = discovery_, result](std::stop_token) {
        result->emplace(discovery->shareableContent());
    };
    // The read holds its own reference to the discovery source. The result may be unwrapped only
    // after this await, since nothing else fills it.
    co_await runBlockingVoid(std::move(read));
    co_return std::move(**result);
}

std::string SystemCaptureContentProvider::systemPersistentIdentifier(std::uint32_t displayID) {
    return displays_->systemPersistentIdentifier(displayID);
}

}  // namespace zentavo::platform
