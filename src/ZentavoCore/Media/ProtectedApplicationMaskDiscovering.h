#pragma once

#include "ZentavoCore/Capture/ProtectedApplicationFilterPolicy.h"
#include "ZentavoCore/Media/ProtectedApplicationMaskSnapshot.h"
#include "ZentavoCore/Selection/DisplayDescriptor.h"
#include "ZentavoCore/Selection/Geometry.h"

#include <asio/awaitable.hpp>

namespace zentavo::core {

// Finds where protected applications' windows lie on a display. Throws the platform's error
// when the windows cannot be read; the caller then masks the whole canvas.
class ProtectedApplicationMaskDiscovering {
public:
    virtual ~ProtectedApplicationMaskDiscovering() = default;

    [[nodiscard]] virtual asio::awaitable<ProtectedApplicationMaskSnapshot> protectedApplicationMask(
        ApplicationIdentitySet protectedIdentities, DisplayDescriptor display, Size canvasSize) = 0;

protected:
    ProtectedApplicationMaskDiscovering() = default;
    ProtectedApplicationMaskDiscovering(const ProtectedApplicationMaskDiscovering&) = default;
    ProtectedApplicationMaskDiscovering& operator=(const ProtectedApplicationMaskDiscovering&) = default;
};

}  // namespace zentavo::core
