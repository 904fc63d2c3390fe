/*
 * Paints the black card with a title and one line of detail that covers the live picture. A paint
 * computes the layout afresh from the widget's current size, so a resize needs no stored geometry.
 * The text comes from the content held by the view, which is also mirrored into the accessible
 * name and description whenever it is set.
 */
#include "ZentavoApp/LiveOutput/LiveOutputSlateView.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPaintEvent>

#include <algorithm>

namespace zentavo::app {

namespace {

// Font sizes are given in logical pixels; Qt's point sizes depend on the screen's DPI.
QFont slateFont(const QWidget& widget, double pixelSize, QFont::Weight weight) {
    QFont font = widget.font();
    // Converts pixels to points through the widget's DPI: 42 pixels at 96 DPI become 31.5 points.
    // The lower bound of 1 keeps the division defined.
    font.setPointSizeF(pixelSize * 72.0 / std::max(1, widget.logicalDpiY()));
    font.setWeight(weight);
    return font;
}

void drawLine(QPainter& painter, const QRectF& rect, const QString& text) {
    // One line per text, cut with an ellipsis when it does not fit.
    const QString shown = QFontMetricsF(painter.font()).elidedText(text, Qt::ElideRight, rect.width());
    painter.drawText(rect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, shown);
}

}  // namespace

SlateLayout SlateLayout::forSize(QSizeF size) {
    const double width = size.width();
    const double height = size.height();
    SlateLayout layout;
    // A height of 540 gives a 40.5 title; at 360 the detail would be 13.32 and is raised to 14.
    layout.titleFontSize = std::clamp(height * 0.075, 24.0, 42.0);
    layout.detailFontSize = std::clamp(height * 0.037, 14.0, 21.0);
    const double margin = std::max(width * 0.1, 32.0);
    // A width of 960 leaves 768 between margins of 96. In a very narrow view the floor of 1 keeps
    // the width positive.
    const double textWidth = std::max(width - 2 * margin, 1.0);
    // A block of title (58), gap (8) and detail (48) centred vertically: 57 above the middle,
    // 57 below it.
    const double middle = height / 2;
    layout.titleRect = QRectF(margin, middle - 57, textWidth, 58);
    layout.detailRect = QRectF(margin, middle + 9, textWidth, 48);
    return layout;
}

LiveOutputSlateView::LiveOutputSlateView(QWidget* parent, SlateContent content)
    : QWidget(parent), content_(std::move(content)) {
    // Qt does not erase the background for an opaque widget, so paintEvent() must fill the exposed
    // area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    setAccessibleName(QString::fromStdString(content_.title));
    setAccessibleDescription(QString::fromStdString(content_.detail));
}

void LiveOutputSlateView::setContent(SlateContent content) {
    content_ = std::move(content);
    setAccessibleName(QString::fromStdString(content_.title));
    setAccessibleDescription(QString::fromStdString(content_.detail));
    update();
}

void LiveOutputSlateView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::black);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const SlateLayout layout = SlateLayout::forSize(QSizeF(size()));

    painter.setFont(slateFont(*this, layout.titleFontSize, QFont::DemiBold));
    painter.setPen(Qt::white);
    drawLine(painter, layout.titleRect, QString::fromStdString(content_.title));

    painter.setFont(slateFont(*this, layout.detailFontSize, QFont::Normal));
    painter.setPen(QColor::fromRgbF(0.72f, 0.72f, 0.72f, 1.0f));
    drawLine(painter, layout.detailRect, QString::fromStdString(content_.detail));
}

}  // namespace zentavo::app
