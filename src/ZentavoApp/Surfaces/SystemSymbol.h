#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

#include <initializer_list>
#include <string_view>

namespace zentavo::app {

// The controls name their symbols by stable symbol names
// ("record.circle", "pause.fill", "mic.slash" …). Here each becomes the closest icon of the
// freedesktop icon theme, tinted in the given colour, or a simple shape drawn in that colour
// when no theme provides one (a bare X server without a desktop).
class SystemSymbol {
public:
    // A square pixmap of `size` logical pixels.
    [[nodiscard]] static QPixmap pixmap(std::string_view name, const QColor& colour, int size = 16,
                                        qreal devicePixelRatio = 1.0);
    [[nodiscard]] static QIcon icon(std::string_view name, const QColor& colour, int size = 16);

    // The theme icon names tried for a symbol, best first; empty for an unknown symbol.
    [[nodiscard]] static std::initializer_list<const char*> themeNames(std::string_view name);

    // Reads the theme's image of every known symbol at each of `sizes` logical pixels (for device
    // pixel ratios 1 and 2, as icon() draws them) into the toolkit's icon cache, one symbol per
    // turn of the event loop: the first draw of a symbol in any colour then skips the file and its
    // parse. For a moment nobody waits on the GUI thread (after the first window has shown).
    static void prepareThemeImages(std::initializer_list<int> sizes);

    // Makes sure Qt knows an icon theme and the XDG icon folders (see the definition); done
    // once, on the GUI thread, before the theme's name and folders are read.
    static void ensureIconTheme();
};

}  // namespace zentavo::app
