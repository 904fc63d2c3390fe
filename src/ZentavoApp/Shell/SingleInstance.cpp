/*
 * Claims the application's name on the session bus, or passes the start on to the instance that
 * owns it.
 */
#include "ZentavoApp/Shell/SingleInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>

namespace zentavo::app {

bool SingleInstance::claim(std::function<void()> onReopen) {
    // Stored before the name is claimed, so a Reopen call that follows finds its callback.
    onReopen_ = std::move(onReopen);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return true;
    if (bus.registerService(QString::fromLatin1(serviceName))) {
        bus.registerObject(QStringLiteral("/Application"), this, QDBusConnection::ExportScriptableSlots);
        return true;
    }
    QDBusInterface running(QString::fromLatin1(serviceName), QStringLiteral("/Application"),
                           QStringLiteral("com.zentavo.recorder.Application"), bus);
    if (!running.isValid()) return true;  // the owner does not answer: run on our own
    // Waits for the reply, so the other instance has normally handled the request before this one
    // returns false.
    running.call(QStringLiteral("Reopen"));
    return false;
}

void SingleInstance::Reopen() {
    if (onReopen_) onReopen_();
}

}  // namespace zentavo::app
