#include "ZentavoApp/Shell/GuiMainActor.h"

#include "Foundation/Concurrency/CallbackExecutor.h"
#include "Foundation/Concurrency/MainActor.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

namespace zentavo::app {

void installGuiMainActor(QCoreApplication& application) {
    QPointer<QCoreApplication> target(&application);
    CallbackExecutor executor([target](std::function<void()> work) {
        // Posted from any thread; a work item that arrives after the application is gone is dropped.
        if (target) QMetaObject::invokeMethod(target.data(), std::move(work), Qt::QueuedConnection);
    });
    MainActor::install(asio::any_io_executor(executor));
}

}  // namespace zentavo::app
