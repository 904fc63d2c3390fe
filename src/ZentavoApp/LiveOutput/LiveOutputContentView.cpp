/*
 * Scales each frame into a canvas of the view's size in device pixels and paints that canvas while
 * the slate is hidden, black otherwise. Enqueueing marks a paint as pending; the next paint clears
 * the mark and, if frames were requested, posts the readiness handler to the event loop, which
 * lets the source send the next one.
 */
#include "ZentavoApp/LiveOutput/LiveOutputContentView.h"

#include "Platform/Graphics/FrameCompositing.h"
#include "Platform/Graphics/GraphicsError.h"

#include <QPaintEvent>
#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace zentavo::app {

namespace {

// The largest rectangle of the frame's aspect ratio inside the canvas, centred.
platform::PixelRect aspectFit(int frameWidth, int frameHeight, int canvasWidth, int canvasHeight) {
    // The smaller ratio lets both sides fit: 1920x1080 in 960x1080 gives min(0.5, 1) = 0.5, so
    // 960x540 at y (1080 - 540) / 2 = 270. The frame's sides must not be zero; enqueue turns empty
    // pictures away first.
    const double scale = std::min(static_cast<double>(canvasWidth) / frameWidth,
                                  static_cast<double>(canvasHeight) / frameHeight);
    // The lower bound keeps very thin frames visible: 4000x1 in 100x100 would round to a height of
    // 0 and gets 1.
    const int width = std::clamp(static_cast<int>(std::lround(frameWidth * scale)), 1, canvasWidth);
    const int height = std::clamp(static_cast<int>(std::lround(frameHeight * scale)), 1, canvasHeight);
    return {(canvasWidth - width) / 2, (canvasHeight - height) / 2, width, height};
}

}  // namespace

LiveOutputContentView::LiveOutputContentView(QWidget* parent, QSize initialSize)
    : QWidget(parent),
      slateView_(new LiveOutputSlateView(this, SlateContent(LiveOutputPresentationState::idle()))) {
    // Qt no longer clears the background before a paint, so paintEvent has to cover the whole area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    resize(initialSize);
    // Placed by hand because Qt holds back the resize event of a hidden widget until it is shown.
    slateView_->setGeometry(rect());
}

void LiveOutputContentView::enqueue(const core::LiveCompositedFrame& frame) {
    const auto& source = frame.pixelBuffer;
    if (source.isEmpty()) throw platform::GraphicsError("The live frame holds no picture.");
    const double ratio = devicePixelRatioF();
    const int canvasWidth = std::max(1, static_cast<int>(std::lround(width() * ratio)));
    const int canvasHeight = std::max(1, static_cast<int>(std::lround(height() * ratio)));
    if (canvas_.isEmpty() || canvas_.width() != canvasWidth || canvas_.height() != canvasHeight) {
        // Only a change of the view's size allocates; every other frame reuses the canvas.
        image_ = QImage();
        // The image neither copies nor owns the pixels, so the old one is let go before its buffer
        // is replaced.
        canvas_ = platform::PixelBuffer::allocate(canvasWidth, canvasHeight);
        image_ = QImage(canvas_.data(), canvasWidth, canvasHeight, static_cast<qsizetype>(canvas_.stride()),
                        QImage::Format_RGB32);
    }
    image_.setDevicePixelRatio(ratio);
    platform::fitOnBlack(source, canvas_, aspectFit(source.width(), source.height(), canvasWidth, canvasHeight));
    hasImage_ = true;
    paintPending_ = true;
    update();
}

void LiveOutputContentView::flushAndRemoveDisplayedImage() {
    hasImage_ = false;
    // The dropped frame will not be painted, so it must not keep the view unready.
    paintPending_ = false;
    update();
}

bool LiveOutputContentView::isReadyForMoreMediaData() const {
    const QWindow* handle = window()->windowHandle();
    const bool paintable = isVisible() && handle != nullptr && handle->isExposed();
    return !paintPending_ || !paintable;
}

void LiveOutputContentView::requestMediaDataWhenReady() {
    // The request stands until it is stopped, so later paints of new frames call the handler
    // again. If the view is not ready now, the pending paint or a hide posts the call.
    readinessRequested_ = true;
    if (isReadyForMoreMediaData()) notifyReadinessLater();
}

void LiveOutputContentView::notifyReadinessLater() {
    // Dropped by Qt when the view is destroyed before the call runs.
    QMetaObject::invokeMethod(this, &LiveOutputContentView::notifyReadiness, Qt::QueuedConnection);
}

void LiveOutputContentView::notifyReadiness() {
    // Checked again here, since requests may have been stopped while the call was queued.
    if (readinessRequested_ && readinessHandler_) readinessHandler_();
}

void LiveOutputContentView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (hasImage_ && !slateView_->isVisible()) {
        // Equal sizes in device pixels are drawn one to one, without scaling.
        if (image_.size() == size() * devicePixelRatioF()) {
            painter.drawImage(QPoint(0, 0), image_);
        } else {
            // The view was resized since the frame was drawn; the next frame fits again.
            painter.drawImage(rect(), image_);
        }
    } else {
        painter.fillRect(event->rect(), Qt::black);
    }
    painter.end();
    // Cleared even when the slate hid the frame, so the source keeps its pace behind the slate.
    if (paintPending_) {
        paintPending_ = false;
        if (readinessRequested_) notifyReadinessLater();
    }
}

void LiveOutputContentView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    slateView_->setGeometry(rect());
}

void LiveOutputContentView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A hidden view is never painted; whoever waits for it must not wait forever.
    if (readinessRequested_) notifyReadinessLater();
}

}  // namespace zentavo::app
