// The Zentavo desktop application: tray icon, main window and the recorder behind them.
#include "Foundation/Concurrency/BlockingCall.h"
#include "Foundation/Files/OpenFileLimit.h"
#include "Platform/System/UserDefaults.h"
#include "Platform/X11/Capture/X11LeftBehindWatch.h"
#include "Platform/X11/X11Connection.h"
#include "ZentavoApp/Shell/ApplicationEnvironment.h"
#include "ZentavoApp/Shell/DefaultsFlushAtExit.h"
#include "ZentavoApp/Shell/GuiMainActor.h"
#include "ZentavoApp/Shell/MainWindowPresenter.h"
#include "ZentavoApp/Shell/SingleInstance.h"
#include "ZentavoApp/Shell/ZentavoApplication.h"

#include <QApplication>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char* argv[]) {
    // glibc gives every thread that allocates its own arena, up to eight per core, and an arena
    // keeps what its thread freed: with the encoder's, the capture's and the worker threads each
    // touching frame-sized buffers, memory grew with the core count. Two arenas keep the
    // allocator's contention low for this handful of busy threads.
    mallopt(M_ARENA_MAX, 2);
    // Frame-sized blocks stay with the allocator once freed: handed back to the system, each one
    // came back as fresh pages that the kernel zeroes (huge pages at that), a cost paid again
    // and again for the same few blocks through a recording.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    // A Studio project holds each of its files open while it is open; a desktop session's soft
    // limit of 1,024 descriptors is a convention of select(), which nothing here uses.
    zentavo::raiseOpenFileLimit();
    const char* display = std::getenv("DISPLAY");
    const char* session = std::getenv("XDG_SESSION_TYPE");
    if (display == nullptr || *display == '\0') {
        std::fprintf(stderr, "zentavo: no X display (DISPLAY is not set); Zentavo runs on an X11 desktop session.\n");
        return 2;
    }
    if (session != nullptr && std::strcmp(session, "wayland") == 0) {
        std::fprintf(stderr, "zentavo: this is a Wayland session; Zentavo runs on X11 desktop sessions only.\n");
        return 2;
    }
    try {
        (void)zentavo::platform::X11Connection::open();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zentavo: cannot reach the X display %s: %s\n", display, error.what());
        return 2;
    }
    // Always the X11 platform: the recorder captures and grabs keys through the X server.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zentavo"));
    QApplication::setDesktopFileName(QStringLiteral("com.zentavo.recorder"));
    QApplication::setQuitOnLastWindowClosed(false);
    zentavo::app::SingleInstance instance;
    if (!instance.claim([] { zentavo::app::MainWindowPresenter::shared().show(zentavo::app::MainWindowPresentationTrigger::reopen); })) {
        std::fprintf(stderr, "zentavo: Zentavo is already running; its main window was brought up.\n");
        return 0;
    }
    // From the start, not from the first recording: a protected window that leaves a holder
    // before then may leave its picture there, and a refused window may be destroyed while
    // nothing records (the watch owns the application's record of refusals and forgets each with
    // its window). Not before the check above: a second instance only hands over to the first.
    const auto leftBehind = std::make_shared<zentavo::platform::X11LeftBehindWatch>();
    zentavo::app::installGuiMainActor(application);
    zentavo::app::flushDefaultsAtExit(zentavo::platform::UserDefaults::standard(), application);
    auto& model = zentavo::app::ApplicationEnvironment::model(leftBehind);
    zentavo::app::ZentavoApplication app(model);
    app.launch();
    // Building the model above connects to the servers once, before any window shows; from here
    // on the GUI thread hands every wait on a disk or a server to other threads.
    zentavo::disallowBlockingOnThisThread("GUI thread");
    const int status = QApplication::exec();
    {
        // Ended here, whoever still holds it (a screenshot's thread may outlive the window); a
        // composer started from now on shows nothing.
        const zentavo::ScopedAllowBlocking quitting("quitting: the watch's thread ends within its look and is joined");
        leftBehind->stop();
    }
    return status;
}
