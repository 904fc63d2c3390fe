#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

using cairo_surface_t = struct _cairo_surface;

namespace zentavo::meeting {

struct PixelSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// A decoded report picture, held as a cairo image surface ready to be drawn.
class ReportImage {
public:
    // The size a PNG or JPEG file says its picture has, read from its header; nullopt when the
    // bytes are neither or the size is beyond what is decoded (see decode).
    [[nodiscard]] static std::optional<PixelSize> storedSize(const std::vector<std::uint8_t>& bytes);

    // What decoding the picture to any size costs, in the bytes a PNG decoder inflates and
    // unfilters: every stored row is, whatever size the page shows, each as long as its width,
    // bit depth and channels make (a 16-bit RGBA picture eight times an 8-bit grey one), with
    // its filter byte. An interlaced PNG's seven passes each bring their rows, which are
    // combined and gathered whole before they are averaged: one and a half times as much
    // again. A JPEG counts as an 8-bit RGBA PNG of its size.
    [[nodiscard]] static std::optional<std::int64_t> decodingCost(const std::vector<std::uint8_t>& bytes);

    // PNG or JPEG bytes; nullopt when the bytes are neither or do not decode. A picture larger
    // than `fit` on either axis is scaled down (never up, its aspect kept) to fit in it while it
    // is decoded, so a large picture costs no more memory than the page shows of it. Once
    // `stop` is triggered, a PNG's decoding ends between two of its rows (a JPEG's once it is
    // decoded) with CancellationError.
    [[nodiscard]] static std::optional<ReportImage> decode(const std::vector<std::uint8_t>& bytes,
                                                           std::optional<PixelSize> fit = std::nullopt,
                                                           const std::stop_token& stop = {});

    // The picture's size as stored, which its shape on the page follows.
    [[nodiscard]] int pixelWidth() const { return stored_.width; }
    [[nodiscard]] int pixelHeight() const { return stored_.height; }
    // The decoded pixels: the stored size, or less when the picture was scaled down.
    [[nodiscard]] cairo_surface_t* surface() const { return surface_.get(); }

private:
    struct SurfaceDeleter {
        void operator()(cairo_surface_t* surface) const;
    };
    ReportImage(cairo_surface_t* surface, PixelSize stored) : surface_(surface, SurfaceDeleter{}), stored_(stored) {}

    std::shared_ptr<cairo_surface_t> surface_;
    PixelSize stored_;
};

}  // namespace zentavo::meeting
