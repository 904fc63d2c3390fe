/*
 * Brings identifiers, rotations and measurements into common forms for comparison, and orders
 * names by locale.
 */
#include "ZentavoCore/Selection/Normalization.h"

#include <cmath>

#include "Foundation/Text/Collator.h"
#include "Foundation/Text/TextOperations.h"

namespace zentavo::core {

std::string normalizedIdentifier(std::string_view text) { return lowercased(trimmedView(text)); }

int compareLocalizedCaseInsensitive(std::string_view left, std::string_view right) {
    return static_cast<int>(localizedCaseInsensitiveCompare(left, right));
}

double reducedRotationDegrees(double degrees) {
    if (!std::isfinite(degrees)) {
        return 0;
    }
    double remainder = std::fmod(degrees, 360.0);
    // For example, -725 leaves -5 and becomes 355.
    if (remainder < 0) {
        remainder += 360.0;
    }
    return remainder;
}

std::optional<std::int64_t> roundedToInt64(double value) {
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    const double rounded = std::round(value);
    // 2^63 is exactly representable; anything at or above it does not fit.
    constexpr double limit = 9223372036854775808.0;
    // The lower test is strict because -2^63 itself fits. Checking comes before the cast, which is
    // undefined for a double out of range.
    if (rounded >= limit || rounded < -limit) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(rounded);
}

}  // namespace zentavo::core
