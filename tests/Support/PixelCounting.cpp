/*
 * Counts the pixels whose leading channels all lie within a tolerance of a colour. The public
 * function turns the colour's size into a template argument, so the loop over the channels has a
 * fixed length.
 */
#include "Support/PixelCounting.h"

#include <array>
#include <cstdlib>

namespace zentavo::testing {

namespace {

template <std::size_t channels>
std::size_t count(const std::uint8_t* data, std::size_t pixels, std::size_t bytesPerPixel,
                  std::span<const std::uint8_t> colour, int tolerance) {
    std::array<int, channels> wanted{};
    for (std::size_t c = 0; c < channels; ++c) wanted[c] = colour[c];
    std::size_t found = 0;
    for (std::size_t i = 0; i < pixels; ++i, data += bytesPerPixel) {
        bool near = true;
        // The limit itself still counts: 100 with a tolerance of 8 accepts 92 to 108. With three
        // channels in four-byte pixels, the fourth byte is not looked at.
        for (std::size_t c = 0; c < channels; ++c) near &= std::abs(data[c] - wanted[c]) <= tolerance;
        found += near ? 1 : 0;
    }
    return found;
}

}  // namespace

std::size_t countNearColour(const std::uint8_t* data, std::size_t pixels, std::size_t bytesPerPixel,
                            std::span<const std::uint8_t> colour, int tolerance) {
    switch (colour.size()) {
        case 3: return count<3>(data, pixels, bytesPerPixel, colour, tolerance);
        case 4: return count<4>(data, pixels, bytesPerPixel, colour, tolerance);
        default: std::abort();  // the frames the tests read carry three or four channels
    }
}

}  // namespace zentavo::testing
