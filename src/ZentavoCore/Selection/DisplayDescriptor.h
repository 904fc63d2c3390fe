#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ZentavoCore/Selection/DisplayIdentity.h"
#include "ZentavoCore/Selection/Geometry.h"

namespace zentavo::core {

// One connected display as the system reports it at one moment. `frame` is in global
// coordinates with the origin at the bottom-left of the main display (y grows upwards);
// `topLeftOriginBounds` is the same area with the origin at the top-left (y grows downwards).
struct DisplayDescriptor {
    std::uint32_t id = 0;
    std::string name;
    Rect frame;
    Rect topLeftOriginBounds;
    Size pixelSize;
    double scaleFactor = 1;
    std::string persistentIdentifier;
    double rotationDegrees = 0;
    bool isMain = false;

    DisplayDescriptor() = default;
    // `topLeftOriginBounds` defaults to `frame`; the identifier is normalized and replaced by
    // the "cgdisplay:<id>" form when missing or blank; the rotation is reduced into [0, 360).
    DisplayDescriptor(std::uint32_t displayID, std::string displayName, Rect displayFrame,
                      std::optional<Rect> bounds, Size pixels, double scale,
                      std::optional<std::string_view> identifier, double rotation, bool main);

    [[nodiscard]] DisplayIdentity identity() const;

    // The identifier used when the system reports no hardware identity for a display.
    [[nodiscard]] static std::string numberedIdentifier(std::uint32_t displayID);

    friend bool operator==(const DisplayDescriptor&, const DisplayDescriptor&) = default;
};

}  // namespace zentavo::core
