#pragma once

#include "Foundation/Json/Coding.h"

#include <cstdint>
#include <limits>

namespace zentavo::render {

// Pixel dimensions of a canvas or of a measured video picture.
struct RenderSize {
    std::int64_t width = 0;
    std::int64_t height = 0;

    friend bool operator==(const RenderSize&, const RenderSize&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static RenderSize decode(const json::Decoder& decoder);
};

// The picture size a video of `canvas` is written at. The encoders take 4:2:0 pictures, whose
// sides are even: an odd side is padded by one pixel that repeats the canvas's last column or
// row, so nothing of the canvas is cut or scaled and an odd canvas still exports.
// (A side too large for the encoders is left as it is, never wrapped.)
[[nodiscard]] constexpr RenderSize encodedVideoSize(RenderSize canvas) {
    const auto padded = [](std::int64_t side) {
        return side % 2 != 0 && side < std::numeric_limits<std::int64_t>::max() ? side + 1 : side;
    };
    return {padded(canvas.width), padded(canvas.height)};
}

struct RenderPoint {
    double x = 0;
    double y = 0;

    [[nodiscard]] static constexpr RenderPoint zero() { return {0, 0}; }

    friend bool operator==(const RenderPoint&, const RenderPoint&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static RenderPoint decode(const json::Decoder& decoder);
};

// In canvas pixels.
struct RenderRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    friend bool operator==(const RenderRect&, const RenderRect&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static RenderRect decode(const json::Decoder& decoder);
};

// Components nominally 0 to 1; neither clamped nor checked here.
struct RenderColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;

    [[nodiscard]] static constexpr RenderColor clear() { return {0, 0, 0, 0}; }
    [[nodiscard]] static constexpr RenderColor black() { return {0, 0, 0, 1}; }
    [[nodiscard]] static constexpr RenderColor white() { return {1, 1, 1, 1}; }

    friend bool operator==(const RenderColor&, const RenderColor&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static RenderColor decode(const json::Decoder& decoder);
};

}  // namespace zentavo::render
