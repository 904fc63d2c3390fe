#include "ZentavoApp/Shell/DefaultsFlushAtExit.h"

#include "Foundation/Concurrency/BlockingCall.h"
#include "Platform/System/UserDefaults.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace zentavo::app {

namespace {

// The signal handler only hands the signal's number to the GUI thread, which writes.
int terminationPipe[2] = {-1, -1};

void forwardTermination(int signal) {
    const int saved = errno;
    const auto number = static_cast<unsigned char>(signal);
    (void)!::write(terminationPipe[1], &number, 1);
    // A GUI thread stuck elsewhere must not keep the process alive against the signal.
    ::alarm(5);
    errno = saved;
}

// On the GUI thread on purpose: the process is ending, and what the user set must not be lost.
void flushNow(platform::UserDefaults& defaults) {
    const ScopedAllowBlocking ending("the process is ending; the settings the user made must not be lost");
    (void)defaults.flush();
}

}  // namespace

void flushDefaultsAtExit(platform::UserDefaults& defaults, QGuiApplication& application) {
    platform::UserDefaults* store = &defaults;
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &application, [store] { flushNow(*store); });
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &application,
                     [store](QSessionManager&) { flushNow(*store); });

    if (terminationPipe[0] >= 0 || ::pipe2(terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, [store] {
        unsigned char number = 0;
        if (::read(terminationPipe[0], &number, 1) != 1) return;
        flushNow(*store);
        struct sigaction original {};
        original.sa_handler = SIG_DFL;
        sigemptyset(&original.sa_mask);
        ::sigaction(number, &original, nullptr);
        ::raise(number);
    });
    struct sigaction action {};
    action.sa_handler = forwardTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
}

}  // namespace zentavo::app
