/*
 * Builds the form pages, labels, badges, source cards and card grid out of Qt widgets, and paints
 * the preview, badge and card faces by hand. Content flows downwards: a card compares new content
 * with what it holds, then hands the pieces to its preview, labels and badge row, which skip
 * repeated work in the same way. Height flows upwards: badges wrap to a width, the card's layout
 * adds that to its own height, and the grid makes each row as tall as its tallest card. Children
 * that go away pass through retireWidget, so pointers to them must be dropped at the same time.
 */
#include "ZentavoApp/Settings/SettingsWidgets.h"

#include "Foundation/Concurrency/MainActor.h"
#include "Foundation/Concurrency/Task.h"
#include "ZentavoApp/Model/AppModel.h"
#include "ZentavoApp/Surfaces/SurfaceWidgets.h"
#include "ZentavoApp/Surfaces/SystemSymbol.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zentavo::app::settings {

using surface::qs;
using surface::TextStyle;

QColor tint(surface::Tint t) { return surface::colour(t); }

QPixmap symbolPixmap(const std::string& symbol, surface::Tint colour, int size) {
    return SystemSymbol::pixmap(symbol, tint(colour), size, qApp ? qApp->devicePixelRatio() : 1.0);
}

namespace {

// Works on a copy of the widget's palette and hands it back, so the roles other than these two
// keep their colours.
void setForeground(QWidget& widget, const QColor& colour) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget.setPalette(palette);
}

QColor badgeColour(BadgeColor colour) {
    switch (colour) {
    case BadgeColor::accent: return tint(surface::Tint::accent);
    case BadgeColor::orange: return tint(surface::Tint::orange);
    case BadgeColor::secondary: return tint(surface::Tint::secondary);
    }
    // Reached only by a value outside the three cases. The switch has no default, so a compiler
    // can warn when an enumerator is added without a colour.
    return tint(surface::Tint::accent);
}

}  // namespace

QLabel* noteLabel(const std::string& text, QWidget* parent) {
    auto* label = new surface::WrappingLabel(parent);
    // Plain text keeps characters such as < and & as they are; Qt's automatic detection could take
    // them for markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(surface::textFont(TextStyle::caption));
    setForeground(*label, tint(surface::Tint::secondary));
    setNoteText(*label, text);
    return label;
}

// Compares before setting, so a refresh that repeats the same note leaves the label alone.
void setNoteText(QLabel& label, const std::string& text) {
    const QString value = qs(text);
    if (label.text() != value) label.setText(value);
}

SymbolLabel::SymbolLabel(QWidget* parent)
    : QWidget(parent), icon_(new QLabel(this)), text_(new surface::WrappingLabel(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // The symbol stays beside the first line when the text wraps; the stretch of 1 below gives the
    // text all the remaining width.
    layout->addWidget(icon_, 0, Qt::AlignTop);
    layout->addWidget(text_, 1);
    text_->setTextFormat(Qt::PlainText);
}

// Can be called again with other values: font, colour, symbol and accessible name are set anew
// each time, and only the text is compared first.
void SymbolLabel::set(const std::string& text, const std::string& symbol, surface::Tint colour, bool caption) {
    symbol_ = symbol;
    const QFont font = caption ? surface::textFont(TextStyle::caption) : QApplication::font();
    text_->setFont(font);
    if (text_->text() != qs(text)) text_->setText(qs(text));
    // With the tertiary tint only the symbol is tinted. The text then takes the colour from this
    // widget's palette, not from text_'s, because an earlier call may have left text_ in another
    // tint.
    setForeground(*text_, colour == surface::Tint::tertiary ? palette().color(QPalette::WindowText) : tint(colour));
    // The symbol is a square one text line high, so it grows and shrinks with the chosen font.
    const int size = QFontMetrics(font).height();
    icon_->setPixmap(SystemSymbol::pixmap(symbol, tint(colour), size, devicePixelRatioF()));
    icon_->setFixedSize(size, size);
    setAccessibleName(qs(text));
}

QString SymbolLabel::text() const { return text_->text(); }

// ---- Form

FormSection::FormSection(const QString& title, QWidget* parent) : QWidget(parent), panel_(new QWidget(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // A section without a title gets no heading at all, so the panel starts at the top edge with
    // no gap above it.
    if (!title.isEmpty()) {
        auto* heading = new QLabel(title, this);
        heading->setObjectName(QStringLiteral("sectionTitle"));
        heading->setFont(surface::textFont(TextStyle::subheadline, QFont::DemiBold));
        setForeground(*heading, tint(surface::Tint::secondary));
        heading->setContentsMargins(4, 0, 0, 0);
        layout->addWidget(heading);
    }
    // The style sheet below selects by this name. Without the selector, the rows inside the panel
    // would take on its border and background too.
    panel_->setObjectName(QStringLiteral("sectionPanel"));
    panel_->setAttribute(Qt::WA_StyledBackground, true);
    const QColor base = QApplication::palette().color(QPalette::Base);
    const QColor line = QApplication::palette().color(QPalette::Mid);
    panel_->setStyleSheet(QStringLiteral("#sectionPanel { background: %1; border: 1px solid %2; border-radius: 10px; }")
                              .arg(base.name(), line.name()));
    rows_ = new QVBoxLayout(panel_);
    rows_->setContentsMargins(14, 10, 14, 10);
    rows_->setSpacing(8);
    layout->addWidget(panel_);
    setAccessibleName(title);
}

// The row layout belongs to the panel, so adding the row also makes the panel its parent and
// owner. The same pointer comes back, so that a caller can create and add a row in one expression.
QWidget* FormSection::addRow(QWidget* row) {
    rows_->addWidget(row);
    return row;
}

// Wraps title and content in a new row widget and returns that row, not the content. Hiding,
// disabling or retiring the returned widget therefore affects both; the content pointer alone
// would leave the title standing.
QWidget* FormSection::addLabelledRow(const QString& title, QWidget* content) {
    auto* row = new QWidget(panel_);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* label = new QLabel(title, row);
    label->setObjectName(QStringLiteral("rowTitle"));
    layout->addWidget(label, 0, Qt::AlignLeft | Qt::AlignVCenter);
    layout->addStretch(1);
    content->setParent(row);
    layout->addWidget(content, 0, Qt::AlignRight | Qt::AlignVCenter);
    // As the label's buddy, the content receives the focus when a shortcut marked with & in the
    // title is pressed.
    label->setBuddy(content);
    rows_->addWidget(row);
    return row;
}

FormPage::FormPage(QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // The page scrolls only vertically. Since the content is resized with the viewport, a narrow
    // panel makes its texts wrap instead of running off to the side.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(this);
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(12, 12, 12, 12);
    column_->setSpacing(18);
    // This stretch takes up the spare height and keeps the sections at the top. It has to remain
    // the last item, as addSection counts on it.
    column_->addStretch(1);
    // The scroll area takes ownership of the content here. Qt requires the content's layout to be
    // in place before this call, otherwise the content would not be visible.
    setWidget(content);
}

FormSection* FormPage::addSection(const QString& title) {
    auto* section = new FormSection(title, widget());
    // Inserts just before the closing stretch. With two sections the column holds three items, so
    // the third section goes to index 2 and the stretch moves to index 3.
    column_->insertWidget(column_->count() - 1, section);
    return section;
}

QLabel* valueLabel(QWidget* parent, bool wrapping) {
    QLabel* label = wrapping ? new surface::WrappingLabel(parent) : new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setForeground(*label, tint(surface::Tint::secondary));
    return label;
}

// Null is accepted and does nothing. A parent without a layout, such as BadgeRow or CardGrid,
// places its children itself, so there hiding is enough. The widget still exists until the event
// loop deletes it, but the caller must forget its pointer now.
void retireWidget(QWidget* widget) {
    if (widget == nullptr) return;
    widget->hide();
    if (QWidget* parent = widget->parentWidget(); parent != nullptr && parent->layout() != nullptr) {
        parent->layout()->removeWidget(widget);
    }
    widget->deleteLater();
}

// ---- Badges

BadgeView::BadgeView(const StatusBadge& badge, QWidget* parent) : QWidget(parent), badge_(badge) {
    setFont(surface::textFont(TextStyle::caption2, QFont::Medium));
    setAccessibleName(qs(badge.title));
}

void BadgeView::setBadge(const StatusBadge& badge) {
    if (badge_ == badge) return;
    badge_ = badge;
    setAccessibleName(qs(badge.title));
    // The width follows the title, so the surrounding geometry is told of the change as well as
    // the painting.
    updateGeometry();
    update();
}

// Leaves 5 pixels free on either side of the title and 1 above and below. A title measuring 40 by
// 13 asks for 50 by 15.
QSize BadgeView::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(qs(badge_.title)) + 10, metrics.height() + 2};
}

void BadgeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = badgeColour(badge_.color);
    QColor fill = colour;
    fill.setAlphaF(0.12f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // The half-pixel inset keeps the smoothed edge inside the widget. The radius of half the
    // height makes the ends round: a 50 by 15 badge is filled as 49 by 14 with radius 7.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(area, area.height() / 2, area.height() / 2);
    painter.setPen(colour);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, qs(badge_.title));
}

// The height depends on how many lines the badges wrap into, so the size policy tells layouts to
// ask heightForWidth.
BadgeRow::BadgeRow(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void BadgeRow::setBadges(const std::vector<StatusBadge>& badges) {
    // The comparison includes the order, because views are matched to badges by position.
    if (this->badges() == badges) return;
    // The views are kept and given their new badge; only a count that changed adds or retires some.
    while (views_.size() > badges.size()) {
        // Surplus views go from the end. Going from three badges to one retires the last two
        // views, and the first is given the new badge below.
        retireWidget(views_.back());
        views_.pop_back();
    }
    for (std::size_t i = 0; i < badges.size(); ++i) {
        if (i < views_.size()) {
            views_[i]->setBadge(badges[i]);
        } else {
            auto* view = new BadgeView(badges[i], this);
            // Qt leaves a child hidden when it is created after its parent was shown, so each new
            // view is shown explicitly.
            view->show();
            views_.push_back(view);
        }
    }
    // Once the last badge goes, the row is hidden, and a Qt layout then reserves neither height
    // nor spacing for it.
    setVisible(!badges.empty());
    updateGeometry();
    // Placed directly, because no resize event comes when the row keeps its size while its badges
    // change.
    place();
}

std::vector<StatusBadge> BadgeRow::badges() const {
    std::vector<StatusBadge> result;
    for (const auto* view : views_) result.push_back(view->badge());
    return result;
}

// Uses the same wrapping computation as place, so the height promised for a width matches where
// the badges land. Rounding up keeps a fractional last line from being cut.
int BadgeRow::heightForWidth(int width) const {
    std::vector<LayoutSize> sizes;
    for (const auto* view : views_) sizes.push_back({double(view->sizeHint().width()), double(view->sizeHint().height())});
    return static_cast<int>(std::ceil(wrappingLayout(sizes, double(width)).height));
}

QSize BadgeRow::sizeHint() const {
    std::vector<LayoutSize> sizes;
    for (const auto* view : views_) sizes.push_back({double(view->sizeHint().width()), double(view->sizeHint().height())});
    const auto layout = wrappingLayout(sizes, std::nullopt);
    return {static_cast<int>(std::ceil(layout.width)), static_cast<int>(std::ceil(layout.height))};
}

void BadgeRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void BadgeRow::place() {
    std::vector<LayoutSize> sizes;
    for (const auto* view : views_) sizes.push_back({double(view->sizeHint().width()), double(view->sizeHint().height())});
    const auto layout = wrappingLayout(sizes, double(width()));
    for (std::size_t i = 0; i < views_.size(); ++i) {
        views_[i]->setGeometry(static_cast<int>(layout.placements[i].x), static_cast<int>(layout.placements[i].y),
                               views_[i]->sizeHint().width(), views_[i]->sizeHint().height());
    }
}

// ---- Preview surface

PreviewSurface::PreviewSurface(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMinimumHeight(90);
}

// Pictures are compared by cache key, which copies of one QImage share and which changes when the
// pixels are modified. Equal pixels in a separately made image therefore count as a new picture.
void PreviewSurface::set(const QImage& image, const SourcePreviewPlaceholder& placeholder) {
    if (image.cacheKey() == image_.cacheKey() && placeholder == placeholder_ && image.isNull() == image_.isNull()) return;
    image_ = image;
    placeholder_ = placeholder;
    update();
}

void PreviewSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The 16:9 area fitted into the widget.
    QRectF area = rect();
    // Compares the ratios by multiplying crosswise, then shrinks the side that is too long. At 320
    // by 100, 2880 exceeds 1600 and the width becomes about 178; at 320 by 200, 2880 is below 3200
    // and the height becomes 180.
    if (area.width() * 9 > area.height() * 16) {
        area.setWidth(area.height() * 16 / 9);
    } else {
        area.setHeight(area.width() * 9 / 16);
    }
    area.moveCenter(QRectF(rect()).center());
    QPainterPath clip;
    clip.addRoundedRect(area, 7, 7);
    painter.setClipPath(clip);
    painter.fillRect(area, QApplication::palette().color(QPalette::Window));
    if (!image_.isNull()) {
        const QRectF inner = area.adjusted(2, 2, -2, -2);
        // Fits the whole picture without cropping. A 1600 by 1200 image in an inner area of 284 by
        // 158 becomes about 210.7 by 158, with background left and right.
        QSizeF size = QSizeF(image_.size()).scaled(inner.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(), size);
        target.moveCenter(inner.center());
        // A smooth scale of a whole screen costs milliseconds, and every change of the session
        // repaints the panel: the picture is scaled once for its size and then only copied.
        const QSize pixels = (size * devicePixelRatioF()).toSize();
        if (scaledFrom_ != image_.cacheKey() || scaled_.size() != pixels) {
            // The aspect ratio is already in `pixels`. Keeping it again here could round one side
            // differently, and then the size test above would fail and rescale on every paint.
            scaled_ = QPixmap::fromImage(image_.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            // Marks the pixmap as holding device pixels. At a ratio of 2 it has twice the pixels
            // per side but is still drawn at the logical size.
            scaled_.setDevicePixelRatio(devicePixelRatioF());
            scaledFrom_ = image_.cacheKey();
        }
        painter.drawPixmap(target.topLeft(), scaled_);
    } else {
        const QColor secondary = tint(surface::Tint::secondary);
        const QRectF inner = area.adjusted(10, 10, -10, -10);
        const QFont textFont = surface::textFont(TextStyle::caption);
        const int symbolSize = 26;
        const QFontMetrics metrics(textFont);
        const QRect textBounds =
            metrics.boundingRect(QRect(0, 0, int(inner.width()), 1000), Qt::AlignHCenter | Qt::TextWordWrap, qs(placeholder_.text()));
        // Caps the text at two lines; drawText clips what lies beyond its rectangle. The 1000
        // above is only a generous height to measure the wrapped text in.
        const double textHeight = std::min<double>(textBounds.height(), metrics.lineSpacing() * 2);
        const double total = symbolSize + 6 + textHeight;
        // Symbol, gap and text are centred as one block: with 30 pixels of text the block is 26 +
        // 6 + 30 = 62 high and starts 31 above the centre.
        const double top = inner.center().y() - total / 2;
        const QRectF symbolArea(inner.center().x() - symbolSize / 2.0, top, symbolSize, symbolSize);
        if (placeholder_.kind == SourcePreviewPlaceholder::Kind::loading) {
            // A small spinner-like ring stands for the progress indicator.
            painter.setPen(QPen(secondary, 2.5, Qt::SolidLine, Qt::RoundCap));
            // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock.
            // The arc starts at the top and runs for 270 degrees, leaving the upper right quarter
            // open.
            painter.drawArc(symbolArea.adjusted(5, 5, -5, -5), 90 * 16, 270 * 16);
        } else {
            painter.drawPixmap(symbolArea.toRect(), SystemSymbol::pixmap(placeholder_.symbolName(), secondary, symbolSize, devicePixelRatioF()));
        }
        painter.setPen(secondary);
        painter.setFont(textFont);
        painter.drawText(QRectF(inner.left(), top + symbolSize + 6, inner.width(), textHeight),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, qs(placeholder_.text()));
    }
    // The clip ends before the outline is drawn, as it would otherwise trim the line along the
    // rounded edge.
    painter.setClipping(false);
    QColor outline = QApplication::palette().color(QPalette::Mid);
    outline.setAlphaF(0.7f);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
}

// ---- Source card

SourceCard::SourceCard(QWidget* parent)
    : QAbstractButton(parent),
      preview_(new PreviewSurface(this)),
      icon_(new QLabel(this)),
      title_(new surface::WrappingLabel(this)),
      mark_(new QLabel(this)),
      badges_(new BadgeRow(this)),
      metadata_(new surface::WrappingLabel(this)) {
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(10, 10, 10, 10);
    layout_->setSpacing(9);
    layout_->addWidget(preview_);
    auto* header = new QHBoxLayout;
    header->setSpacing(7);
    icon_->setFixedSize(22, 22);
    icon_->setAlignment(Qt::AlignCenter);
    title_->setFont(surface::textFont(TextStyle::headline));
    title_->setTextFormat(Qt::PlainText);
    // Room for two lines of title. A longer title is cut off instead of making the card taller.
    title_->setMaximumHeight(QFontMetrics(title_->font()).lineSpacing() * 2 + 2);
    header->addWidget(icon_, 0, Qt::AlignTop);
    header->addWidget(title_, 1, Qt::AlignTop);
    header->addSpacing(4);
    header->addWidget(mark_, 0, Qt::AlignTop);
    layout_->addLayout(header);
    layout_->addWidget(badges_);
    metadata_->setFont(surface::textFont(TextStyle::caption));
    metadata_->setTextFormat(Qt::PlainText);
    metadata_->setMaximumHeight(QFontMetrics(metadata_->font()).lineSpacing() * 3 + 2);
    setForeground(*metadata_, tint(surface::Tint::secondary));
    layout_->addWidget(metadata_);
    // A card stretched to the height of its row keeps its content at the top.
    layout_->addStretch(1);
    // The attribute also covers a widget's own children, so badge views added to the row later
    // need no setting of their own.
    for (QWidget* child : {static_cast<QWidget*>(preview_), static_cast<QWidget*>(icon_), static_cast<QWidget*>(title_),
                           static_cast<QWidget*>(mark_), static_cast<QWidget*>(badges_), static_cast<QWidget*>(metadata_)}) {
        // Clicks anywhere on the tile reach the button.
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

namespace {

// Whether two contents show the same card: pictures by identity, not pixel by pixel (comparing
// a screen's worth of pixels would cost what the repaint saves).
bool showSameCard(const CardContent& a, const CardContent& b) {
    // Every field of CardContent takes part. A field added there has to be compared here too, or a
    // change in that field alone would never reach the screen.
    return a.title == b.title && a.metadata == b.metadata && a.isSelected == b.isSelected &&
           a.icon.cacheKey() == b.icon.cacheKey() && a.icon.isNull() == b.icon.isNull() &&
           a.image.cacheKey() == b.image.cacheKey() && a.image.isNull() == b.image.isNull() &&
           a.placeholder == b.placeholder && a.badges == b.badges && a.accessibleName == b.accessibleName &&
           a.accessibleDescription == b.accessibleDescription;
}

}  // namespace

void SourceCard::setContent(const CardContent& content) {
    // The source tab refreshes its cards on every change of the session, several times in a
    // session start's first tenth of a second: a card whose content stays is not drawn again.
    if (contentSet_ && showSameCard(content, content_)) return;
    // Remembers that content was given once. Without it, a first content equal to the default one
    // would be taken for already shown, and the mark and placeholder would not be set.
    contentSet_ = true;
    content_ = content;
    preview_->set(content.image, content.placeholder);
    icon_->setPixmap(content.icon);
    title_->setText(qs(content.title));
    const int markSize = QFontMetrics(surface::textFont(TextStyle::title3)).height();
    mark_->setPixmap(content.isSelected ? symbolPixmap("checkmark.circle.fill", surface::Tint::accent, markSize)
                                        : symbolPixmap("circle", surface::Tint::secondary, markSize));
    badges_->setBadges(content.badges);
    metadata_->setText(qs(content.metadata));
    // Falls back to the title when no accessible name is given, so a screen reader still has
    // something to announce.
    setAccessibleName(qs(content.accessibleName.empty() ? content.title : content.accessibleName));
    setAccessibleDescription(qs(content.accessibleDescription));
    // The facts label is capped at three lines; the tooltip carries the whole text.
    setToolTip(qs(content.metadata));
    // The selection border is painted by the card itself, so updating the children alone would not
    // change it.
    update();
}

// The layout's total includes its margins and the wrapped heights of the labels and badges.
int SourceCard::heightForWidth(int width) const { return layout_->totalHeightForWidth(width); }

QSize SourceCard::sizeHint() const { return {288, heightForWidth(288)}; }

void SourceCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so the 2-pixel selection border reaches 1 pixel outwards. The
    // inset of 1 keeps it within the widget.
    const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor background = QApplication::palette().color(QPalette::Base);
    if (isDown()) background = background.darker(106);
    painter.setBrush(background);
    if (content_.isSelected) {
        painter.setPen(QPen(tint(surface::Tint::accent), 2));
    } else {
        painter.setPen(QPen(QApplication::palette().color(QPalette::Mid), 1));
    }
    painter.drawRoundedRect(area, 12, 12);
    if (hasFocus()) {
        QColor focus = tint(surface::Tint::accent);
        focus.setAlphaF(0.4f);
        painter.setPen(QPen(focus, 3));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(area.adjusted(-0.5, -0.5, 0.5, 0.5), 12, 12);
    }
}

// ---- Grid

namespace {
// CardGrid::minimumSizeHint repeats this 220 as a literal, so the two have to change together.
constexpr int minimumColumn = 220;
constexpr int maximumColumn = 320;
constexpr int spacing = 12;
}  // namespace

CardGrid::CardGrid(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Going from A, B, C to C, D keeps C's card, makes D's and retires A's and B's. The keys must be
// distinct, since a card can be taken over only once, and `make` must return a card, never null.
void CardGrid::setKeys(const std::vector<std::string>& keys, const std::function<SourceCard*(const std::string&)>& make) {
    std::vector<std::pair<std::string, SourceCard*>> next;
    for (const auto& key : keys) {
        const auto found = std::find_if(cards_.begin(), cards_.end(), [&](const auto& entry) { return entry.first == key; });
        if (found != cards_.end()) {
            next.emplace_back(key, found->second);
            // Null marks the entry as taken over; whatever is still set after the loop belongs to
            // a key that went away.
            found->second = nullptr;
        } else {
            SourceCard* card = make(key);
            card->setParent(this);
            card->show();
            next.emplace_back(key, card);
        }
    }
    for (auto& [key, card] : cards_) {
        if (card != nullptr) retireWidget(card);
    }
    const bool changed = next.size() != cards_.size();
    cards_ = std::move(next);
    if (changed) updateGeometry();
    // Moves the cards right away, since a change of order or keys alone brings no resize event.
    place(width(), true);
}

SourceCard* CardGrid::card(const std::string& key) const {
    for (const auto& [k, card] : cards_) {
        if (k == key) return card;
    }
    return nullptr;
}

CardGrid::Layout CardGrid::layoutFor(int width) {
    // Adding one spacing to the width allows for the last column having none after it. A width of
    // 700 gives 712 / 232 = 3 columns of (700 - 24) / 3 = 225.
    const int columns = std::max(1, (width + spacing) / (minimumColumn + spacing));
    // The upper bound matters when a second column does not quite fit: 450 gives one column of
    // 320, and the rest stays empty at the trailing edge.
    const int columnWidth = std::clamp((width - spacing * (columns - 1)) / columns, minimumColumn, maximumColumn);
    return {columns, columnWidth};
}

// Measures and places in one walk, so the reported height cannot differ from the actual
// arrangement. With `apply` false no card is moved. Widths below 220 are treated as 220, and an
// empty grid has height 0.
int CardGrid::place(int width, bool apply) const {
    if (cards_.empty()) return 0;
    const Layout layout = layoutFor(std::max(width, minimumColumn));
    int y = 0;
    for (std::size_t start = 0; start < cards_.size(); start += static_cast<std::size_t>(layout.columns)) {
        int rowHeight = 0;
        const std::size_t end = std::min(cards_.size(), start + static_cast<std::size_t>(layout.columns));
        for (std::size_t i = start; i < end; ++i) rowHeight = std::max(rowHeight, cards_[i].second->heightForWidth(layout.columnWidth));
        if (apply) {
            for (std::size_t i = start; i < end; ++i) {
                const int column = static_cast<int>(i - start);
                cards_[i].second->setGeometry(column * (layout.columnWidth + spacing), y, layout.columnWidth, rowHeight);
            }
        }
        y += rowHeight + spacing;
    }
    // Takes off the spacing added after the last row: rows of 250 and 230 give 250 + 12 + 230 =
    // 492.
    return y - spacing;
}

int CardGrid::heightForWidth(int width) const { return place(width, false); }

QSize CardGrid::sizeHint() const { return {maximumColumn * 2 + spacing, heightForWidth(maximumColumn * 2 + spacing)}; }

void CardGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place(event->size().width(), true);
}

// ---- Tasks

void spawnRefreshEnvironment(AppModel& model) {
    // The task may start after the model is destroyed. The QPointer is null by then, and the task
    // ends without doing anything.
    QPointer<AppModel> weak(&model);
    Task<>::spawn(
        [weak]() -> asio::awaitable<void> {
            if (AppModel* current = weak.data()) co_await current->refreshEnvironment();
        },
        MainActor::shared().executor());
}

void spawnRefreshApplications(AppModel& model) {
    QPointer<AppModel> weak(&model);
    Task<>::spawn(
        [weak]() -> asio::awaitable<void> {
            if (AppModel* current = weak.data()) co_await current->refreshApplications();
        },
        MainActor::shared().executor());
}

// ---- Icons

// The icons are read off the GUI thread after each refresh of the applications; until one is
// read (or when an application has none) the symbol stands in.
QPixmap applicationIcon(const SourcesModel& sources, const core::ApplicationIdentity& identity, int size) {
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // An entry can exist and still hold a null image, so both are checked before the symbol is
    // used instead.
    if (const auto found = sources.applicationIcons().find(identity.id()); found != sources.applicationIcons().end()) {
        if (!found->second.isNull()) {
            // Scales to device pixels: size 22 at a ratio of 1.5 gives an edge of 33, and the
            // ratio set on the pixmap brings it back to 22 on screen.
            const int edge = static_cast<int>(std::ceil(size * ratio));
            QPixmap pixmap = QPixmap::fromImage(found->second.scaled(edge, edge, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            pixmap.setDevicePixelRatio(ratio);
            return pixmap;
        }
    }
    return symbolPixmap("app", surface::Tint::secondary, size);
}

}  // namespace zentavo::app::settings
