/*
 * Builds display descriptors whose persistent identifier is never empty, and derives the shorter
 * identity from them.
 */
#include "ZentavoCore/Selection/DisplayDescriptor.h"

#include <utility>

#include "ZentavoCore/Selection/Normalization.h"

namespace zentavo::core {

DisplayDescriptor::DisplayDescriptor(std::uint32_t displayID, std::string displayName,
                                     Rect displayFrame, std::optional<Rect> bounds, Size pixels,
                                     double scale, std::optional<std::string_view> identifier,
                                     double rotation, bool main)
    : id(displayID),
      name(std::move(displayName)),
      frame(displayFrame),
      topLeftOriginBounds(bounds.value_or(displayFrame)),
      pixelSize(pixels),
      scaleFactor(scale),
      persistentIdentifier(identifier ? normalizedIdentifier(*identifier) : std::string()),
      rotationDegrees(reducedRotationDegrees(rotation)),
      isMain(main) {
    // Tested after normalizing, so text that normalizes to nothing is replaced too; display 5 then
    // gets "cgdisplay:5".
    if (persistentIdentifier.empty()) {
        persistentIdentifier = numberedIdentifier(displayID);
    }
}

DisplayIdentity DisplayDescriptor::identity() const {
    return DisplayIdentity(persistentIdentifier, id);
}

// The prefix must stay in the generated list of DisplayIdentity::isStableHardwareIdentifier, or
// these number-based identifiers would pass as hardware ones and could match a different display
// after renumbering.
std::string DisplayDescriptor::numberedIdentifier(std::uint32_t displayID) {
    return "cgdisplay:" + std::to_string(displayID);
}

}  // namespace zentavo::core
