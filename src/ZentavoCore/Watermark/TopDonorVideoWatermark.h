#pragma once

#include "Platform/Graphics/PixelBuffer.h"
#include "ZentavoCore/Selection/Geometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zentavo::core {

// The picture laid over every recorded frame: the approved donor's logo, or the product's own
// mark, small in the bottom-right corner. Drawn once per recording for its canvas size and
// only read afterwards.
class TopDonorVideoWatermark {
public:
    struct ApprovedDonor {
        std::string donorId;
        friend bool operator==(const ApprovedDonor&, const ApprovedDonor&) = default;
    };
    struct ZentavoFallback {
        friend bool operator==(const ZentavoFallback&, const ZentavoFallback&) = default;
    };
    using Source = std::variant<ApprovedDonor, ZentavoFallback>;

    // A verified donor logo: the donor's id and the PNG bytes.
    struct DonorLogo {
        std::string donorId;
        std::vector<std::uint8_t> logoData;
    };

    // A premultiplied BGRA picture and where its top-left corner sits on the canvas (pixels,
    // top-left origin). Transparent outside the watermark.
    struct Foreground {
        platform::PixelBuffer image;
        int x = 0;
        int y = 0;
    };

    // Never fails: a logo that cannot be decoded gives the product's mark. The mark is the
    // application icon (PNG bytes) when one is given and readable, else three drawn discs.
    TopDonorVideoWatermark(const std::optional<DonorLogo>& donor, Size canvasSize,
                           const std::optional<std::vector<std::uint8_t>>& applicationIcon = std::nullopt);

    [[nodiscard]] const Source& source() const { return source_; }
    [[nodiscard]] const std::optional<Foreground>& foreground() const { return foreground_; }

    // Where a logo of the given size goes, in canvas pixels with a bottom-left origin.
    struct Placement {
        double scale = 0;
        Rect plate;
        Rect logo;
    };
    [[nodiscard]] static Placement placement(Size logoSize, Size canvasSize);

private:
    Source source_;
    std::optional<Foreground> foreground_;
};

}  // namespace zentavo::core
