#pragma once

#include "ZentavoCore/Selection/Geometry.h"

#include <cstdint>

namespace zentavo::core {

// One window as application discovery sees it.
struct ApplicationWindowSnapshot {
    std::uint32_t id = 0;  // the window server's window number
    Rect frame;
    std::int64_t layer = 0;
    bool isOnScreen = false;
    bool isActive = false;

    friend bool operator==(const ApplicationWindowSnapshot&, const ApplicationWindowSnapshot&) = default;
};

}  // namespace zentavo::core
