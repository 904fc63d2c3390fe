#include "ZentavoApp/Shell/MainWindow.h"

#include "ZentavoApp/Model/AppModel.h"
#include "ZentavoApp/Model/SessionModePresentation.h"
#include "Platform/System/UserDefaults.h"
#include "ZentavoApp/Shell/MainWindowPresenter.h"
#include "ZentavoApp/Updates/SoftwareUpdateController.h"

#include <QMenuBar>

#include <QCloseEvent>
#include <QKeySequence>
#include <QShortcut>
#include <QVBoxLayout>

namespace zentavo::app {

MainWindow::MainWindow(AppModel& model, SoftwareUpdateController& softwareUpdates, QWidget* parent)
    : QMainWindow(parent), model_(model) {
    setWindowTitle(QStringLiteral("Zentavo"));
    setObjectName(QStringLiteral("zentavo-main-window"));
    setMinimumSize(820, 720);
    resize(920, 790);
    if (const auto frame = platform::UserDefaults::standard().stringValue(frameAutosaveName)) {
        restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(*frame)));
    }
    QMenu* application = menuBar()->addMenu(QStringLiteral("Zentavo"));
    QAction* check = application->addAction(QStringLiteral("Check for Updates\u2026"));
    check->setEnabled(softwareUpdates.canCheckForUpdates());
    connect(check, &QAction::triggered, this, [&softwareUpdates] { softwareUpdates.checkForUpdates(); });
    contentArea_ = new QWidget(this);
    auto* layout = new QVBoxLayout(contentArea_);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(12);
    status_ = new QLabel(contentArea_);
    QFont heading = status_->font();
    heading.setPointSizeF(heading.pointSizeF() * 1.8);
    heading.setBold(true);
    status_->setFont(heading);
    detail_ = new QLabel(contentArea_);
    detail_->setWordWrap(true);
    startStop_ = new QPushButton(contentArea_);
    startStop_->setMinimumHeight(36);
    startStop_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    layout->addWidget(status_);
    layout->addWidget(detail_);
    layout->addWidget(startStop_);
    layout->addStretch(1);
    setCentralWidget(contentArea_);

    connect(startStop_, &QPushButton::clicked, this, [this] {
        if (model_.canOfferStart()) {
            model_.startSession();
        } else if (model_.canStop()) {
            model_.stopSession();
        }
    });
    auto* start = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    connect(start, &QShortcut::activated, this, [this] {
        if (model_.canStart()) model_.startSession();
    });
    connect(&model_, &AppModel::changed, this, &MainWindow::refresh);
    refresh();
}

MainWindow::~MainWindow() { MainWindowPresenter::shared().unregisterWindow(this); }

void MainWindow::saveFrame() {
    platform::UserDefaults::standard().setValue(frameAutosaveName, saveGeometry().toBase64().toStdString());
}

void MainWindow::hideEvent(QHideEvent* event) {
    saveFrame();
    QMainWindow::hideEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closing the window leaves the process and its tray icon running.
    saveFrame();
    MainWindowPresenter::shared().unregisterWindow(this);
    event->accept();
}

void MainWindow::refresh() {
    const SessionModePresentation presentation{model_.currentSessionMode()};
    QString status = QString::fromStdString(presentation.statusTitle(model_.recordingState().phase));
    if (model_.isSessionActive()) status += QStringLiteral("  ") + QString::fromStdString(model_.formattedElapsed());
    status_->setText(status);
    QStringList lines;
    lines << QString::fromStdString(model_.activeContentDescription());
    if (const auto reason = model_.startDisabledReason()) lines << QString::fromStdString(*reason);
    if (const auto& error = model_.presentedError()) lines << QString::fromStdString(*error);
    if (const auto& last = model_.lastRecordingURL()) {
        lines << QStringLiteral("Last recording: ") + QString::fromStdString(last->string());
    }
    detail_->setText(lines.join(QLatin1Char('\n')));
    startStop_->setText(model_.canOfferStart() ? QStringLiteral("Start Recording") : QStringLiteral("Stop"));
    startStop_->setEnabled(model_.canOfferStart() ? model_.canStart() : model_.canStop());
}

}  // namespace zentavo::app
