// zentavo-test-screenshot <window id | root> <file.png>: saves a PNG of a window of $DISPLAY.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <string>

// Starts Qt on the xcb platform, grabs the window given by decimal or 0x-prefixed id, or the whole
// screen for "root", and writes it as PNG; a failed grab or save returns 1.
int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zentavo-test-screenshot <window id|root> <file.png>\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Qt sees only the program name, not the tool's arguments.
    int qtArgc = 1;
    QGuiApplication application(qtArgc, argv);
    const std::string which = argv[1];
    const WId window = which == "root" ? 0 : static_cast<WId>(std::stoul(which, nullptr, 0));
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(window);
    if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[2]), "PNG")) return 1;
    return 0;
}
