/*
 * Implements the display identity: normalizing on construction, telling hardware identifiers from
 * generated ones, JSON coding and hashing.
 */
#include "ZentavoCore/Selection/DisplayIdentity.h"

#include "Foundation/Json/Decoder.h"
#include "Foundation/Json/Encoder.h"

#include <array>
#include <functional>

#include "ZentavoCore/Selection/HashCombiner.h"
#include "ZentavoCore/Selection/Normalization.h"

namespace zentavo::core {

DisplayIdentity::DisplayIdentity(std::string_view identifier,
                                 std::optional<std::uint32_t> displayID)
    : persistentIdentifier(normalizedIdentifier(identifier)), lastKnownDisplayID(displayID) {}

bool DisplayIdentity::hasStableHardwareIdentifier() const {
    return isStableHardwareIdentifier(persistentIdentifier);
}

bool DisplayIdentity::isStableHardwareIdentifier(std::string_view identifier) {
    // Normalized again because this static function takes raw text, and decoded identities may
    // hold text that was never normalized.
    const std::string normalized = normalizedIdentifier(identifier);
    if (normalized.empty()) {
        return false;
    }
    constexpr std::array<std::string_view, 3> generatedPrefixes{"cgdisplay:", "fallback:",
                                                                "disconnected:"};
    // Generated forms are recognized by prefix alone, so "cgdisplay:5" is not stable whatever
    // follows the colon.
    for (const std::string_view prefix : generatedPrefixes) {
        if (normalized.starts_with(prefix)) {
            return false;
        }
    }
    return true;
}

void DisplayIdentity::encode(json::Encoder& encoder) const {
    encoder.encode("persistentIdentifier", persistentIdentifier);
    encoder.encode("lastKnownDisplayID", lastKnownDisplayID);
}

DisplayIdentity DisplayIdentity::decode(const json::Decoder& decoder) {
    // Starts from the default constructor and assigns the fields, since the other constructor
    // would normalize the stored text.
    DisplayIdentity identity;
    identity.persistentIdentifier = decoder.decode<std::string>("persistentIdentifier");
    identity.lastKnownDisplayID = decoder.decodeIfPresent<std::uint32_t>("lastKnownDisplayID");
    return identity;
}

}  // namespace zentavo::core

// Covers the same two fields as operator==, so equal identities hash alike. One identifier with
// two different display numbers makes two separate keys.
std::size_t std::hash<zentavo::core::DisplayIdentity>::operator()(
    const zentavo::core::DisplayIdentity& identity) const noexcept {
    zentavo::core::HashCombiner hasher;
    hasher.add(identity.persistentIdentifier);
    hasher.add(identity.lastKnownDisplayID);
    return hasher.value();
}
