#pragma once

#include "Platform/Graphics/PixelBuffer.h"
#include "ZentavoApp/LiveOutput/LiveOutputSlateView.h"
#include "ZentavoCore/Media/LiveOutput.h"

#include <QImage>
#include <QWidget>

#include <functional>

namespace zentavo::app {

// The live window's content: the newest frame fitted onto black at the view's size, and the
// slate above it. It doubles as the frame renderer: a frame is "enqueued" by drawing it into
// one canvas that lives as long as the view's size stays, and the renderer is ready for the
// next frame once that one has been painted, so a frame never waits behind another.
class LiveOutputContentView final : public QWidget {
public:
    LiveOutputContentView(QWidget* parent, QSize initialSize);

    [[nodiscard]] LiveOutputSlateView& slateView() { return *slateView_; }

    // Draws the frame into the canvas and schedules a paint. Throws GraphicsError when the
    // frame cannot be drawn.
    void enqueue(const core::LiveCompositedFrame& frame);
    // Drops the displayed image: until the next frame the view paints black.
    void flushAndRemoveDisplayedImage();
    [[nodiscard]] bool hasDisplayedImage() const { return hasImage_; }

    // False while an enqueued frame has not been painted yet. A view that cannot be painted
    // (hidden, minimized) never holds frames back.
    [[nodiscard]] bool isReadyForMoreMediaData() const;
    // The function to call once the view is ready again after requestMediaDataWhenReady(); it
    // is called from the event loop, never from inside a paint.
    void setReadinessHandler(std::function<void()> handler) { readinessHandler_ = std::move(handler); }
    void requestMediaDataWhenReady();
    void stopRequestingMediaData() { readinessRequested_ = false; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void notifyReadinessLater();
    void notifyReadiness();

    LiveOutputSlateView* slateView_;
    platform::PixelBuffer canvas_;
    QImage image_;  // wraps canvas_'s pixels; rebuilt only when the canvas is
    bool hasImage_ = false;
    bool paintPending_ = false;
    bool readinessRequested_ = false;
    std::function<void()> readinessHandler_;
};

}  // namespace zentavo::app
