#pragma once

#include "ZentavoApp/Surfaces/SurfaceTexts.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

class QHBoxLayout;

namespace zentavo::app::surface {

// Runs `work` once at the next turn of the event loop however often it is asked for in this one:
// a view that follows several parts of the model is drawn once for the changes one event
// brings, not once for each part it touched. Nothing runs once `context` is gone.
class NextTurn {
public:
    NextTurn(QObject* context, std::function<void()> work) : context_(context), work_(std::move(work)) {}
    void request();

private:
    QObject* context_;
    std::function<void()> work_;
    bool requested_ = false;
};

// Text styles of the surfaces, relative to the application font.
enum class TextStyle { caption, caption2, callout, subheadline, headline, title2, title3 };
[[nodiscard]] QFont textFont(TextStyle style, QFont::Weight weight = QFont::Normal, bool monospaced = false);

// A word-wrapped label that works out its height for a width once per text, font and margins. A wrapped
// QLabel lays its text out anew for every question, and each pass of a window's layout asks
// for several widths, several times, for every such label: on a session start that was a tenth
// of the GUI thread's time.
class WrappingLabel final : public QLabel {
public:
    explicit WrappingLabel(QWidget* parent = nullptr);
    [[nodiscard]] int heightForWidth(int width) const override;

private:
    // The heights worked out for the text and font below, newest last; a few widths suffice.
    mutable std::vector<std::pair<int, int>> heights_;
    mutable QString text_;
    mutable QFont font_;
    mutable QMargins margins_;
    mutable int indent_ = -1;
    mutable Qt::TextFormat format_ = Qt::AutoText;
};

// A symbol and a text side by side, like a platform label.
class SymbolTextLabel final : public QWidget {
public:
    explicit SymbolTextLabel(QWidget* parent = nullptr);
    // Whether anything shown changed (a row around it then places its widgets again).
    bool set(const Label& label, const QColor& colour, const QFont& textFont);
    [[nodiscard]] QString text() const;
    [[nodiscard]] const std::string& symbol() const { return symbol_; }
    [[nodiscard]] QLabel& textLabel() { return *text_; }

private:
    QLabel* icon_;
    QLabel* text_;
    std::string symbol_;
    // What the label shows, so that setting it again costs nothing.
    QColor colour_;
    QFont font_;
    bool drawn_ = false;
};

// The status header's badge: a tinted disc with the phase's symbol on it.
class StatusSymbolBadge final : public QWidget {
public:
    explicit StatusSymbolBadge(QWidget* parent = nullptr);
    void set(const std::string& symbol, const QColor& colour);
    [[nodiscard]] const std::string& symbol() const { return symbol_; }
    [[nodiscard]] const QColor& colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string symbol_;
    QColor colour_;
};

// A filled circle of one colour (status dots).
class Dot final : public QWidget {
public:
    Dot(int diameter, QWidget* parent = nullptr);
    void setColour(const QColor& colour, bool glow = false);
    [[nodiscard]] const QColor& colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
    bool glow_ = false;
};

// Widgets in one line at their natural widths; those that do not fit entirely are hidden, so a
// narrow window drops the last labels instead of squeezing or cutting them.
//
// The widgets stay for the row's life and are shown or left out with setWanted(). Showing a
// widget anew while the pointer is over the window makes Qt ask the X server where the pointer
// is (a round trip per widget, to send it an enter event), so a row that follows every refresh
// keeps its widgets and changes their contents instead of building new ones.
class SingleLineRow final : public QWidget {
public:
    SingleLineRow(int spacing, QWidget* parent = nullptr);
    // Appends a widget, wanted.
    void addWidget(QWidget* widget);
    // Whether the widget is to be shown (when it fits); returns whether that changed.
    bool setWanted(QWidget* widget, bool wanted);
    // Places the widgets again, after their contents (and so their widths) changed.
    void relayout();
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Item {
        QWidget* widget;
        bool wanted;
    };
    void place();

    int spacing_;
    std::vector<Item> items_;
};

// Push-button looks of the surfaces: `prominent` fills with the tint; otherwise the platform's
// default button. The symbol is the button's icon. Only what changes is set: a style sheet set
// again, even the same one, polishes and lays out the button anew, and views style their
// buttons on every refresh.
void styleButton(QPushButton& button, const std::string& title, const std::string& symbol, bool prominent,
                 const QColor& tint, bool large);

// Shows and hides widgets inside `container`. Qt asks the X server where the pointer is for
// every widget shown anew while the pointer is over the window (to send it an enter event): a
// round trip each. Where several appear at once (a session's buttons as it starts), they are
// shown while the container is hidden, and only the container's showing asks.
struct Visibility {
    QWidget* widget;
    bool shown;
};
void setVisibilities(QWidget& container, std::initializer_list<Visibility> visibilities);

// Removes and deletes every item of a layout.
void clearLayout(QHBoxLayout& layout);

[[nodiscard]] inline QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace zentavo::app::surface
