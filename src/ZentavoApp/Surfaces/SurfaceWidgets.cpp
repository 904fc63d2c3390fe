/*
 * Draws the shared widgets of the session surfaces and keeps a repeated refresh cheap. Views push
 * plain values in through the setters. SymbolTextLabel and styleButton() compare them with what is
 * already shown and touch Qt only on a difference, while the badge and the dot store them and
 * repaint. A row is handled in two steps: setWanted() only marks a widget, and relayout() then
 * places the row from the marks and the current size hints. Symbols come from SystemSymbol as
 * pixmaps or icons already in their colour.
 */
#include "ZentavoApp/Surfaces/SurfaceWidgets.h"

#include "ZentavoApp/Surfaces/SystemSymbol.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>

namespace zentavo::app::surface {

// The timer holds `this`, so this object must live until the call has run or `context_` is
// destroyed, which cancels it.
void NextTurn::request() {
    if (requested_) return;
    requested_ = true;
    QTimer::singleShot(0, context_, [this] {
        // Cleared before the work runs, so a request made from inside `work_` books another turn
        // instead of being lost.
        requested_ = false;
        work_();
    });
}

WrappingLabel::WrappingLabel(QWidget* parent) : QLabel(parent) { setWordWrap(true); }

int WrappingLabel::heightForWidth(int width) const {
    // What else the height depends on changes rarely; a change of any of it starts afresh.
    const QMargins margins = contentsMargins() + QMargins(margin(), margin(), margin(), margin());
    // These values and the width are the key of the kept heights. If one were left out here, a
    // change of it would keep returning the old height.
    if (text() != text_ || font() != font_ || margins != margins_ || indent() != indent_ ||
        textFormat() != format_) {
        heights_.clear();
        text_ = text();
        font_ = font();
        margins_ = margins;
        indent_ = indent();
        format_ = textFormat();
    }
    for (const auto& [known, height] : heights_) {
        if (known == width) return height;
    }
    constexpr std::size_t widthsKept = 4;
    // The oldest entry goes first, and a hit does not renew its place: after widths 100, 200, 300
    // and 400, asking for 500 drops 100.
    if (heights_.size() == widthsKept) heights_.erase(heights_.begin());
    heights_.emplace_back(width, QLabel::heightForWidth(width));
    return heights_.back().second;
}

QFont textFont(TextStyle style, QFont::Weight weight, bool monospaced) {
    QFont result = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
    // pointSizeF() is -1 for a font sized in pixels, so 10 points stand in. With a base of 10,
    // caption becomes 8.8 points and title2 16.
    const double base = QApplication::font().pointSizeF() > 0 ? QApplication::font().pointSizeF() : 10.0;
    double factor = 1.0;
    switch (style) {
    case TextStyle::caption: factor = 0.88; break;
    case TextStyle::caption2: factor = 0.8; break;
    case TextStyle::callout: factor = 0.97; break;
    case TextStyle::subheadline: factor = 0.93; break;
    case TextStyle::headline:
        factor = 1.0;
        // Only the default weight is raised; a caller that passes another weight for a headline
        // keeps it.
        if (weight == QFont::Normal) weight = QFont::DemiBold;
        break;
    case TextStyle::title2: factor = 1.6; break;
    case TextStyle::title3: factor = 1.4; break;
    }
    result.setPointSizeF(base * factor);
    result.setWeight(weight);
    return result;
}

SymbolTextLabel::SymbolTextLabel(QWidget* parent) : QWidget(parent), icon_(new QLabel(this)), text_(new QLabel(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(icon_);
    layout->addWidget(text_);
    text_->setTextFormat(Qt::PlainText);
}

bool SymbolTextLabel::set(const Label& label, const QColor& colour, const QFont& textFont) {
    // `drawn_` forces the first call through, since an empty label with default colour and font
    // would otherwise count as already shown.
    if (drawn_ && label.symbol == symbol_ && qs(label.text) == text_->text() && colour == colour_ && textFont == font_) {
        return false;
    }
    drawn_ = true;
    symbol_ = label.symbol;
    colour_ = colour;
    font_ = textFont;
    text_->setFont(textFont);
    text_->setText(qs(label.text));
    QPalette palette = text_->palette();
    palette.setColor(QPalette::WindowText, colour);
    text_->setPalette(palette);
    // The icon is a square as high as a line of the text, so it grows and shrinks with the text
    // style.
    const int size = QFontMetrics(textFont).height();
    icon_->setPixmap(SystemSymbol::pixmap(label.symbol, colour, size, devicePixelRatioF()));
    icon_->setFixedSize(size, size);
    icon_->setVisible(!label.symbol.empty());
    setAccessibleName(qs(label.text));
    return true;
}

QString SymbolTextLabel::text() const { return text_->text(); }

StatusSymbolBadge::StatusSymbolBadge(QWidget* parent) : QWidget(parent) { setFixedSize(58, 58); }

void StatusSymbolBadge::set(const std::string& symbol, const QColor& colour) {
    symbol_ = symbol;
    colour_ = colour;
    update();
}

void StatusSymbolBadge::paintEvent(QPaintEvent*) {
    // The disc is the same colour at 14 percent opacity. The symbol is centred on it: (58 - 30) /
    // 2 leaves 14 pixels on each side.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = colour_;
    fill.setAlphaF(0.14f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(rect());
    const int size = 30;
    painter.drawPixmap(QRect((width() - size) / 2, (height() - size) / 2, size, size),
                       SystemSymbol::pixmap(symbol_, colour_, size, devicePixelRatioF()));
}

// The 4 extra pixels leave a 2 pixel rim for the halo. A diameter of 8 gives a 12 pixel widget
// with the dot drawn from 2 to 10, so switching the glow never changes the size.
Dot::Dot(int diameter, QWidget* parent) : QWidget(parent) { setFixedSize(diameter + 4, diameter + 4); }

void Dot::setColour(const QColor& colour, bool glow) {
    colour_ = colour;
    glow_ = glow;
    update();
}

void Dot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (glow_) {
        QColor halo = colour_;
        halo.setAlphaF(0.4f);
        painter.setBrush(halo);
        painter.drawEllipse(rect());
    }
    painter.setBrush(colour_);
    painter.drawEllipse(rect().adjusted(2, 2, -2, -2));
}

SingleLineRow::SingleLineRow(int spacing, QWidget* parent) : QWidget(parent), spacing_(spacing) {
    // With the width ignored, a layout may make the row narrower than its size hint, which is what
    // lets place() drop widgets.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void SingleLineRow::addWidget(QWidget* widget) {
    widget->setParent(this);
    items_.push_back({widget, true});
    relayout();
}

// Only marks the widget. The caller has to call relayout() afterwards for the change to show; a
// widget that was never added changes nothing and gives false.
bool SingleLineRow::setWanted(QWidget* widget, bool wanted) {
    bool changed = false;
    for (Item& item : items_) {
        if (item.widget != widget || item.wanted == wanted) continue;
        item.wanted = wanted;
        changed = true;
    }
    return changed;
}

void SingleLineRow::relayout() {
    place();
    updateGeometry();
}

// Counts wanted widgets even while they are hidden for lack of room, so the row asks for the width
// that would bring them back.
QSize SingleLineRow::sizeHint() const {
    int width = 0;
    int height = 0;
    for (const Item& item : items_) {
        if (!item.wanted) continue;
        const QSize hint = item.widget->sizeHint();
        width += hint.width() + (width > 0 ? spacing_ : 0);
        height = std::max(height, hint.height());
    }
    return {width, height};
}

void SingleLineRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only places the widgets; the size hint does not depend on the row's own width, so the parent
    // layout need not be told.
    place();
}

void SingleLineRow::place() {
    int x = 0;
    bool fits = true;
    for (const Item& item : items_) {
        if (!item.wanted) {
            item.widget->setVisible(false);
            continue;
        }
        const QSize hint = item.widget->sizeHint();
        // Once one widget does not fit, the later ones stay hidden too, even narrower ones. In a
        // row 200 wide with spacing 8 and widths 90, 90 and 40, the second ends at 188, the third
        // would end at 236 and is hidden.
        fits = fits && x + hint.width() <= width();
        // Only a change of visibility reaches the window system; setting it as it is costs nothing.
        item.widget->setVisible(fits);
        if (fits) item.widget->setGeometry(x, (height() - hint.height()) / 2, hint.width(), hint.height());
        x += hint.width() + spacing_;
    }
}

void styleButton(QPushButton& button, const std::string& title, const std::string& symbol, bool prominent,
                 const QColor& tint, bool large) {
    // An ampersand would mark a mnemonic ("Stop & Save"); it is shown as it is written.
    const QString text = qs(title).replace(QLatin1Char('&'), QStringLiteral("&&"));
    if (button.text() != text) button.setText(text);
    if (button.accessibleName() != qs(title)) button.setAccessibleName(qs(title));
    const QColor iconColour = prominent ? QColor(Qt::white) : button.palette().color(QPalette::ButtonText);
    // Icons cannot be compared by content, so symbol and colour are kept as a text property on the
    // button, and the icon is built again only when that text differs.
    const QString iconKey = qs(symbol) + QLatin1Char(' ') + iconColour.name(QColor::HexArgb);
    if (button.property("zentavoSymbol").toString() != iconKey) {
        button.setIcon(SystemSymbol::icon(symbol, iconColour, 16));
        button.setProperty("zentavoSymbol", iconKey);
    }
    button.setMinimumHeight(large ? 32 : 0);
    QString sheet;
    if (prominent) {
        // The disabled fill is the tint at alpha 115 of 255, about 45 percent. It is spelled as
        // rgba() because name() gives no alpha.
        const QColor disabled = tint;
        sheet = QStringLiteral("QPushButton { background-color: %1; color: white; border: none; border-radius: 6px;"
                               " padding: 6px 14px; font-weight: 600; }"
                               "QPushButton:pressed { background-color: %2; }"
                               "QPushButton:disabled { background-color: %3; color: rgba(255,255,255,160); }")
                    .arg(tint.name(), tint.darker(120).name(),
                         QStringLiteral("rgba(%1, %2, %3, 115)").arg(disabled.red()).arg(disabled.green()).arg(disabled.blue()));
    } else if (large) {
        sheet = QStringLiteral("QPushButton { padding: 6px 12px; }");
    }
    // For a small button that is not prominent the sheet is empty, which also takes away the look
    // of an earlier prominent call.
    if (button.styleSheet() != sheet) button.setStyleSheet(sheet);
}

void setVisibilities(QWidget& container, std::initializer_list<Visibility> visibilities) {
    int appearing = 0;
    for (const Visibility& v : visibilities) {
        // isHidden() tells the widget's own state whatever its parents show, so the count is right
        // inside a hidden container too.
        if (v.shown && v.widget->isHidden()) ++appearing;
    }
    const bool together = appearing > 1 && container.isVisible();
    // Hiding the container pays off only for two or more newcomers, and one that is not visible is
    // left as it is, so this never shows it by accident.
    if (together) container.setVisible(false);
    for (const Visibility& v : visibilities) v.widget->setVisible(v.shown);
    if (together) container.setVisible(true);
}

void clearLayout(QHBoxLayout& layout) {
    // takeAt() gives null once the layout is empty, which ends the loop. Widgets are deleted at
    // once, so do not call this from a signal handler of one of them.
    while (QLayoutItem* item = layout.takeAt(0)) {
        if (QWidget* widget = item->widget()) delete widget;
        delete item;
    }
}

}  // namespace zentavo::app::surface
