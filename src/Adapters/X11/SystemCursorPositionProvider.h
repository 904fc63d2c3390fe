#pragma once

#include "ZentavoCore/Discovery/CursorPositionProviding.h"

#include <memory>
#include <optional>
#include <vector>

namespace zentavo::platform {
class X11Session;
struct X11Monitor;
struct X11PointerPosition;
struct X11Rect;
}  // namespace zentavo::platform

namespace zentavo::platform {

// The pointer of the X server in the bottom-left-origin space of the displays' frames.
class SystemCursorPositionProvider final : public core::CursorPositionProviding {
public:
    SystemCursorPositionProvider();  // the process's session on $DISPLAY
    explicit SystemCursorPositionProvider(std::shared_ptr<platform::X11Session> session);

    // (0, 0) when the server cannot be asked; never throws.
    [[nodiscard]] core::Point positionWithBottomLeftOrigin() override;

    // The pointer pixel (px, py) of the root window is named by its bottom-left corner in the
    // flipped space, x = px and y = mainHeight - 1 - py (both relative to the main display), so
    // the pixel rows at the very top and bottom of a display still lie inside its frame.
    [[nodiscard]] static core::Point bottomLeftOriginPoint(const platform::X11PointerPosition& pointer, const platform::X11Rect& mainMonitor);
    // The same with the main display picked from `monitors` as the display provider picks it.
    [[nodiscard]] static core::Point bottomLeftOriginPoint(const platform::X11PointerPosition& pointer,
                                           const std::vector<platform::X11Monitor>& monitors);

private:
    std::shared_ptr<platform::X11Session> session_;
};

}  // namespace zentavo::platform
