#pragma once

// One QApplication for a whole test binary, on the offscreen platform unless a test binary asks
// for the X server of a rig. Header-only; include it from exactly one file per binary, which
// registers the environment.

#include "Foundation/Concurrency/BlockingCall.h"
#include "Foundation/Concurrency/CallbackExecutor.h"
#include "Foundation/Concurrency/MainActor.h"

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QString>
#include <QThread>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace zentavo::test {

inline void qt_message_output_default(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const QByteArray text = qFormatLogMessage(type, context, message).toLocal8Bit();
    std::fprintf(stderr, "%s\n", text.constData());
}

class QtTestApplication : public ::testing::Environment {
public:
    // `display` empty: the offscreen platform; otherwise the xcb platform on that display.
    explicit QtTestApplication(std::string display = {}) : display_(std::move(display)) {}

    void SetUp() override {
        if (display_.empty()) {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        } else {
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
            ::setenv("DISPLAY", display_.c_str(), 1);
        }
        // Settings the tests write go to a private folder, never the user's.
        const std::string config = ::testing::TempDir() + "zentavo-app-tests-config";
        QDir().mkpath(QString::fromStdString(config));
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        // The offscreen platform complains about every raise(); nothing to learn from that.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            if (message.startsWith(QStringLiteral("This plugin does not support"))) return;
            qt_message_output_default(type, context, message);
        });
        application_ = std::make_unique<QApplication>(argc_, argv_);
        installQtMainActor();
    }

    // The main actor is the GUI thread, as in the application.
    static void installQtMainActor() {
        MainActor::install(asio::any_io_executor(CallbackExecutor([](std::function<void()> work) {
            QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
        })));
        // As in the application: the GUI thread never waits on a disk or a server.
        disallowBlockingOnThisThread("GUI thread");
    }
    void TearDown() override {
        allowBlockingOnThisThread();
        MainActor::uninstall();
        application_.reset();
    }

private:
    std::string display_;
    int argc_ = 1;
    char name_[16] = "zentavo-tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
};

// Runs the event loop until `condition` holds or the generous deadline passes.
inline bool processEventsUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

// Runs an operation of a view controller that completes without suspending, on this thread.
inline void runNow(asio::awaitable<void> operation) {
    asio::io_context context;
    bool finished = false;
    asio::co_spawn(context, std::move(operation), [&](std::exception_ptr error) {
        finished = true;
        if (error) std::rethrow_exception(error);
    });
    context.run();
    if (!finished) throw std::logic_error("the operation suspended");
}

inline void processPendingEvents() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Where screenshots go: <build>/screenshots/<name>.png.
inline QString screenshotPath(const QString& name) {
    const char* binaryDir = std::getenv("ZENTAVO_BINARY_DIR");
    const QString folder = QString::fromUtf8(binaryDir ? binaryDir : ".") + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name + QStringLiteral(".png");
}

inline bool saveScreenshot(QWidget& widget, const QString& name) {
    return widget.grab().save(screenshotPath(name));
}

}  // namespace zentavo::test
