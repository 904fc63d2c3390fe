#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zentavo::testing {

// How many of the `pixels` pixels starting at `data`, `bytesPerPixel` bytes apart, have each of
// their first `colour.size()` bytes within `tolerance` of `colour`'s (0: exactly those bytes).
//
// The rig tests count a colour over every pixel of whole frames, many times a frame, and test code
// compiles unoptimised: under AddressSanitizer that loop took 70 ms a 1080p frame and most of a
// recorded session's test. This one is built at the libraries' level (about 10 ms under the
// sanitizers).
std::size_t countNearColour(const std::uint8_t* data, std::size_t pixels, std::size_t bytesPerPixel,
                            std::span<const std::uint8_t> colour, int tolerance);

}  // namespace zentavo::testing
