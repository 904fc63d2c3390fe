#pragma once

#include "Foundation/EnumTable.h"

namespace zentavo::json {
class Encoder;
class Decoder;
}  // namespace zentavo::json

namespace zentavo::core {

enum class CaptureEligibilityOutcome {
    captureApplication,
    excludedDisplay,
    excludedApplication,
    excludedApplicationAndDisplay,
    noVisibleWindows,
};

constexpr auto enumTable(CaptureEligibilityOutcome) {
    using enum CaptureEligibilityOutcome;
    return makeEnumTable<CaptureEligibilityOutcome>("CaptureEligibilityOutcome", {
        {captureApplication, "captureApplication"},
        {excludedDisplay, "excludedDisplay"},
        {excludedApplication, "excludedApplication"},
        {excludedApplicationAndDisplay, "excludedApplicationAndDisplay"},
        {noVisibleWindows, "noVisibleWindows"},
    });
}

// Whether the frontmost application may be captured in the application modes. An excluded
// application or display outranks a missing window: noVisibleWindows only arises when both
// the application and its display are allowed.
struct CaptureEligibility {
    bool applicationAllowed = false;
    bool displayAllowed = false;
    bool hasVisibleWindows = false;
    CaptureEligibilityOutcome outcome = CaptureEligibilityOutcome::excludedApplicationAndDisplay;

    CaptureEligibility(bool application, bool display, bool visibleWindows);

    // JSON object of the four fields; decoding needs all four and takes the outcome as stored,
    // without deriving it again.
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static CaptureEligibility decode(const json::Decoder& decoder);

    friend bool operator==(const CaptureEligibility&, const CaptureEligibility&) = default;
};

}  // namespace zentavo::core
