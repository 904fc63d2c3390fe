#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace zentavo::app::settings {

// Whether a window can really be seen: shown (mapped), not minimized (_NET_WM_STATE_HIDDEN,
// which Qt reports as minimized) and not fully covered by other windows (the X server's
// VisibilityNotify). Event-driven, no timer. Publications are coalesced: each change schedules
// one after a turn of the event loop, and a newer one (or a move to another window) supersedes
// every publication scheduled before it.
class WindowVisibilityProbe final : public QObject, public QAbstractNativeEventFilter {
public:
    explicit WindowVisibilityProbe(std::function<void(bool)> onVisibilityChange, QObject* parent = nullptr);
    ~WindowVisibilityProbe() override;

    // Watches `window` (none stops watching and publishes false).
    void observe(QWidget* window);
    [[nodiscard]] std::uint64_t publicationGeneration() const { return publicationGeneration_; }
    // Stops watching without publishing anything.
    void dismantle();

    // The visibility as the probe sees it now.
    [[nodiscard]] bool isWindowVisible() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void publishVisibility();
    void scheduleVisibility(bool visible);
    void selectVisibilityEvents();

    std::function<void(bool)> onVisibilityChange_;
    QPointer<QWidget> observedWindow_;
    QMetaObject::Connection windowVisibility_;
    std::uint64_t publicationGeneration_ = 0;
    bool fullyObscured_ = false;
};

}  // namespace zentavo::app::settings
