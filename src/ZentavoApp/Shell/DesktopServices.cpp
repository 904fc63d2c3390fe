#include "ZentavoApp/Shell/DesktopServices.h"

#include "Platform/X11/DesktopEntryIndex.h"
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


// The Icon= of the application's desktop entry: a theme icon name or a file.
std::optional<QIcon> desktopEntryIcon(const std::string& desktopEntryId) {
    if (desktopEntryId.empty() || desktopEntryId.find('/') != std::string::npos) return std::nullopt;
    for (const auto& folder : platform::DesktopEntryIndex::standardFolders()) {
        const auto file = folder / (desktopEntryId + ".desktop");
        std::error_code missing;
        if (!std::filesystem::exists(file, missing)) continue;
        const auto entry = platform::DesktopEntryIndex::readEntry(file, desktopEntryId);
        if (!entry) return std::nullopt;
        const QString name = QString::fromStdString(entry->icon).trimmed();
        if (name.isEmpty()) return std::nullopt;
        QIcon icon = name.startsWith(QLatin1Char('/')) ? QIcon(name) : QIcon::fromTheme(name);
        if (icon.isNull()) return std::nullopt;
        return icon;
    }
    return std::nullopt;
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
    platform.applicationIcon = [](const std::string& bundleIdentifier) { return desktopEntryIcon(bundleIdentifier); };
    platform.bundleIdentifier = []() -> std::optional<std::string> { return std::string("com.zentavo.recorder"); };
    platform.permissionResetToolExists = [] {
        return ::access(std::string(core::PermissionResetPlan::resetToolPath).c_str(), X_OK) == 0;
    };
    return platform;
}

}  // namespace zentavo::app
