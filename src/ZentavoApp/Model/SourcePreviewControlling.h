#pragma once

#include "ZentavoCore/Previews/SourcePreviewWindowDescriptor.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <vector>

namespace zentavo::app {

// What the application model needs of the source-preview store: pausing it around a
// session, the current window catalog and news of each new catalog.
class SourcePreviewControlling {
public:
    virtual ~SourcePreviewControlling() = default;
    // Pauses preview capture and waits (at most the drain time-out) for a running refresh.
    virtual asio::awaitable<void> suspendForSession() = 0;
    virtual void resumeAfterSession() = 0;
    virtual void stop() = 0;
    [[nodiscard]] virtual std::vector<core::SourcePreviewWindowDescriptor> windows() const = 0;
    [[nodiscard]] virtual std::uint64_t windowCatalogGeneration() const = 0;
    // Called on the main actor with each new generation after the one current at the call.
    virtual void observeWindowCatalog(std::function<void(std::uint64_t)> observer) = 0;
};

}  // namespace zentavo::app
