/*
 * Shows the capture selection, the live session and the connected displays as text, and offers a
 * report export. The first two sections get a fixed set of labelled rows in the constructor, and
 * refresh() only replaces their values. The display section grows and shrinks with the displays in
 * the diagnostics snapshot. refresh() runs at the end of construction and again on model changes.
 */
#include "ZentavoApp/Settings/DiagnosticsSettings.h"

#include "ZentavoApp/Model/AppModel.h"
#include "ZentavoApp/Settings/SettingsPanelTexts.h"
#include "ZentavoApp/Surfaces/SurfaceWidgets.h"

#include <QFontDatabase>
#include <QVBoxLayout>

namespace zentavo::app::settings {

namespace {

// Uses only the titles; the given values are left for setValues(). The labels come back in row
// order, which is how setValues() finds them.
std::vector<QLabel*> addRows(FormSection& section, const std::vector<DiagnosticRow>& rows) {
    std::vector<QLabel*> values;
    for (const auto& [title, value] : rows) {
        auto* label = valueLabel();
        label->setObjectName(QString::fromStdString("diagnostic:" + title));
        section.addLabelledRow(QString::fromStdString(title), label);
        values.push_back(label);
    }
    return values;
}

// Matches labels to rows by position, so the rows must come in the same order on each call. It
// stops at the shorter list: extra rows are not shown, and extra labels keep their old text.
void setValues(const std::vector<QLabel*>& labels, const std::vector<DiagnosticRow>& rows) {
    for (std::size_t i = 0; i < labels.size() && i < rows.size(); ++i) {
        const QString text = QString::fromStdString(rows[i].second);
        // Refreshes follow pointer and diagnostics changes, so a label whose text is the same is
        // left alone.
        if (labels[i]->text() != text) labels[i]->setText(text);
    }
}

}  // namespace

DiagnosticsSettings::DiagnosticsSettings(AppModel& commands, const SessionModel& session, const SourcesModel& sources,
                                         QWidget* parent)
    : SettingsTab(parent), commands_(commands), session_(session), sources_(sources) {
    refreshOn({&session, &sources});
    refreshOn(sources, &SourcesModel::pointerChanged);
    refreshOn(session, &SessionModel::diagnosticsChanged);
    // The empty arguments are placeholders; this call serves only to fix the rows and their
    // titles.
    selectionValues_ = addRows(*addSection(QStringLiteral("Capture Selection")),
                               captureSelectionRows(sources.settings(), std::nullopt, std::nullopt, {}));
    sessionValues_ = addRows(*addSection(QStringLiteral("Live Session")), liveSessionRows(core::DiagnosticsSnapshot()));
    displays_ = addSection(QStringLiteral("Connected Displays"));
    noDisplays_ = valueLabel();
    noDisplays_->setText(QStringLiteral("Display details appear when recording begins."));
    displays_->addRow(noDisplays_);

    auto* exportSection = addSection({});
    export_ = new QPushButton(QStringLiteral("Export Diagnostics Report\u2026"));
    export_->setObjectName(QStringLiteral("exportDiagnostics"));
    export_->setIcon(QIcon(symbolPixmap("square.and.arrow.up", surface::Tint::accent, 16)));
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(export_);
    layout->addStretch(1);
    exportSection->addRow(row);
    exportSection->addRow(noteLabel("The report contains configuration and counters only\u2014never captured pixels or audio."));
    connect(export_, &QPushButton::clicked, this, [this] { commands_.exportDiagnostics(); });
    refresh();
}

void DiagnosticsSettings::refresh() {
    setValues(selectionValues_,
              captureSelectionRows(sources_.settings(), sources_.frontmostApplication(), session_.capturedApplication(),
                                   session_.activeContentDescription()));
    setValues(sessionValues_, liveSessionRows(session_.diagnostics()));

    const auto& displays = session_.diagnostics().displays;
    noDisplays_->setVisible(displays.empty());
    // Rows are reused, and only the difference is added or removed at the end. Going from three
    // displays to one retires two rows, and the loop below then adds none.
    while (displayRows_.size() > displays.size()) {
        retireWidget(displayRows_.back());
        displayRows_.pop_back();
    }
    while (displayRows_.size() < displays.size()) {
        auto* row = new QWidget;
        auto* layout = new QVBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(3);
        auto* name = new QLabel(row);
        name->setTextFormat(Qt::PlainText);
        auto* facts = noteLabel({}, row);
        facts->setFont(surface::textFont(surface::TextStyle::caption, QFont::Normal, true));
        facts->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(name);
        layout->addWidget(facts);
        displays_->addRow(row);
        displayRows_.push_back(row);
    }
    for (std::size_t i = 0; i < displays.size(); ++i) {
        const auto [first, second] = displayDiagnosticLines(displays[i]);
        // The labels are found as the row's direct children, in creation order: the name first,
        // then the facts. Another label created before them would shift these indexes.
        const auto labels = displayRows_[i]->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
        labels[0]->setText(QString::fromStdString(first));
        setNoteText(*labels[1], second);
    }
}

}  // namespace zentavo::app::settings
