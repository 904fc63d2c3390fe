/*
 * Defines what visual candidate planning takes in and gives back: two tuning numbers on the way
 * in, accepted candidates and reasoned rejections on the way out. The record types compare by
 * value and convert to and from JSON through matching encode and decode methods. A rejection keeps
 * just an observation's identifier and one reason, so the refused frame's content does not travel
 * with the result.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "Foundation/EnumTable.h"
#include "Foundation/Json/Coding.h"
#include "ZentavoMeeting/Contracts/MeetingStableID.h"
#include "ZentavoMeeting/Contracts/VisualCandidate.h"

namespace zentavo::meeting {

// Declaration order; the planner tests them in its own order.
enum class VisualCandidateRejectionReason {
    protectedOrUnsafe,
    missingAsset,
    invalidShape,
    unstableFrame,
    invalidPerceptualHash,
    duplicate,
    outsideRecording,
};
// The unnamed parameter picks the overload by enum type and its value is not read. The rows are
// written by hand, so a new reason needs a row here too.
constexpr auto enumTable(VisualCandidateRejectionReason) {
    using R = VisualCandidateRejectionReason;
    return makeEnumTable<R>("VisualCandidateRejectionReason", {
        {R::protectedOrUnsafe, "protectedOrUnsafe"},
        {R::missingAsset, "missingAsset"},
        {R::invalidShape, "invalidShape"},
        {R::unstableFrame, "unstableFrame"},
        {R::invalidPerceptualHash, "invalidPerceptualHash"},
        {R::duplicate, "duplicate"},
        {R::outsideRecording, "outsideRecording"},
    });
}

struct VisualCandidateRejection {
    VisualCandidateID observationID;
    VisualCandidateRejectionReason reason = VisualCandidateRejectionReason::protectedOrUnsafe;

    friend bool operator==(const VisualCandidateRejection&, const VisualCandidateRejection&) = default;
    void encode(json::Encoder& encoder) const;
    static VisualCandidateRejection decode(const json::Decoder& decoder);
};

// The planner's result: every observation became exactly one candidate or one rejection.
struct PreparedVisualCandidates {
    // Both lists follow the planner's time order, but their positions do not show how candidates
    // and rejections were interleaved.
    std::vector<VisualCandidate> candidates;
    std::vector<VisualCandidateRejection> rejections;

    friend bool operator==(const PreparedVisualCandidates&, const PreparedVisualCandidates&) = default;
    void encode(json::Encoder& encoder) const;
    static PreparedVisualCandidates decode(const json::Decoder& decoder);
};

// The planner's two parameters. Built values are clamped (minimum at least 0, distance 0...64);
// a decoded configuration keeps its numbers as written.
class VisualCandidatePlanningConfiguration {
public:
    VisualCandidatePlanningConfiguration(std::int64_t minimumStableDurationMilliseconds, std::int64_t duplicateHashDistance);

    [[nodiscard]] std::int64_t minimumStableDurationMilliseconds() const { return minimumStableDurationMilliseconds_; }
    [[nodiscard]] std::int64_t duplicateHashDistance() const { return duplicateHashDistance_; }

    friend bool operator==(const VisualCandidatePlanningConfiguration&, const VisualCandidatePlanningConfiguration&) = default;
    void encode(json::Encoder& encoder) const;
    static VisualCandidatePlanningConfiguration decode(const json::Decoder& decoder);

private:
    // An inclusive minimum: with 500, a frame stable for 500 ms passes and one of 499 ms is
    // refused.
    std::int64_t minimumStableDurationMilliseconds_;
    // Counts differing bits between two 64-bit hashes: 0 catches identical hashes only, while 64
    // makes everything after the first accepted hash a duplicate.
    std::int64_t duplicateHashDistance_;
};

}  // namespace zentavo::meeting
