#pragma once

#include "ZentavoApp/LiveOutput/LiveOutputPresentationState.h"

#include <QRectF>
#include <QSizeF>
#include <QWidget>

namespace zentavo::app {

// Where a slate puts its two lines in a view of a given size, in the view's own coordinates
// (origin top left, y downward). Font sizes are in logical pixels.
struct SlateLayout {
    double titleFontSize = 0;
    double detailFontSize = 0;
    QRectF titleRect;
    QRectF detailRect;

    [[nodiscard]] static SlateLayout forSize(QSizeF size);
};

// The opaque black card over the live video whenever the live picture may not be shown:
// a title and one line of explanation, nothing else.
class LiveOutputSlateView final : public QWidget {
public:
    LiveOutputSlateView(QWidget* parent, SlateContent content);

    [[nodiscard]] const SlateContent& content() const { return content_; }
    // Takes effect at the next paint; the window controller repaints at once after setting it.
    void setContent(SlateContent content);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SlateContent content_;
};

}  // namespace zentavo::app
