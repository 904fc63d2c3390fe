#include "ZentavoApp/Shell/DesktopServices.h"

#include "ZentavoApp/Shell/ApplicationIconReader.h"
#include "ZentavoCore/Recording/PermissionReset.h"

#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFile>
#include <QFileDialog>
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
    platform.chooseFolder = [](const std::string& title, const std::filesystem::path& start)
        -> std::optional<std::filesystem::path> {
        const QString chosen = QFileDialog::getExistingDirectory(nullptr, QString::fromStdString(title), toQString(start),
                                                                 QFileDialog::ShowDirsOnly);
        if (chosen.isEmpty()) return std::nullopt;
        return std::filesystem::path(chosen.toStdString());
    };
    platform.chooseSaveFile = [](const std::string& proposedName) -> std::optional<std::filesystem::path> {
        const QString chosen = QFileDialog::getSaveFileName(nullptr, QString(), QString::fromStdString(proposedName),
                                                            QStringLiteral("Plain text (*.txt)"));
        if (chosen.isEmpty()) return std::nullopt;
        return std::filesystem::path(chosen.toStdString());
    };
    platform.openFolder = [](const std::filesystem::path& folder) { return xdgOpen(folder); };
    platform.openFile = [](const std::filesystem::path& file) { return xdgOpen(file); };
    platform.moveToTrash = [](const std::filesystem::path& file) {
        QFile target(toQString(file));
        if (!target.moveToTrash()) throw std::runtime_error(target.errorString().toStdString());
    };
    platform.terminateApplication = [] { QCoreApplication::quit(); };
    platform.applicationIcon = [reader = ApplicationIconReader::forThisDesktop()](const std::string& bundleIdentifier) {
        return reader->read(bundleIdentifier);
    };
    platform.bundleIdentifier = []() -> std::optional<std::string> { return std::string("com.zentavo.recorder"); };
    platform.permissionResetToolExists = [] {
        return ::access(std::string(core::PermissionResetPlan::resetToolPath).c_str(), X_OK) == 0;
    };
    return platform;
}

}  // namespace zentavo::app
