#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace zentavo::core {

// What a PNG file says about itself before any pixel is decoded, so that a file declaring a
// huge picture is refused without allocating it.
struct PngImageInfo {
    static constexpr std::uint8_t signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t imageCount = 1;  // the frames of an animated PNG, else 1

    [[nodiscard]] static bool hasSignature(std::span<const std::uint8_t> bytes);

    // Absent unless the bytes begin with the PNG signature and an IHDR chunk, and every chunk
    // up to IEND lies inside the bytes.
    [[nodiscard]] static std::optional<PngImageInfo> read(std::span<const std::uint8_t> bytes);
};

}  // namespace zentavo::core
