#include "ZentavoApp/Shell/DesktopServices.h"

#include "Foundation/Concurrency/BlockingCall.h"
#include "ZentavoApp/Meeting/FilePanel.h"
#include "ZentavoApp/Shell/ApplicationIconReader.h"
#include "ZentavoCore/Recording/PermissionReset.h"

#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUrl>

#include <system_error>

namespace zentavo::app {

namespace {

QString toQString(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// xdg-open gets the path as its one argument: no shell sees it, so no character in a folder
// name can change what runs.
bool xdgOpen(const std::filesystem::path& path) {
    return QProcess::startDetached(QStringLiteral("xdg-open"), {toQString(path)});
}


}  // namespace

void revealInFileManager(const std::filesystem::path& file) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::is_directory(file, error) ? file : file.parent_path();
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(toQString(file)).toString()} << QString();
    // Asked without waiting: a file manager that is slow to start (or a bus that does not answer)
    // must not freeze the window. Without an answer the folder is opened instead.
    auto* pending = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 5000), QCoreApplication::instance());
    QObject::connect(pending, &QDBusPendingCallWatcher::finished, pending, [folder](QDBusPendingCallWatcher* watcher) {
        if (watcher->isError()) xdgOpen(folder);
        watcher->deleteLater();
    });
}

AppModelPlatform desktopServices() {
    AppModelPlatform platform;
    // Our own panels: Qt's file dialog writes its state to disk on the GUI thread as it closes.
    platform.chooseFolder = [](const std::string& title, const std::filesystem::path& start) {
        FilePanelRequest request;
        request.kind = FilePanelRequest::Kind::openFolder;
        request.title = QString::fromStdString(title);
        request.acceptLabel = QStringLiteral("Choose");
        request.startFolder = start;
        return runFilePanel(request);
    };
    platform.chooseSaveFile = [](const std::string& proposedName) {
        FilePanelRequest request;
        request.kind = FilePanelRequest::Kind::save;
        request.title = QStringLiteral("Export Diagnostics Report");
        request.acceptLabel = QStringLiteral("Save");
        request.startFolder = QDir::homePath().toStdString();
        request.suggestedName = QString::fromStdString(proposedName);
        request.nameFilters = {QStringLiteral("Plain text (*.txt)")};
        request.defaultSuffix = QStringLiteral("txt");
        return runFilePanel(request);
    };
    platform.openFolder = [](const std::filesystem::path& folder) { return xdgOpen(folder); };
    platform.openFile = [](const std::filesystem::path& file) { return xdgOpen(file); };
    platform.moveToTrash = [](const std::filesystem::path& file) {
        // A rename into the trash folder (a copy across file systems) and its information file.
        const ScopedBlockingCall blocking("move a file to the trash");
        QFile target(toQString(file));
        if (!target.moveToTrash()) throw std::runtime_error(target.errorString().toStdString());
    };
    platform.terminateApplication = [] { QCoreApplication::quit(); };
    platform.applicationIcon = [reader = ApplicationIconReader::forThisDesktop()](const std::string& bundleIdentifier) {
        return reader->read(bundleIdentifier);
    };
    platform.bundleIdentifier = []() -> std::optional<std::string> { return std::string("com.zentavo.recorder"); };
    platform.permissionResetToolExists = [] { return core::PermissionResetPlan::isAvailable(); };
    return platform;
}

}  // namespace zentavo::app
