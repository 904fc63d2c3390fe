/*
 * Reduces three yes-or-no facts about the frontmost application to one outcome, and stores both
 * the facts and the outcome as JSON.
 */
#include "ZentavoCore/Policies/CaptureEligibility.h"

#include "Foundation/Json/Json.h"

namespace zentavo::core {

namespace {

// The arguments say what is allowed, the results what is excluded, so the names cross over: (true,
// false, true) means only the application is allowed and gives excludedDisplay. Visible windows
// count only when both are allowed.
CaptureEligibilityOutcome derivedOutcome(bool application, bool display, bool visibleWindows) {
    using enum CaptureEligibilityOutcome;
    if (application && display) return visibleWindows ? captureApplication : noVisibleWindows;
    if (application) return excludedDisplay;
    if (display) return excludedApplication;
    return excludedApplicationAndDisplay;
}

}  // namespace

// The one place where the outcome is derived. The fields are public, so changing a flag later does
// not update it.
CaptureEligibility::CaptureEligibility(bool application, bool display, bool visibleWindows)
    : applicationAllowed(application),
      displayAllowed(display),
      hasVisibleWindows(visibleWindows),
      outcome(derivedOutcome(application, display, visibleWindows)) {}

void CaptureEligibility::encode(json::Encoder& encoder) const {
    encoder.encode("applicationAllowed", applicationAllowed);
    encoder.encode("displayAllowed", displayAllowed);
    encoder.encode("hasVisibleWindows", hasVisibleWindows);
    encoder.encode("outcome", outcome);
}

CaptureEligibility CaptureEligibility::decode(const json::Decoder& decoder) {
    CaptureEligibility result(decoder.decode<bool>("applicationAllowed"), decoder.decode<bool>("displayAllowed"),
                              decoder.decode<bool>("hasVisibleWindows"));
    // Replaces the outcome the constructor has just derived, so a stored value is kept even if the
    // flags would give another.
    result.outcome = decoder.decode<CaptureEligibilityOutcome>("outcome");
    return result;
}

}  // namespace zentavo::core
