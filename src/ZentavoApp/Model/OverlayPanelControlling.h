#pragma once

#include "ZentavoApp/Model/WindowSharingType.h"
#include "ZentavoCore/Selection/DisplayDescriptor.h"

namespace zentavo::app {

// The floating session-controls panel as the application model drives it: shown while a
// session runs, hidden (not destroyed) afterwards, placed on the captured display. The panel
// is built on demand by the controller, never by the model.
class OverlayPanelControlling {
public:
    virtual ~OverlayPanelControlling() = default;
    virtual void show() = 0;
    // Builds the panel ahead of its first show, hidden, so that a session start only shows
    // it; nothing once it exists.
    virtual void prepare() {}
    virtual void hide() = 0;
    virtual void moveToDisplay(const core::DisplayDescriptor& display) = 0;
    [[nodiscard]] virtual WindowSharingType sharingType() const = 0;
    virtual void setSharingType(WindowSharingType type) = 0;
};

}  // namespace zentavo::app
