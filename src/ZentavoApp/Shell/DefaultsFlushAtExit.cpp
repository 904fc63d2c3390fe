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
#include <cstdio>
#include <string>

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
// The last try of a write that failed: when it fails again, no window is left to say so, so the
// terminal or the session's log that started the process hears it (the logger has it too).
void flushNow(platform::UserDefaults& defaults) {
    const ScopedAllowBlocking ending("the process is ending; the settings the user made must not be lost");
    if (defaults.flush()) return;
    const std::string failure = defaults.lastWriteFailure().value_or("the write did not finish");
    std::fprintf(stderr,
                 "zentavo: the settings could not be saved to %s: %s. The changes since the last save, protected "
                 "applications included, are lost.\n",
                 defaults.file().c_str(), failure.c_str());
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
