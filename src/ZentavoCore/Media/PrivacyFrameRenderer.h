#pragma once

#include "Platform/Graphics/PixelBuffer.h"
#include "Platform/Graphics/PixelBufferPool.h"
#include "ZentavoCore/Selection/Geometry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zentavo::core {

// Draws the frame shown instead of captured content: a dark canvas with the product name as a
// small title and one line of message beneath it. Frames come from the renderer's own pool.
// Not safe for concurrent use; one renderer serves one session's canvas.
class PrivacyFrameRenderer {
public:
    // Sizes and positions in canvas pixels for one canvas.
    struct Layout {
        double titleSize = 0;
        double messageSize = 0;
        double widestLine = 0;
        double titleCentreAboveMiddle = 0;
    };

    // Throws PrivacyFrameRendererError (invalidCanvasSize, cannotCreatePixelBufferPool).
    explicit PrivacyFrameRenderer(Size canvasSize);

    // One finished frame; the caller owns it. Throws PrivacyFrameRendererError; a failed render
    // leaves renderedFrameCount unchanged.
    [[nodiscard]] platform::PixelBuffer render(std::string_view message);

    [[nodiscard]] Size canvasSize() const { return canvasSize_; }
    [[nodiscard]] int width() const { return width_; }
    [[nodiscard]] int height() const { return height_; }
    [[nodiscard]] std::uintptr_t poolIdentity() const { return poolIdentity_; }
    [[nodiscard]] int renderedFrameCount() const { return renderedFrameCount_; }

    [[nodiscard]] static Layout layout(int width, int height);
    // One displayable line: every newline character becomes a space, the ends are trimmed, and
    // nothing left becomes "Waiting for permitted content".
    [[nodiscard]] static std::string sanitized(std::string_view message);

private:
    void drawLabels(const std::string& message, platform::PixelBuffer& buffer) const;

    Size canvasSize_;
    int width_ = 0;
    int height_ = 0;
    std::unique_ptr<platform::PixelBufferPool> pool_;
    std::uintptr_t poolIdentity_ = 0;
    int renderedFrameCount_ = 0;
};

}  // namespace zentavo::core
