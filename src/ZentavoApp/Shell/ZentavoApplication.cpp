#include "ZentavoApp/Shell/ZentavoApplication.h"

#include "Foundation/Concurrency/Cancellation.h"
#include "Foundation/Concurrency/MainActor.h"
#include "Foundation/Concurrency/Task.h"
#include "ZentavoApp/Model/AppModel.h"
#include "ZentavoApp/Shell/MainWindowPresenter.h"
#include "ZentavoApp/Surfaces/SurfaceTexts.h"
#include "ZentavoApp/Surfaces/SystemSymbol.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <chrono>

namespace zentavo::app {

ZentavoApplication::ZentavoApplication(AppModel& model, QObject* parent) : QObject(parent), model_(model) {
    MainWindowPresenter::shared().installWindowOpener([this] { openMainWindow(); });
    tray_ = std::make_unique<TrayController>(
        model_, model_.parts(), [] { MainWindowPresenter::shared().show(MainWindowPresentationTrigger::menu); },
        [this] { requestQuit(); });
    // Screens coming and going are screen-parameter changes: the environment is read again.
    const auto refresh = [this] {
        AppModel* target = &model_;
        Task<>::spawn([target]() -> asio::awaitable<void> { co_await target->refreshEnvironment(); },
                      MainActor::shared().executor());
    };
    const auto watch = [this, refresh](QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, refresh);
    };
    for (QScreen* screen : QGuiApplication::screens()) watch(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [watch, refresh](QScreen* screen) {
        watch(screen);
        refresh();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, refresh);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, refresh);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [refresh](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) refresh();
    });
}

ZentavoApplication::~ZentavoApplication() {
    if (quitAlert_) delete quitAlert_.data();
    if (mainWindow_) delete mainWindow_.data();
}

void ZentavoApplication::launch() {
    AppModel* model = &model_;
    Task<>::spawn([model]() -> asio::awaitable<void> { co_await model->refreshEnvironment(); },
                  MainActor::shared().executor());
    Task<>::spawn(
        [model]() -> asio::awaitable<void> {
            co_await yieldNow();
            MainWindowPresenter::shared().show(MainWindowPresentationTrigger::launch);
            model->beginInitialPermissionFlow();
        },
        MainActor::shared().executor());
    // The session controls are built and their symbols drawn once the window has shown and
    // settled, while nobody waits on the GUI thread, rather than on the way of the first start.
    QTimer::singleShot(std::chrono::seconds(1), this, [this] {
        if (auto* overlay = model_.overlayController()) overlay->prepare();
        // The menus' and the buttons' symbols, the overlay's source and its buttons, the status badge.
        SystemSymbol::prepareThemeImages({16, 14, 18, 30});
        // The badge's symbols of a start in their tints, as the header draws them.
        for (const auto phase : {core::RecordingPhase::preparing, core::RecordingPhase::recording}) {
            (void)SystemSymbol::pixmap(surface::headerStatusSymbol(phase), surface::colour(surface::headerStatusTint(phase)), 30,
                                       qApp->devicePixelRatio());
        }
    });
}

void ZentavoApplication::openMainWindow() {
    if (!mainWindow_) {
        mainWindow_ = new MainWindow(model_, model_.parts(), softwareUpdates_);
        mainWindow_->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    MainWindowPresenter::shared().registerWindow(mainWindow_.data());
}

void ZentavoApplication::requestQuit() {
    if (quitting_) return;
    const SessionModel& session = model_.session();
    if (!session.isSessionActive()) {
        QCoreApplication::quit();
        return;
    }
    const core::RecordingSessionMode mode = session.activeSessionMode().value_or(session.selectedSessionMode());
    QString message;
    QString informative;
    QString confirm;
    switch (mode) {
    case core::RecordingSessionMode::record:
        message = QStringLiteral("A recording is still in progress");
        informative = QStringLiteral("Zentavo can stop and save the recording before quitting.");
        confirm = QStringLiteral("Stop and Save");
        break;
    case core::RecordingSessionMode::liveShare:
        message = QStringLiteral("Live sharing is still in progress");
        informative = QStringLiteral("Zentavo will end the shared output safely before quitting.");
        confirm = QStringLiteral("End Sharing and Quit");
        break;
    case core::RecordingSessionMode::recordAndLiveShare:
        message = QStringLiteral("Recording and live sharing are still in progress");
        informative = QStringLiteral("Zentavo can end the shared output and save the recording before quitting.");
        confirm = QStringLiteral("End Sharing, Save and Quit");
        break;
    }
    if (quitAlert_) {
        quitAlert_->raise();
        quitAlert_->activateWindow();
        return;
    }
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Zentavo"), message);
    alert->setObjectName(QStringLiteral("quitAlert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setInformativeText(informative);
    QPushButton* first = alert->addButton(confirm, QMessageBox::AcceptRole);
    alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // The answer arrives when the alert finishes: no event loop runs inside this call, so
    // whatever called it (a menu, a signal) is not re-entered while the user decides.
    connect(alert, &QDialog::finished, this, [this, alert, first] {
        if (alert->clickedButton() == first) stopAndQuit();
    });
    quitAlert_ = alert;
    // Modal to the whole application as before; `open()` would make it modal to a parent
    // window, and it has none.
    alert->setWindowModality(Qt::ApplicationModal);
    alert->show();
}

void ZentavoApplication::stopAndQuit() {
    if (quitting_) return;
    quitting_ = true;
    AppModel* model = &model_;
    QPointer<ZentavoApplication> self(this);
    Task<>::spawn(
        [model, self]() -> asio::awaitable<void> {
            const bool stopped = co_await model->stopForTermination();
            if (ZentavoApplication* application = self.data(); application != nullptr) application->quitting_ = false;
            if (stopped) QCoreApplication::quit();
        },
        MainActor::shared().executor());
}

}  // namespace zentavo::app
