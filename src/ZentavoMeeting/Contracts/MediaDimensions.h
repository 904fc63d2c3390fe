/*
 * Holds a width and height that were checked when the object was made. With no default constructor
 * and no setters, a holder must supply a real size and can change it only by assigning another
 * whole value.
 */
#pragma once

#include "Foundation/Json/Coding.h"
#include <cstdint>

namespace zentavo::meeting {

// A picture's size in pixels; each side at least 1.
class MediaDimensions {
public:
    // Throws MeetingContractError::invalidDimensions.
    MediaDimensions(std::int64_t width, std::int64_t height);

    [[nodiscard]] constexpr std::int64_t width() const { return width_; }
    [[nodiscard]] constexpr std::int64_t height() const { return height_; }

    friend constexpr bool operator==(const MediaDimensions&, const MediaDimensions&) = default;


    void encode(json::Encoder& encoder) const;

    // Builds the result through the throwing constructor, so a stored side below 1 is refused.
    static MediaDimensions decode(const json::Decoder& decoder);

private:
    std::int64_t width_;
    std::int64_t height_;
};

}  // namespace zentavo::meeting
