#pragma once

#include <QSizeF>

#include <optional>

namespace zentavo::app {

// How large the live window's content is for a frame: at most one screen pixel per video
// pixel, shrunk uniformly to fit the screen's available area, each side cut to whole units.
struct LiveOutputSurfaceSizing {
    // None unless every input is finite and positive.
    [[nodiscard]] static std::optional<QSizeF> contentSize(QSizeF pixelSize, double backingScaleFactor,
                                                           QSizeF maximumPointSize);
};

}  // namespace zentavo::app
