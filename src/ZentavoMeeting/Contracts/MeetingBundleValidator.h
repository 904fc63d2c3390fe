#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <vector>

#include "Foundation/Hashing/KeyedHash.h"
#include "ZentavoMeeting/Contracts/MeetingBundle.h"
#include "ZentavoMeeting/Contracts/MeetingValidationIssue.h"

namespace zentavo::meeting {

class ValidatedMeetingBundle;

// Judges a whole bundle: relations between records, blank texts, inner schema versions, times
// inside the recording, segment and owner, and the provenance rule. Never stops early on an
// issue; every list is walked once with lookups in keyed hash containers (the bundle chooses its
// identifiers and indexes, so an unkeyed hash would let it put them all in one bucket), so the
// cost is linear in the bundle's size (only the overlap test of one evidence list is
// n log n). A triggered `stop` ends it within about a thousand records with CancellationError.
namespace MeetingBundleValidator {

[[nodiscard]] std::vector<MeetingValidationIssue> issues(const MeetingBundle& bundle, const std::stop_token& stop = {});
// Throws one MeetingValidationFailure holding every issue, or returns when there is none.
void validate(const MeetingBundle& bundle, const std::stop_token& stop = {});
// The bundle, once found without issue, as a proof that whoever holds it need not judge it
// again; throws as validate() does.
[[nodiscard]] ValidatedMeetingBundle validated(std::shared_ptr<const MeetingBundle> bundle, const std::stop_token& stop = {});

}  // namespace MeetingBundleValidator

// A bundle the validator found without issue. Only the validator makes one, and it shares the
// bundle it judged, which nobody can change through it, so the verdict holds for as long as the
// proof exists.
class ValidatedMeetingBundle {
public:
    [[nodiscard]] const MeetingBundle& bundle() const noexcept { return *bundle_; }
    [[nodiscard]] const std::shared_ptr<const MeetingBundle>& shared() const noexcept { return bundle_; }

private:
    explicit ValidatedMeetingBundle(std::shared_ptr<const MeetingBundle> bundle) : bundle_(std::move(bundle)) {}
    friend ValidatedMeetingBundle MeetingBundleValidator::validated(std::shared_ptr<const MeetingBundle>, const std::stop_token&);

    std::shared_ptr<const MeetingBundle> bundle_;
};

namespace detail {
// What the validator tells audio tracks apart with: their indexes are the file's to choose.
using TrackIndexSet = IntegerSet<std::int64_t>;
}  // namespace detail

}  // namespace zentavo::meeting
