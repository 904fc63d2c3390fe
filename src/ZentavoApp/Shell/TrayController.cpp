/*
 * Keeps a system tray icon in step with the recording session. The constructor builds the recorder
 * menu, attaches it to the icon and subscribes to the session and output parts, then reads the
 * first state before the icon appears. A change in either part runs refresh(), which redraws the
 * symbol if its name differs and then rebuilds the tool tip. The session clock takes a shorter
 * path and renews the tool tip alone.
 */
#include "ZentavoApp/Shell/TrayController.h"

#include "ZentavoApp/Surfaces/RecorderMenu.h"

#include <QPainter>
#include <QPixmap>

namespace zentavo::app {

TrayController::TrayController(AppModel& commands, const ModelParts& parts, std::function<void()> openMainWindow,
                               std::function<void()> quit, QObject* parent)
    : QObject(parent),
      session_(parts.session),
      output_(parts.output),
      menu_(std::make_unique<RecorderMenu>(commands, parts, &softwareUpdates_, openMainWindow, quit)) {
    // The icon does not own its context menu; menu_ does.
    icon_.setContextMenu(menu_.get());
    connect(&icon_, &QSystemTrayIcon::activated, this, [openMainWindow](QSystemTrayIcon::ActivationReason reason) {
        // Trigger is a plain click. Other activations, such as a double click, open nothing here.
        if (reason == QSystemTrayIcon::Trigger) openMainWindow();
    });
    // The title and symbol show the session; the tool tip the settings reset.
    observeParts({&session_, &output_}, this, &TrayController::refresh);
    connect(&session_, &SessionModel::elapsedChanged, this, &TrayController::refreshTitle);
    // Gives the icon its image and tool tip before it is shown.
    refresh();
    icon_.show();
}

// Members go in reverse order, so the menu is destroyed while the hidden icon still exists.
TrayController::~TrayController() { icon_.hide(); }

QIcon TrayController::symbol(const std::string& name) {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor red(0xE0, 0x30, 0x30);
    painter.setPen(QPen(red, 6));
    if (name == "pause.circle.fill") {
        painter.setBrush(red);
        // The 6-wide pen adds 3 on each side of the 52-wide circle, so it covers 3 to 61 of the 64
        // pixels.
        painter.drawEllipse(6, 6, 52, 52);
        painter.fillRect(22, 18, 7, 28, Qt::white);
        painter.fillRect(35, 18, 7, 28, Qt::white);
    } else if (name == "record.circle.fill" || name == "dot.radiowaves.left.and.right" ||
               name == "rectangle.on.rectangle") {
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(6, 6, 52, 52);
        painter.setBrush(red);
        // The red pen is still set and widens this dot from 28 to 34 pixels.
        painter.drawEllipse(18, 18, 28, 28);
    } else {
        painter.setPen(QPen(QColor(0x60, 0x60, 0x60), 6));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(6, 6, 52, 52);
        painter.setPen(Qt::NoPen);
        painter.setBrush(red);
        painter.drawEllipse(20, 20, 24, 24);
    }
    return QIcon(pixmap);
}

void TrayController::refresh() {
    const std::string symbolName = session_.menuIcon();
    // The name is compared first, so an unchanged symbol is not painted again.
    if (symbolName != shownSymbol_) {
        icon_.setIcon(symbol(symbolName));
        shownSymbol_ = symbolName;
    }
    refreshTitle();
}

void TrayController::refreshTitle() { icon_.setToolTip(toolTip(session_, output_)); }

QString TrayController::toolTip(const SessionModel& session, const OutputModel& output) {
    const QString title = QString::fromStdString(session.menuTitle());
    QString text = session.isSessionActive() ? QStringLiteral("Zentavo session ") + title : title;
    // A reset of the stored settings, or settings that could not be saved, is news the user must
    // not miss, wherever they look first.
    for (const auto* notice : {&output.settingsResetNotice(), &output.settingsWriteNotice()}) {
        // Each notice gets its own line, so both can follow the title.
        if (*notice) text += QStringLiteral("\n") + QString::fromStdString(**notice);
    }
    return text;
}

}  // namespace zentavo::app
