/*
 * Turns a symbol name, a colour and a size into a pixmap or icon. The name is looked up in a fixed
 * table of theme icon names; the first one the icon theme has is used, tinted if it is a symbolic
 * icon, and otherwise a simple shape is painted. Finished pixmaps stay in a cache for the life of
 * the process. ensureIconTheme() has to run before the first theme lookup, so both pixmap() and
 * prepareThemeImages() call it first. QPixmap and the unlocked cache tie all of this to the GUI
 * thread.
 */
#include "ZentavoApp/Surfaces/SystemSymbol.h"

#include "Foundation/Files/XdgFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>
#include <string>
#include <vector>

namespace zentavo::app {

namespace {

// The name lists live as long as the static table, so themeNames() can hand them out without
// copying. Their order matters, since lookups stop at the first icon found.
struct SymbolEntry {
    std::string_view name;
    std::initializer_list<const char*> themeNames;
};

// Symbol names and the freedesktop icons closest to them.
const SymbolEntry symbolTable[] = {
    {"record.circle", {"media-record"}},
    {"record.circle.fill", {"media-record"}},
    {"pause.fill", {"media-playback-pause"}},
    {"pause.circle", {"media-playback-pause"}},
    {"pause.circle.fill", {"media-playback-pause"}},
    {"pause.rectangle", {"media-playback-pause"}},
    {"play.fill", {"media-playback-start"}},
    {"play.circle", {"media-playback-start"}},
    {"stop.fill", {"media-playback-stop"}},
    {"stop.circle", {"media-playback-stop"}},
    {"mic", {"audio-input-microphone"}},
    {"mic.fill", {"audio-input-microphone"}},
    {"mic.slash", {"microphone-sensitivity-muted", "audio-input-microphone-muted"}},
    {"mic.slash.fill", {"microphone-sensitivity-muted", "audio-input-microphone-muted"}},
    {"lock.fill", {"changes-prevent", "system-lock-screen"}},
    {"lock.open", {"changes-allow"}},
    {"lock.shield", {"security-high", "changes-prevent"}},
    {"exclamationmark.triangle", {"dialog-warning"}},
    {"exclamationmark.triangle.fill", {"dialog-warning"}},
    {"display.trianglebadge.exclamationmark", {"dialog-warning"}},
    {"display", {"video-display"}},
    {"macwindow", {"window-new", "window-restore"}},
    {"macwindow.badge.plus", {"window-new"}},
    {"eye.slash", {"view-conceal"}},
    {"folder", {"folder"}},
    {"gearshape", {"emblem-system", "preferences-system"}},
    {"arrow.triangle.2.circlepath", {"view-refresh"}},
    {"play.rectangle", {"video-x-generic"}},
    {"checkmark.circle.fill", {"emblem-ok", "object-select"}},
    {"circle.dashed", {"content-loading"}},
    {"clock.arrow.circlepath", {"appointment-soon", "content-loading"}},
    {"hourglass", {"content-loading", "appointment-soon"}},
    {"cursorarrow", {"input-mouse"}},
    {"cursorarrow.motionlines", {"input-mouse"}},
    {"pin", {"view-pin"}},
    {"app", {"application-x-executable"}},
    {"app.badge.checkmark", {"application-x-executable"}},
    {"rectangle.on.rectangle", {"view-dual"}},
    {"dot.radiowaves.left.and.right", {"network-transmit-receive", "network-wireless"}},
    {"waveform", {"audio-x-generic"}},
    {"waveform.badge.checkmark", {"audio-x-generic"}},
    {"speaker.wave.2", {"audio-volume-high"}},
    {"speaker.slash", {"audio-volume-muted"}},
    // The settings panel's symbols.
    {"hand.raised", {"preferences-system-privacy", "security-medium"}},
    {"hand.raised.slash", {"action-unavailable"}},
    {"gauge.with.dots.needle.67percent", {"utilities-system-monitor", "applications-system"}},
    {"arrow.clockwise", {"view-refresh"}},
    {"arrow.counterclockwise.circle", {"edit-undo"}},
    {"display.2", {"video-display"}},
    {"display.slash", {"action-unavailable"}},
    {"photo", {"image-x-generic"}},
    {"circle", {}},
    {"shield.lefthalf.filled", {"security-medium"}},
    {"info.circle", {"dialog-information"}},
    {"square.and.arrow.up", {"document-send"}},
    {"doc.on.doc", {"edit-copy"}},
    {"terminal", {"utilities-terminal"}},
    {"waveform.badge.mic", {"audio-input-microphone"}},
    {"video.slash", {"action-unavailable"}},
};


// Keeps the source's transparency and replaces its colour.
QPixmap tinted(const QPixmap& source, const QColor& colour) {
    QPixmap result(source.size());
    result.setDevicePixelRatio(source.devicePixelRatio());
    // A new pixmap has undefined content, and leftover alpha would be tinted along with the shape.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.drawPixmap(0, 0, source);
    // SourceIn paints the colour only as strongly as the pixel already there is opaque, so soft
    // edges stay soft and empty areas stay empty.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // The rectangle is in device pixels while the painter works in logical ones. At a ratio of 2
    // it reaches past the pixmap and is clipped, so the whole shape is covered.
    painter.fillRect(result.rect(), colour);
    return result;
}

// Plain shapes for the symbols that matter most, when no theme has them.
void drawFallback(QPainter& painter, std::string_view name, const QColor& colour, double s) {
    // All coordinates are fractions of `s`, the logical side length. At 16 the record disc starts
    // at 3.2 and is 9.6 wide, with a pen of about 1.3; below 12 the pen stays at 1.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, std::max(1.0, s / 12)));
    painter.setBrush(colour);
    // Matching by prefix lets variants share a shape: "pause.fill" and "pause.circle" both give
    // two bars.
    const auto starts = [&](std::string_view prefix) { return name.substr(0, prefix.size()) == prefix; };
    if (starts("record")) {
        painter.drawEllipse(QRectF(s * 0.2, s * 0.2, s * 0.6, s * 0.6));
    } else if (starts("pause")) {
        painter.drawRect(QRectF(s * 0.25, s * 0.2, s * 0.17, s * 0.6));
        painter.drawRect(QRectF(s * 0.58, s * 0.2, s * 0.17, s * 0.6));
    } else if (starts("play")) {
        QPainterPath path;
        path.moveTo(s * 0.28, s * 0.18);
        path.lineTo(s * 0.82, s * 0.5);
        path.lineTo(s * 0.28, s * 0.82);
        path.closeSubpath();
        painter.drawPath(path);
    } else if (starts("stop")) {
        painter.drawRect(QRectF(s * 0.22, s * 0.22, s * 0.56, s * 0.56));
    } else if (starts("mic")) {
        painter.drawRoundedRect(QRectF(s * 0.38, s * 0.1, s * 0.24, s * 0.5), s * 0.12, s * 0.12);
        painter.setBrush(Qt::NoBrush);
        // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock. Starting
        // at 180 and spanning 180 gives the lower half, the holder under the microphone; the
        // lock's shackle starts at 0 and gets the upper half.
        painter.drawArc(QRectF(s * 0.25, s * 0.3, s * 0.5, s * 0.42), 180 * 16, 180 * 16);
        painter.drawLine(QPointF(s * 0.5, s * 0.72), QPointF(s * 0.5, s * 0.88));
        if (name.find("slash") != std::string_view::npos) painter.drawLine(QPointF(s * 0.15, s * 0.15), QPointF(s * 0.85, s * 0.85));
    } else if (starts("lock")) {
        painter.drawRect(QRectF(s * 0.22, s * 0.45, s * 0.56, s * 0.42));
        painter.setBrush(Qt::NoBrush);
        // An open lock is the same drawing with its shackle moved sideways by 18 percent of the
        // size.
        const double shift = name.find("open") != std::string_view::npos ? s * 0.18 : 0;
        painter.drawArc(QRectF(s * 0.32 + shift, s * 0.12, s * 0.36, s * 0.6), 0, 180 * 16);
    } else if (starts("exclamationmark") || starts("display.triangle")) {
        QPainterPath path;
        path.moveTo(s * 0.5, s * 0.1);
        path.lineTo(s * 0.92, s * 0.88);
        path.lineTo(s * 0.08, s * 0.88);
        path.closeSubpath();
        painter.drawPath(path);
        // The mark is white whatever the given colour, to stand out from the filled triangle.
        painter.setPen(QPen(Qt::white, std::max(1.0, s / 10)));
        painter.drawLine(QPointF(s * 0.5, s * 0.38), QPointF(s * 0.5, s * 0.64));
        painter.drawPoint(QPointF(s * 0.5, s * 0.76));
    } else {
        // Names without a shape of their own, including ones the table does not know, get an empty
        // ring, so a caller always receives something visible in an opaque colour.
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(s * 0.2, s * 0.2, s * 0.6, s * 0.6));
    }
}

}  // namespace

// Compares whole names, so "mic" does not match "mic.slash".
std::initializer_list<const char*> SystemSymbol::themeNames(std::string_view name) {
    for (const auto& entry : symbolTable) {
        if (entry.name == name) return entry.themeNames;
    }
    return {};
}

QPixmap SystemSymbol::pixmap(std::string_view name, const QColor& colour, int size, qreal devicePixelRatio) {
    SystemSymbol::ensureIconTheme();
    static QHash<QString, QPixmap> cache;
    // Everything that affects the drawing is in the key, for example "pause.fill|#ffff0000|16|2".
    // The theme is not, so a pixmap already cached outlives a change of theme.
    const QString key = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) + QLatin1Char('|') +
                        colour.name(QColor::HexArgb) + QLatin1Char('|') + QString::number(size) + QLatin1Char('|') +
                        QString::number(devicePixelRatio);
    if (const auto found = cache.constFind(key); found != cache.constEnd()) return *found;

    // Rounded up so that a fractional ratio never gives too few pixels: 15 logical pixels at 1.25
    // are 18.75 and become 19.
    const QSize pixels(static_cast<int>(std::ceil(size * devicePixelRatio)), static_cast<int>(std::ceil(size * devicePixelRatio)));
    QPixmap result;
    for (const char* themeName : themeNames(name)) {
        // Symbolic icons are single-colour shapes meant to be tinted; full-colour ones are kept.
        const QIcon symbolic = QIcon::fromTheme(QString::fromLatin1(themeName) + QStringLiteral("-symbolic"));
        // For one name the symbolic icon wins over the coloured one, but a coloured icon of an
        // earlier name wins over a symbolic icon of a later name.
        if (!symbolic.isNull()) {
            QPixmap shape = symbolic.pixmap(pixels);
            shape.setDevicePixelRatio(devicePixelRatio);
            result = tinted(shape, colour);
            break;
        }
        const QIcon coloured = QIcon::fromTheme(QString::fromLatin1(themeName));
        if (!coloured.isNull()) {
            result = coloured.pixmap(pixels);
            result.setDevicePixelRatio(devicePixelRatio);
            break;
        }
    }
    // Reached when no name led to an icon, and also when an icon was found but gave no image.
    if (result.isNull()) {
        result = QPixmap(pixels);
        // Set before the painter starts, so that drawFallback() can work in logical units and
        // still fill all the device pixels.
        result.setDevicePixelRatio(devicePixelRatio);
        result.fill(Qt::transparent);
        QPainter painter(&result);
        drawFallback(painter, name, colour, size);
    }
    cache.insert(key, result);
    return result;
}

void SystemSymbol::prepareThemeImages(std::initializer_list<int> sizes) {
    // The timers below need the application object as their context; without one there is nothing
    // to prepare for.
    if (QCoreApplication::instance() == nullptr) return;
    SystemSymbol::ensureIconTheme();
    // The sizes are copied into a vector because the array behind an initializer_list is gone when
    // the caller's statement ends, while the work runs on over later turns. The lambda receives
    // itself as a parameter because it cannot name itself.
    const auto prepareFrom = [sizes = std::vector<int>(sizes)](auto& self, std::size_t index) -> void {
        if (index >= std::size(symbolTable)) return;
        for (const char* themeName : symbolTable[index].themeNames) {
            // Symbolic first, then coloured, as in pixmap(), so the images read here are the ones
            // a later draw asks for.
            QIcon found = QIcon::fromTheme(QString::fromLatin1(themeName) + QStringLiteral("-symbolic"));
            if (found.isNull()) found = QIcon::fromTheme(QString::fromLatin1(themeName));
            if (found.isNull()) continue;
            for (const int size : sizes) {
                // A size of 16 loads 16 and 32 pixels. The results are dropped; only the loading
                // counts.
                for (const int scale : {1, 2}) (void)found.pixmap(QSize(size * scale, size * scale));
            }
            break;
        }
        // Captures a copy of the lambda with its sizes, since the local one is gone by the next
        // turn. The first symbol is read during the call itself, and the chain ends when the index
        // passes the table or the application object is destroyed.
        QTimer::singleShot(0, QCoreApplication::instance(), [self, index] { self(self, index + 1); });
    };
    prepareFrom(prepareFrom, 0);
}

QIcon SystemSymbol::icon(std::string_view name, const QColor& colour, int size) {
    QIcon result;
    // Two images let Qt choose by screen: for size 16 they have 16 and 32 pixels and the same
    // logical size.
    result.addPixmap(pixmap(name, colour, size, 1.0));
    result.addPixmap(pixmap(name, colour, size, 2.0));
    return result;
}

// Without a desktop session Qt knows no icon theme and searches no system folder (it reads the
// folders from XDG_DATA_DIRS, which a bare X session does not set). The XDG defaults are added
// then, and Adwaita is used when no theme is set and it is installed.
void SystemSymbol::ensureIconTheme() {
    // The static initialiser runs once per process, so a later change of the data folders has no
    // effect here.
    static const bool done = [] {
        QStringList paths = QIcon::themeSearchPaths();
        for (const auto& data : xdg::dataFolders()) {
            const QString folder = QString::fromStdString((data / "icons").string());
            // Folders are appended, so those Qt already searches keep precedence, and missing or
            // repeated ones are left out.
            if (!paths.contains(folder) && QDir(folder).exists()) paths << folder;
        }
        QIcon::setThemeSearchPaths(paths);
        // "hicolor" is the freedesktop fallback theme and counts as no choice; a theme the desktop
        // has set is left alone.
        if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor")) {
            for (const QString& folder : paths) {
                if (QFileInfo::exists(folder + QStringLiteral("/Adwaita/index.theme"))) {
                    QIcon::setThemeName(QStringLiteral("Adwaita"));
                    break;
                }
            }
        }
        return true;
    }();
    (void)done;
}

}  // namespace zentavo::app
