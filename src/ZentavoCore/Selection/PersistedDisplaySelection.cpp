/*
 * Builds, stores and hashes what is remembered about one display. Both constructors bring their
 * input into a common form, so snapshots of the same display can be compared field by field.
 * Decoding bypasses that step, so code reading a decoded entry cannot count on a normalized
 * identifier or a finite scale; the reconciler therefore normalizes and checks these values again.
 */
#include "ZentavoCore/Selection/PersistedDisplaySelection.h"

#include "Foundation/Json/Decoder.h"
#include "Foundation/Json/Encoder.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "ZentavoCore/Selection/HashCombiner.h"
#include "ZentavoCore/Selection/Normalization.h"

namespace zentavo::core {

namespace {

// Comparisons with NaN are false, so NaN ends up as 0 here; positive infinity passes through
// unchanged.
double nonNegativeScale(double scale) { return scale >= 0 ? scale : 0; }

// A display's pixel extent as a whole number. Real displays report finite whole numbers;
// anything else is pinned into range rather than failing a settings update.
std::int64_t pixelExtent(double value) {
    // For example, 1919.6 becomes 1920 and -3 becomes 0.
    if (const auto rounded = roundedToInt64(value)) {
        return std::max<std::int64_t>(*rounded, 0);
    }
    // Reached for values that are not finite or do not fit: large positive ones and infinity give
    // the maximum, NaN and negative ones give 0.
    return value > 0 ? std::numeric_limits<std::int64_t>::max() : 0;
}

}  // namespace

PersistedDisplaySelection::PersistedDisplaySelection(
    std::string_view identifier, std::optional<std::uint32_t> displayID, std::string name,
    std::int64_t pixelWidth, std::int64_t pixelHeight, double scaleFactor, double rotationDegrees,
    bool allowed, bool connected)
    : persistentIdentifier(normalizedIdentifier(identifier)),
      lastKnownDisplayID(displayID),
      lastKnownName(std::move(name)),
      lastKnownPixelWidth(std::max<std::int64_t>(pixelWidth, 0)),
      lastKnownPixelHeight(std::max<std::int64_t>(pixelHeight, 0)),
      lastKnownScaleFactor(nonNegativeScale(scaleFactor)),
      lastKnownRotationDegrees(reducedRotationDegrees(rotationDegrees)),
      isAllowed(allowed),
      isConnected(connected) {
    // Runs in the body because it needs the finished members: the name parameter has already been
    // moved from, so the fallback reads lastKnownName.
    if (persistentIdentifier.empty()) {
        persistentIdentifier = fallbackIdentifier(lastKnownDisplayID, lastKnownName);
    }
}

PersistedDisplaySelection::PersistedDisplaySelection(const DisplayDescriptor& display,
                                                     bool allowed)
    : persistentIdentifier(normalizedIdentifier(display.persistentIdentifier)),
      lastKnownDisplayID(display.id),
      lastKnownName(display.name),
      lastKnownPixelWidth(pixelExtent(display.pixelSize.width)),
      lastKnownPixelHeight(pixelExtent(display.pixelSize.height)),
      lastKnownScaleFactor(nonNegativeScale(display.scaleFactor)),
      lastKnownRotationDegrees(reducedRotationDegrees(display.rotationDegrees)),
      isAllowed(allowed),
      isConnected(true) {
    if (persistentIdentifier.empty()) {
        persistentIdentifier = fallbackIdentifier(display.id, display.name);
    }
}

// Number 7 with the name " Desk " gives "fallback:7:desk", and without a number
// "fallback:unknown:desk". Displays without a number that share a name therefore share an
// identifier. The result is already in normalized form, so normalizing it again during
// reconciliation does not change it.
std::string PersistedDisplaySelection::fallbackIdentifier(std::optional<std::uint32_t> displayID,
                                                          std::string_view name) {
    return "fallback:" + (displayID ? std::to_string(*displayID) : std::string("unknown")) + ":" +
           normalizedIdentifier(name);
}

DisplayIdentity PersistedDisplaySelection::identity() const {
    return DisplayIdentity(persistentIdentifier, lastKnownDisplayID);
}

Size PersistedDisplaySelection::pixelSize() const {
    // Exact up to 2^53; larger extents are rounded to the nearest double.
    return Size{static_cast<double>(lastKnownPixelWidth),
                static_cast<double>(lastKnownPixelHeight)};
}

// These keys are the stored format, so renaming one here means older settings no longer provide
// that value to decode.
void PersistedDisplaySelection::encode(json::Encoder& encoder) const {
    encoder.encode("persistentIdentifier", persistentIdentifier);
    encoder.encode("lastKnownDisplayID", lastKnownDisplayID);
    encoder.encode("lastKnownName", lastKnownName);
    encoder.encode("lastKnownPixelWidth", lastKnownPixelWidth);
    encoder.encode("lastKnownPixelHeight", lastKnownPixelHeight);
    encoder.encode("lastKnownScaleFactor", lastKnownScaleFactor);
    encoder.encode("lastKnownRotationDegrees", lastKnownRotationDegrees);
    encoder.encode("isAllowed", isAllowed);
    encoder.encode("isConnected", isConnected);
}

PersistedDisplaySelection PersistedDisplaySelection::decode(const json::Decoder& decoder) {
    PersistedDisplaySelection selection;
    selection.persistentIdentifier = decoder.decode<std::string>("persistentIdentifier");
    // Only the number may be absent; the other fields use the decode call for required keys.
    selection.lastKnownDisplayID = decoder.decodeIfPresent<std::uint32_t>("lastKnownDisplayID");
    selection.lastKnownName = decoder.decode<std::string>("lastKnownName");
    selection.lastKnownPixelWidth = decoder.decode<std::int64_t>("lastKnownPixelWidth");
    selection.lastKnownPixelHeight = decoder.decode<std::int64_t>("lastKnownPixelHeight");
    selection.lastKnownScaleFactor = decoder.decode<double>("lastKnownScaleFactor");
    selection.lastKnownRotationDegrees = decoder.decode<double>("lastKnownRotationDegrees");
    selection.isAllowed = decoder.decode<bool>("isAllowed");
    selection.isConnected = decoder.decode<bool>("isConnected");
    return selection;
}

}  // namespace zentavo::core

// Covers each field that equality compares, as stored. A field added to the struct joins the
// defaulted equality by itself but has to be added here by hand.
std::size_t std::hash<zentavo::core::PersistedDisplaySelection>::operator()(
    const zentavo::core::PersistedDisplaySelection& selection) const noexcept {
    zentavo::core::HashCombiner hasher;
    hasher.add(selection.persistentIdentifier);
    hasher.add(selection.lastKnownDisplayID);
    hasher.add(selection.lastKnownName);
    hasher.add(selection.lastKnownPixelWidth);
    hasher.add(selection.lastKnownPixelHeight);
    hasher.add(selection.lastKnownScaleFactor);
    // A rotation of -360 is reduced to -0.0, which equals 0.0; the combiner gives both zeros the
    // same hash, as equality requires.
    hasher.add(selection.lastKnownRotationDegrees);
    hasher.add(selection.isAllowed);
    hasher.add(selection.isConnected);
    return hasher.value();
}
