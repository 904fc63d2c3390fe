#pragma once

#include "Foundation/Time/RationalTime.h"
#include "ZentavoApp/LiveOutput/LiveOutputFrameMailbox.h"
#include "ZentavoApp/LiveOutput/LiveOutputPresentationState.h"
#include "ZentavoApp/Model/LiveOutputWindowControlling.h"
#include "ZentavoCore/Media/LiveOutput.h"

#include <asio/awaitable.hpp>

#include <QObject>
#include <QSize>
#include <QSizeF>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zentavo::app {

class LiveOutputContentView;

// The top-level "Zentavo Live" window that a meeting application shares. It refuses to close
// while it is live and can be moved by dragging anywhere in it (it has no title bar).
class LiveOutputWindow final : public QWidget {
public:
    LiveOutputWindow(QSize contentSize, std::function<bool()> shouldClose);

    [[nodiscard]] LiveOutputContentView& content() { return *content_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void applyWindowClass();

    std::function<bool()> shouldClose_;
    LiveOutputContentView* content_;
};

// Owns the live output window for the life of the process and is the media pipeline's live
// sink. The pipeline hands frames and end markers to receive() (or to sink()) from its own
// thread; everything visible happens on the GUI thread. A frame reaches the screen only while
// the window is open for that frame's epoch, accepting frames and, after a resume, not older
// than the resume time; whenever the live picture may not be shown a slate covers it and the
// last picture is dropped before frames are accepted again.
//
class LiveOutputWindowController final : public QObject,
                                         public LiveOutputWindowControlling,
                                         public core::LiveOutputSink {
    Q_OBJECT

public:
    // Turns a frame into something the renderer can show, or throws when it cannot; injectable
    // so that a render failure can be produced on demand.
    using FramePreparer = std::function<void(const core::LiveCompositedFrame&)>;

    static constexpr QSize defaultInitialContentSize{960, 540};

    explicit LiveOutputWindowController(QSize initialContentSize = defaultInitialContentSize,
                                        FramePreparer framePreparer = defaultFramePreparer);
    ~LiveOutputWindowController() override;
    LiveOutputWindowController(const LiveOutputWindowController&) = delete;
    LiveOutputWindowController& operator=(const LiveOutputWindowController&) = delete;

    // The default preparer: refuses a frame without a picture.
    static void defaultFramePreparer(const core::LiveCompositedFrame& frame);

    [[nodiscard]] LiveOutputWindow& window() { return *window_; }
    [[nodiscard]] bool isLive() const override { return isLive_; }
    [[nodiscard]] const LiveOutputPresentationState& presentationState() const { return presentationState_; }
    [[nodiscard]] std::optional<std::uint64_t> currentEpoch() const { return currentEpoch_; }
    [[nodiscard]] long renderedFrameCount() const { return renderedFrameCount_; }
    [[nodiscard]] std::optional<RationalTime> lastRenderedPresentationTime() const {
        return lastRenderedPresentationTime_;
    }
    [[nodiscard]] const LiveOutputFrameMailbox& mailbox() const { return *mailbox_; }

    // What the media pipeline holds as its live sink. Safe to keep beyond this controller:
    // events offered after it is gone are dropped.
    [[nodiscard]] std::shared_ptr<core::LiveOutputSink> sink() override { return sink_; }

    // Run on the GUI thread. Each completes without suspending: the slate is painted and the
    // previous picture removed before it returns (Qt paints synchronously).
    asio::awaitable<void> beginSession(std::uint64_t epoch) override;
    asio::awaitable<void> presentPaused() override;
    asio::awaitable<void> presentResuming(RationalTime notBefore) override;
    asio::awaitable<void> presentEnded() override;
    asio::awaitable<void> presentFailure(std::string message) override;

    // Any thread: offers the event to the mailbox and schedules a drain when needed.
    void receive(const core::LiveOutputEvent& event) override;

    // Shows the window: restores it when minimized, then raises and activates it.
    void showWindow() override;
    void hideWindow() override;

signals:
    void presentationStateChanged();
    void frameRendered();

private:
    struct SinkShared;
    class Sink;

    void openSession(std::uint64_t epoch);
    void showPaused();
    void showResuming(RationalTime notBefore);
    void showEnded();
    void showFailure(const std::string& message);
    void commitSlate(LiveOutputPresentationState state);
    void drainMailbox();
    [[nodiscard]] bool mayShow(const core::LiveCompositedFrame& frame) const;
    void configureWindowSurface(int pixelWidth, int pixelHeight);
    void cancelRendererReadinessRequest();
    void requestRendererReadiness();
    void rendererBecameReady();
    void handleInternalRenderFailure(const std::string& message);
    void scheduleDrain();

    std::unique_ptr<LiveOutputWindow> window_;
    LiveOutputPresentationState presentationState_ = LiveOutputPresentationState::idle();
    std::optional<std::uint64_t> currentEpoch_;
    bool isLive_ = false;
    long renderedFrameCount_ = 0;
    std::optional<RationalTime> lastRenderedPresentationTime_;
    std::shared_ptr<LiveOutputFrameMailbox> mailbox_;
    FramePreparer framePreparer_;
    bool rendererReadinessRequestActive_ = false;
    std::optional<QSize> configuredSurfacePixelSize_;
    std::optional<double> configuredBackingScaleFactor_;
    std::optional<QSizeF> configuredMaximumPointSize_;
    std::shared_ptr<SinkShared> sinkShared_;
    std::shared_ptr<core::LiveOutputSink> sink_;
};

}  // namespace zentavo::app
