#pragma once

#include "ZentavoApp/Model/OverlayPanelControlling.h"
#include "ZentavoCore/Selection/DisplayDescriptor.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QScreen;

namespace zentavo::platform {
class UserDefaults;
class X11StackingGuard;
}

namespace zentavo::app {

// The floating strip of session controls: a frameless tool window above other windows, full-screen
// ones included, that never takes the keyboard focus, can be dragged anywhere by its background
// and remembers where it was left.
class OverlayPanel final : public QWidget {
public:
    OverlayPanel(platform::UserDefaults* defaults);
    ~OverlayPanel() override;

    static constexpr QSize contentSize{600, 78};
    static constexpr const char* frameDefaultsKey = "Zentavo.RecordingOverlay";
    static constexpr int cornerRadius = 14;

    // Sets the content (the panel owns it) and restores the saved place, or centres it.
    void setContent(QWidget* content);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void saveFrame();
    bool restoreFrame();

    platform::UserDefaults* defaults_;
    // Raises the panel while it shows whenever a window the window manager stacked later (a
    // full-screen application started or raised) covers it; made on the first show on X.
    std::unique_ptr<platform::X11StackingGuard> keepInFront_;
    // Where the pointer holds the panel while it is dragged.
    std::optional<QPoint> dragOffset_;
};

// Owns the session-controls panel: made on the first show(), ordered out by hide() and kept for
// the next show(), and placed at the top centre of the display being captured.
class OverlayPanelController final : public OverlayPanelControlling {
public:
    struct Hooks {
        // Builds the panel's content; the panel takes ownership.
        std::function<QWidget*()> makeContent;
        // The display the session captures now, when known.
        std::function<std::optional<core::DisplayDescriptor>()> activeDisplay;
        // False once the application model is gone: no panel is made after that.
        std::function<bool()> modelExists;
        // Where the main window's own session controls are on the screen, while it shows them:
        // the panel is not placed over them.
        std::function<std::optional<QRect>()> keepClear;
    };

    OverlayPanelController(Hooks hooks, platform::UserDefaults* defaults);
    ~OverlayPanelController() override;
    OverlayPanelController(const OverlayPanelController&) = delete;
    OverlayPanelController& operator=(const OverlayPanelController&) = delete;

    void show() override;
    void prepare() override;
    void hide() override;
    void moveToDisplay(const core::DisplayDescriptor& display) override;
    // Kept here, so a value set before the panel exists applies to the panel made later. X11 has
    // no per-window sharing flag; the panel carries the value as its "sharingType" property.
    [[nodiscard]] WindowSharingType sharingType() const override { return sharingType_; }
    void setSharingType(WindowSharingType type) override;

    // The panel once made; null before the first show().
    [[nodiscard]] OverlayPanel* panel() const { return panel_.get(); }

    // Where the panel's top-left corner goes on a display's available area: centred
    // horizontally, its top edge 24 below the area's top, unless it would cover `keepClear`
    // and the bottom centre (its bottom edge 24 above the area's bottom) does not.
    [[nodiscard]] static QPoint origin(QRect availableGeometry, QSize panelSize, std::optional<QRect> keepClear = std::nullopt);
    // The screen showing a display: the one whose geometry is the display's area in the
    // X server's root coordinates, else one of the same name; null when none does (unplugged).
    [[nodiscard]] static QScreen* screenFor(const core::DisplayDescriptor& display);

private:
    void makePanel();

    Hooks hooks_;
    platform::UserDefaults* defaults_;
    std::unique_ptr<OverlayPanel> panel_;
    WindowSharingType sharingType_ = WindowSharingType::readOnly;
};

}  // namespace zentavo::app
