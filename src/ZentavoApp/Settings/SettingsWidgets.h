#pragma once

#include "ZentavoApp/Settings/SourceCardTexts.h"
#include "ZentavoApp/Surfaces/SurfaceTexts.h"

#include <QAbstractButton>
#include <QImage>
#include <QBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QVBoxLayout;
class QHBoxLayout;

namespace zentavo::app {
class AppModel;
class SourcesModel;
}

namespace zentavo::app::settings {

// The building blocks of the settings tabs: grouped-form sections, notes and warnings, the
// source cards with their preview areas and badge rows, and the adaptive card grid.

[[nodiscard]] QColor tint(surface::Tint tint);

// A note: caption font, secondary colour, wrapping.
[[nodiscard]] QLabel* noteLabel(const std::string& text, QWidget* parent = nullptr);
void setNoteText(QLabel& label, const std::string& text);

// Takes a child widget that a refresh no longer shows off the screen and out of its layout at
// once, and deletes it when control is back in the event loop: a click on it may be what led to
// the refresh. Widgets that stay are kept and updated in place, never rebuilt.
void retireWidget(QWidget* widget);

// Brings `rows` (one entry per key; `rowOf` gives the entry's widget in `layout`, which holds
// only these rows) to `keys`, in their order: the rows of staying keys are kept and moved into
// place, `make` builds the row of each new key, the rows of keys that went away are retired.
template <typename Entry, typename Make, typename RowOf>
void reconcileRows(QBoxLayout& layout, std::vector<std::pair<std::string, Entry*>>& rows, const std::vector<std::string>& keys,
                   Make make, RowOf rowOf) {
    std::vector<std::pair<std::string, Entry*>> next;
    next.reserve(keys.size());
    for (const auto& key : keys) {
        const auto found = std::find_if(rows.begin(), rows.end(), [&key](const auto& row) { return row.first == key && row.second; });
        if (found != rows.end()) {
            next.emplace_back(key, found->second);
            found->second = nullptr;
        } else {
            next.emplace_back(key, make(key));
        }
    }
    for (auto& [key, entry] : rows) {
        if (entry != nullptr) retireWidget(rowOf(entry));
    }
    for (std::size_t i = 0; i < next.size(); ++i) {
        QWidget* row = rowOf(next[i].second);
        const int index = static_cast<int>(i);
        if (layout.indexOf(row) == index) continue;
        layout.removeWidget(row);
        layout.insertWidget(index, row);
    }
    rows = std::move(next);
}

// A symbol before a wrapping text, in one colour.
class SymbolLabel final : public QWidget {
public:
    explicit SymbolLabel(QWidget* parent = nullptr);
    void set(const std::string& text, const std::string& symbol, surface::Tint colour, bool caption);
    [[nodiscard]] QString text() const;
    [[nodiscard]] const std::string& symbol() const { return symbol_; }

private:
    QLabel* icon_;
    QLabel* text_;
    std::string symbol_;
};

// One section of a grouped form: a heading over a rounded panel of rows.
class FormSection final : public QWidget {
public:
    FormSection(const QString& title, QWidget* parent = nullptr);
    [[nodiscard]] QVBoxLayout& rows() { return *rows_; }
    // A row with `title` at the leading edge and `content` at the trailing edge; the row is the
    // content's parent, so disabling it greys the title too.
    QWidget* addLabelledRow(const QString& title, QWidget* content);
    QWidget* addRow(QWidget* row);

private:
    QWidget* panel_;
    QVBoxLayout* rows_;
};

// A tab's page: a scrolling column of sections.
class FormPage : public QScrollArea {
public:
    explicit FormPage(QWidget* parent = nullptr);
    FormSection* addSection(const QString& title);
    [[nodiscard]] QVBoxLayout& column() { return *column_; }

private:
    QVBoxLayout* column_;
};

// A labelled value row's value label (plain text, selectable); a wrapping one keeps the heights
// it worked out, as a plain wrapped label lays its text out again for every layout pass.
[[nodiscard]] QLabel* valueLabel(QWidget* parent = nullptr, bool wrapping = false);

// The status badge of a card: caption2 medium text on a faint capsule of its colour.
class BadgeView final : public QWidget {
public:
    BadgeView(const StatusBadge& badge, QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] const StatusBadge& badge() const { return badge_; }
    void setBadge(const StatusBadge& badge);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StatusBadge badge_;
};

// Badges left to right, wrapped into rows (6 points apart, rows 4 points apart).
class BadgeRow final : public QWidget {
public:
    explicit BadgeRow(QWidget* parent = nullptr);
    void setBadges(const std::vector<StatusBadge>& badges);
    [[nodiscard]] std::vector<StatusBadge> badges() const;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    std::vector<BadgeView*> views_;
};

// The 16:9 preview area: the image fitted without cropping, or the placeholder.
class PreviewSurface final : public QWidget {
public:
    explicit PreviewSurface(QWidget* parent = nullptr);
    void set(const QImage& image, const SourcePreviewPlaceholder& placeholder);
    [[nodiscard]] const SourcePreviewPlaceholder& placeholder() const { return placeholder_; }
    [[nodiscard]] bool showsImage() const { return !image_.isNull(); }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override { return width * 9 / 16; }
    [[nodiscard]] QSize sizeHint() const override { return {288, 162}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    SourcePreviewPlaceholder placeholder_;
    // The picture scaled to the size it is drawn at, and the picture it was scaled from.
    QPixmap scaled_;
    qint64 scaledFrom_ = 0;
};

// Everything a source card shows.
struct CardContent {
    std::string title;
    std::string metadata;
    bool isSelected = false;
    QPixmap icon;
    QImage image;
    SourcePreviewPlaceholder placeholder;
    std::vector<StatusBadge> badges;
    std::string accessibleName;
    std::string accessibleDescription;  // the accessibility value and hint
};

// A source card: preview, icon, title and selection mark, badges, facts line; the whole tile
// is the button.
class SourceCard final : public QAbstractButton {
public:
    explicit SourceCard(QWidget* parent = nullptr);
    void setContent(const CardContent& content);
    [[nodiscard]] const CardContent& content() const { return content_; }
    [[nodiscard]] PreviewSurface& preview() { return *preview_; }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CardContent content_;
    bool contentSet_ = false;
    PreviewSurface* preview_;
    QLabel* icon_;
    QLabel* title_;
    QLabel* mark_;
    BadgeRow* badges_;
    QLabel* metadata_;
    QVBoxLayout* layout_;
};

// Cards in adaptive columns 220 to 320 points wide, 12 points apart, rows aligned to the top
// and the leading edge. Cards are identified by a key so that a refresh keeps the ones that stay.
class CardGrid final : public QWidget {
public:
    explicit CardGrid(QWidget* parent = nullptr);
    // Keeps the cards whose keys stay, makes new ones in `make`, removes the rest; order as given.
    void setKeys(const std::vector<std::string>& keys, const std::function<SourceCard*(const std::string&)>& make);
    [[nodiscard]] SourceCard* card(const std::string& key) const;
    [[nodiscard]] const std::vector<std::pair<std::string, SourceCard*>>& cards() const { return cards_; }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return {220, 0}; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Layout {
        int columns;
        int columnWidth;
    };
    [[nodiscard]] static Layout layoutFor(int width);
    int place(int width, bool apply) const;
    std::vector<std::pair<std::string, SourceCard*>> cards_;
};

// An application's icon: the sources' icon, the desktop entry's theme icon, or the "app" symbol.
[[nodiscard]] QPixmap applicationIcon(const SourcesModel& sources, const core::ApplicationIdentity& identity, int size);
// Starts the model's environment or application refresh in a task on the main actor; nothing
// waits for it, its results arrive through the model.
void spawnRefreshEnvironment(AppModel& model);
void spawnRefreshApplications(AppModel& model);

// A system symbol in one of the panel's colours.
[[nodiscard]] QPixmap symbolPixmap(const std::string& symbol, surface::Tint colour, int size);

}  // namespace zentavo::app::settings
