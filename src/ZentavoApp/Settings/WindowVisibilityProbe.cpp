/*
 * Follows one window's visibility and reports it through a callback. Three sources feed it: the
 * widget's events, its native window's visibility signal, and X11 events seen by an
 * application-wide native filter, which alone set the obscured flag. Each change recomputes the
 * state and queues a publication carrying a generation number. A queued publication runs only if
 * its number is still the current one, so changing or dropping the window cancels it by raising
 * the counter.
 */
#include "ZentavoApp/Settings/WindowVisibilityProbe.h"

#include "Platform/X11/X11WindowProperties.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>


namespace zentavo::app::settings {

namespace {

// Null when there is no application object or Qt is not running on X11; covering is then not
// tracked and the other sources still work.
xcb_connection_t* visibilityProbeConnection() {
    if (auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) return x11->connection();
    return nullptr;
}

}  // namespace

WindowVisibilityProbe::WindowVisibilityProbe(std::function<void(bool)> onVisibilityChange, QObject* parent)
    : QObject(parent), onVisibilityChange_(std::move(onVisibilityChange)) {
    // Requires the application object to exist already.
    QCoreApplication::instance()->installNativeEventFilter(this);
}

WindowVisibilityProbe::~WindowVisibilityProbe() {
    // The application object may be destroyed before the probe, in which case there is nothing to
    // unregister from.
    if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->removeNativeEventFilter(this);
}

void WindowVisibilityProbe::observe(QWidget* window) {
    // Observing the same window again keeps its obscured flag and only queues the current state.
    if (window != nullptr && window == observedWindow_.data()) {
        publishVisibility();
        return;
    }
    ++publicationGeneration_;
    if (observedWindow_) observedWindow_->removeEventFilter(this);
    disconnect(windowVisibility_);
    observedWindow_ = window;
    // The flag described the previous window; the new one counts as uncovered until the X server
    // reports otherwise.
    fullyObscured_ = false;
    if (window == nullptr) {
        scheduleVisibility(false);
        return;
    }
    window->installEventFilter(this);
    // The native window is shown (and mapped) after the widget's show event.
    if (QWindow* handle = window->windowHandle()) {
        windowVisibility_ = connect(handle, &QWindow::visibilityChanged, this, [this] { publishVisibility(); });
    }
    selectVisibilityEvents();
    publishVisibility();
}

void WindowVisibilityProbe::dismantle() {
    // Outdates a publication already queued, so the callback stays silent after this returns.
    ++publicationGeneration_;
    disconnect(windowVisibility_);
    if (observedWindow_) observedWindow_->removeEventFilter(this);
    observedWindow_ = nullptr;
}

bool WindowVisibilityProbe::isWindowVisible() const {
    const QWidget* window = observedWindow_.data();
    // The guarded pointer becomes null when the widget is destroyed, so a deleted window reads as
    // not visible.
    if (window == nullptr) return false;
    if (!window->isVisible()) return false;
    if (window->isMinimized()) return false;
    if (const QWindow* handle = window->windowHandle(); handle && handle->visibility() == QWindow::Hidden) return false;
    return !fullyObscured_;
}

void WindowVisibilityProbe::publishVisibility() { scheduleVisibility(isWindowVisible()); }

void WindowVisibilityProbe::scheduleVisibility(bool visible) {
    // The value is fixed now and delivered later. If two changes in one turn take generations 5
    // and 6, the counter stands at 6 when the timers fire, so the first does nothing and the
    // callback runs once with the second value.
    const std::uint64_t generation = ++publicationGeneration_;
    QPointer<WindowVisibilityProbe> self(this);
    QTimer::singleShot(0, this, [self, generation, visible] {
        if (self && self->publicationGeneration_ == generation && self->onVisibilityChange_) self->onVisibilityChange_(visible);
    });
}

bool WindowVisibilityProbe::eventFilter(QObject* watched, QEvent* event) {
    if (watched == observedWindow_.data()) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
        case QEvent::Expose:
            // A widget observed before it had a native window could not be subscribed then; by its
            // show event the window exists.
            if (event->type() == QEvent::Show) selectVisibilityEvents();
            publishVisibility();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void WindowVisibilityProbe::selectVisibilityEvents() {
    xcb_connection_t* connection = visibilityProbeConnection();
    // The handle is checked before winId(), because winId() would itself create a native window.
    if (connection == nullptr || !observedWindow_ || observedWindow_->windowHandle() == nullptr) return;
    platform::X11WindowProperties::selectVisibilityEvents(connection, static_cast<std::uint32_t>(observedWindow_->winId()));
}

bool WindowVisibilityProbe::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    // The filter sees the whole application's native events, so those of other types are passed
    // over, and the window id narrows the rest to the observed window.
    if (eventType != "xcb_generic_event_t" || !observedWindow_ || observedWindow_->windowHandle() == nullptr) return false;
    const auto obscured = platform::X11WindowProperties::fullyObscuredChange(
        message, static_cast<std::uint32_t>(observedWindow_->winId()));
    // An empty result means the message says nothing about this window's covering, so the flag
    // keeps its value.
    if (!obscured) return false;
    fullyObscured_ = *obscured;
    publishVisibility();
    // Returning false lets Qt go on handling the event.
    return false;
}

}  // namespace zentavo::app::settings
