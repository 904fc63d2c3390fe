#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

using cairo_surface_t = struct _cairo_surface;

namespace zentavo::meeting {

// A decoded report picture, held as a cairo image surface ready to be drawn.
class ReportImage {
public:
    // PNG or JPEG bytes; nullopt when the bytes are neither or do not decode.
    [[nodiscard]] static std::optional<ReportImage> decode(const std::vector<std::uint8_t>& bytes);

    [[nodiscard]] int pixelWidth() const;
    [[nodiscard]] int pixelHeight() const;
    [[nodiscard]] cairo_surface_t* surface() const { return surface_.get(); }

private:
    struct SurfaceDeleter {
        void operator()(cairo_surface_t* surface) const;
    };
    explicit ReportImage(cairo_surface_t* surface) : surface_(surface, SurfaceDeleter{}) {}

    std::shared_ptr<cairo_surface_t> surface_;
};

}  // namespace zentavo::meeting
