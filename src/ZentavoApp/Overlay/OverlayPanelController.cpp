#include "ZentavoApp/Overlay/OverlayPanelController.h"

#include "Platform/System/UserDefaults.h"
#include "Platform/X11/X11StackingGuard.h"
#include "ZentavoApp/Surfaces/X11WindowHints.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

namespace zentavo::app {

// ----- panel

OverlayPanel::OverlayPanel(platform::UserDefaults* defaults)
    // Window managers stack an active full-screen window above every window they manage, even
    // one kept above the others; only a window they do not manage can stay in front of it.
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::X11BypassWindowManagerHint),
      defaults_(defaults) {
    // Shown without ever taking the keyboard focus from the application the user works in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("Zentavo Session Controls"));
    setAccessibleName(QStringLiteral("Zentavo Session Controls"));
    setObjectName(QStringLiteral("ZentavoSessionControls"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setFixedSize(contentSize);
}

OverlayPanel::~OverlayPanel() = default;

void OverlayPanel::setContent(QWidget* content) {
    content->setParent(this);
    layout()->addWidget(content);
    setFixedSize(contentSize);
    if (!restoreFrame()) {
        if (const QScreen* shown = screen()) {
            const QRect area = shown->availableGeometry();
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
    }
}

void OverlayPanel::mousePressEvent(QMouseEvent* event) {
    // No window manager moves this window: it follows the pointer itself.
    if (event->button() == Qt::LeftButton) {
        dragOffset_ = event->globalPosition().toPoint() - pos();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void OverlayPanel::mouseMoveEvent(QMouseEvent* event) {
    if (dragOffset_ && event->buttons().testFlag(Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - *dragOffset_);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void OverlayPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && dragOffset_) {
        dragOffset_.reset();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void OverlayPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (keepInFront_) keepInFront_->stop();
    dragOffset_.reset();
}

void OverlayPanel::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    saveFrame();
}

void OverlayPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Rounded corners without relying on a compositing manager.
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void OverlayPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    X11WindowHints::setWindowClass(*this, "zentavo-session-controls", "Zentavo");
    X11WindowHints::setOnAllDesktops(*this);
    X11WindowHints::setAbove(*this);
    // Asked on a connection of its own: the covering check's round trips would otherwise hold
    // the GUI thread several times a second, longest while the server is busiest (recording).
    if (X11WindowHints::available()) {
        if (!keepInFront_) keepInFront_ = std::make_unique<platform::X11StackingGuard>();
        keepInFront_->watch(static_cast<std::uint32_t>(winId()));
    }
}

void OverlayPanel::saveFrame() {
    if (defaults_ == nullptr || !isVisible()) return;
    const QRect frame = geometry();
    defaults_->setValue(frameDefaultsKey,
                        {{"x", frame.x()}, {"y", frame.y()}, {"width", frame.width()}, {"height", frame.height()}});
}

bool OverlayPanel::restoreFrame() {
    if (defaults_ == nullptr) return false;
    const auto saved = defaults_->value(frameDefaultsKey);
    if (!saved || !saved->is_object()) return false;
    const auto number = [&](const char* key) -> std::optional<int> {
        const auto found = saved->find(key);
        if (found == saved->end() || !found->is_number_integer()) return std::nullopt;
        return found->get<int>();
    };
    const auto x = number("x");
    const auto y = number("y");
    if (!x || !y) return false;
    // The size is the panel's own whatever was saved; a place off every screen is not restored.
    const QRect frame(*x, *y, contentSize.width(), contentSize.height());
    for (const QScreen* candidate : QGuiApplication::screens()) {
        if (candidate->geometry().intersects(frame)) {
            move(frame.topLeft());
            return true;
        }
    }
    return false;
}

// ----- controller

OverlayPanelController::OverlayPanelController(Hooks hooks, platform::UserDefaults* defaults)
    : hooks_(std::move(hooks)), defaults_(defaults) {}

OverlayPanelController::~OverlayPanelController() {
    // The controller may outlast the Qt application object at process exit; the panel is then
    // left to the ending process instead of being destroyed without its application.
    if (QCoreApplication::instance() == nullptr) (void)panel_.release();
}

QPoint OverlayPanelController::origin(QRect availableGeometry, QSize panelSize, std::optional<QRect> keepClear) {
    const double midX = availableGeometry.x() + availableGeometry.width() / 2.0;
    const int x = static_cast<int>(std::lround(midX - panelSize.width() / 2.0));
    const QPoint top(x, availableGeometry.y() + 24);
    if (!keepClear || !QRect(top, panelSize).intersects(*keepClear)) return top;
    // The main window's session controls lie under the top centre: the bottom centre, the same
    // distance from the edge, unless they are there too.
    const QPoint bottom(x, availableGeometry.y() + availableGeometry.height() - panelSize.height() - 24);
    if (bottom.y() > top.y() && !QRect(bottom, panelSize).intersects(*keepClear)) return bottom;
    return top;
}

QScreen* OverlayPanelController::screenFor(const core::DisplayDescriptor& display) {
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QPoint mainOrigin = primary != nullptr ? primary->geometry().topLeft() : QPoint();
    const auto& bounds = display.topLeftOriginBounds;
    const QRect area(static_cast<int>(std::lround(bounds.origin.x)) + mainOrigin.x(),
                     static_cast<int>(std::lround(bounds.origin.y)) + mainOrigin.y(),
                     static_cast<int>(std::lround(bounds.size.width)), static_cast<int>(std::lround(bounds.size.height)));
    const auto screens = QGuiApplication::screens();
    for (QScreen* candidate : screens) {
        if (candidate->geometry() == area) return candidate;
    }
    for (QScreen* candidate : screens) {
        if (candidate->name().toStdString() == display.name) return candidate;
    }
    return nullptr;
}

void OverlayPanelController::setSharingType(WindowSharingType type) {
    sharingType_ = type;
    if (panel_) panel_->setProperty("sharingType", static_cast<int>(type));
}

void OverlayPanelController::makePanel() {
    if (hooks_.modelExists && !hooks_.modelExists()) return;
    panel_ = std::make_unique<OverlayPanel>(defaults_);
    panel_->setProperty("sharingType", static_cast<int>(sharingType_));
    if (hooks_.makeContent) {
        if (QWidget* content = hooks_.makeContent()) panel_->setContent(content);
    }
}

void OverlayPanelController::show() {
    if (!panel_) makePanel();
    if (!panel_) return;
    panel_->show();
    panel_->raise();
    if (hooks_.modelExists && !hooks_.modelExists()) return;
    if (hooks_.activeDisplay) {
        if (const auto display = hooks_.activeDisplay()) moveToDisplay(*display);
    }
}

void OverlayPanelController::prepare() {
    if (!panel_) makePanel();
    if (!panel_) return;
    // Styled and laid out, with its native window: the first show then only maps and draws it.
    panel_->ensurePolished();
    panel_->layout()->activate();
    (void)panel_->winId();
    // A paint nobody sees fills the caches the first real one would (the glyphs of its fonts, the
    // symbols in their tints), so the show during a start draws from them.
    (void)panel_->grab();
}

void OverlayPanelController::hide() {
    if (panel_) panel_->hide();
}

void OverlayPanelController::moveToDisplay(const core::DisplayDescriptor& display) {
    if (!panel_) return;
    const QScreen* screen = screenFor(display);
    if (screen == nullptr) return;
    std::optional<QRect> keepClear;
    if (hooks_.keepClear) keepClear = hooks_.keepClear();
    panel_->move(origin(screen->availableGeometry(), panel_->size(), keepClear));
}

}  // namespace zentavo::app
