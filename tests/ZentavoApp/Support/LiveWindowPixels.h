#pragma once

#include "Platform/Graphics/FrameCompositing.h"
#include "ZentavoCore/Media/LiveOutput.h"

#include <QColor>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace zentavo::test {

// A composed live frame of one colour with a rectangle kept out (black), as the pipeline hands
// a frame with a refused window in it to the live window.
inline core::LiveCompositedFrame keptOutFrame(std::uint64_t epoch, std::int64_t time, int width, int height,
                                              platform::PixelRect keptOut, QColor colour) {
    auto pixels = platform::PixelBuffer::allocate(width, height);
    pixels.fill(0xff000000u | static_cast<std::uint32_t>(colour.rgb()));
    const auto area = keptOut.clippedTo(width, height);
    for (int y = area.y; y < area.y + area.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(pixels.mutableRow(y));
        std::fill(row + area.x, row + area.x + area.width, 0xff000000u);
    }
    return core::LiveCompositedFrame{pixels, RationalTime::make(time, 600), 0, epoch};
}

// How many pixels of `image` are neither `colour`, black, nor a blend of the two (scaling softens
// the edges of a kept-out rectangle and of the picture): each one painted from something other
// than the frame or the black fill, or not painted at all.
inline long strayPixels(const QImage& image, QColor colour) {
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    const int strongest = std::max({colour.red(), colour.green(), colour.blue()});
    long stray = 0;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            const QRgb p = row[x];
            const int shown = std::max({qRed(p), qGreen(p), qBlue(p)});
            const double share = std::min(1.0, static_cast<double>(shown) / strongest);
            const auto off = [share](int channel, int full) { return std::abs(channel - std::lround(share * full)) > 4; };
            if (off(qRed(p), colour.red()) || off(qGreen(p), colour.green()) || off(qBlue(p), colour.blue())) ++stray;
        }
    }
    return stray;
}

}  // namespace zentavo::test
