#pragma once

#include <vector>

#include "ZentavoMeeting/Contracts/MeetingBundle.h"
#include "ZentavoMeeting/Contracts/MeetingValidationIssue.h"

namespace zentavo::meeting {

// Judges a whole bundle: relations between records, blank texts, inner schema versions, times
// inside the recording, segment and owner, and the provenance rule. Never stops early and never
// fails; every list is walked once with hash lookups, so the cost is linear in the bundle's size
// (only the overlap test of one evidence list is quadratic, and evidence lists are short).
namespace MeetingBundleValidator {

[[nodiscard]] std::vector<MeetingValidationIssue> issues(const MeetingBundle& bundle);
// Throws one MeetingValidationFailure holding every issue, or returns when there is none.
void validate(const MeetingBundle& bundle);

}  // namespace MeetingBundleValidator

}  // namespace zentavo::meeting
