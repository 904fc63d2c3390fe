#pragma once

#include "ZentavoCore/Selection/Geometry.h"

namespace zentavo::core {

// The pointer position. Read off the main actor, from any thread: implementations are thread-safe.
class CursorPositionProviding {
public:
    virtual ~CursorPositionProviding() = default;

    // In global coordinates with the origin at the bottom-left of the main display.
    [[nodiscard]] virtual Point positionWithBottomLeftOrigin() = 0;

protected:
    CursorPositionProviding() = default;
    CursorPositionProviding(const CursorPositionProviding&) = default;
    CursorPositionProviding& operator=(const CursorPositionProviding&) = default;
};

}  // namespace zentavo::core
