/*
 * Runs a fixed list of symbol names through the theme name lookup and the pixmap drawing, and
 * looks for a visible pixel in each result. A symbol newly used by a surface is covered once its
 * name is added to the list.
 */
#include "ZentavoApp/Surfaces/SystemSymbol.h"

#include <QImage>

#include <gtest/gtest.h>

namespace zentavo::app {
namespace {

// Every symbol the surfaces name has an icon to look for, and a pixmap is drawn whatever the
// machine's icon themes hold.
TEST(SystemSymbolTest, EverySymbolOfTheSurfacesIsDrawn) {
    const char* symbols[] = {
        "record.circle", "record.circle.fill", "pause.fill", "pause.circle", "pause.circle.fill", "pause.rectangle",
        "play.fill", "play.circle", "stop.fill", "stop.circle", "mic", "mic.fill", "mic.slash", "mic.slash.fill",
        "lock.fill", "lock.open", "lock.shield", "exclamationmark.triangle", "exclamationmark.triangle.fill",
        "display.trianglebadge.exclamationmark", "display", "macwindow", "macwindow.badge.plus", "eye.slash", "folder",
        "gearshape", "arrow.triangle.2.circlepath", "play.rectangle", "checkmark.circle.fill", "circle.dashed",
        "clock.arrow.circlepath", "hourglass", "cursorarrow", "cursorarrow.motionlines", "pin", "app",
        "app.badge.checkmark", "rectangle.on.rectangle", "dot.radiowaves.left.and.right", "waveform",
        "waveform.badge.checkmark", "speaker.wave.2", "speaker.slash"};
    for (const char* symbol : symbols) {
        EXPECT_NE(SystemSymbol::themeNames(symbol).size(), 0u) << symbol;
        const QImage image = SystemSymbol::pixmap(symbol, Qt::red, 16).toImage();
        // A null image ends the whole test here, while the EXPECT checks let the remaining symbols
        // run.
        ASSERT_FALSE(image.isNull()) << symbol;
        bool drawn = false;
        // Both loops stop at the first pixel with alpha above 0, so one faint pixel is enough and
        // the colour is not checked.
        for (int y = 0; y < image.height() && !drawn; ++y) {
            for (int x = 0; x < image.width() && !drawn; ++x) drawn = qAlpha(image.pixel(x, y)) > 0;
        }
        EXPECT_TRUE(drawn) << symbol << " is blank";
    }
}

}  // namespace
}  // namespace zentavo::app
