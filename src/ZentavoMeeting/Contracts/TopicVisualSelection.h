#pragma once

#include "Foundation/EnumTable.h"
#include "Foundation/Json/Coding.h"
#include <optional>
#include <string>

#include "Foundation/Time/Date.h"
#include "ZentavoMeeting/Contracts/MeetingStableID.h"

namespace zentavo::meeting {

enum class VisualSelectionKind { noVisual, screenshot, clip };
constexpr auto enumTable(VisualSelectionKind) {
    return makeEnumTable<VisualSelectionKind>("VisualSelectionKind", {
        {VisualSelectionKind::noVisual, "noVisual"},
        {VisualSelectionKind::screenshot, "screenshot"},
        {VisualSelectionKind::clip, "clip"},
    });
}

// Every decision is the user's; no other actor can be written or read.
enum class VisualDecisionActor { user };
constexpr auto enumTable(VisualDecisionActor) {
    return makeEnumTable<VisualDecisionActor>("VisualDecisionActor", {
        {VisualDecisionActor::user, "user"},
    });
}

struct UserVisualApproval {
    VisualDecisionActor actor = VisualDecisionActor::user;
    Date decidedAt;
    std::optional<std::string> note;

    friend bool operator==(const UserVisualApproval&, const UserVisualApproval&) = default;


    void encode(json::Encoder& encoder) const;

    static UserVisualApproval decode(const json::Decoder& decoder);
};

// The user's final visual decision for one topic. Any combination can be built; consistency
// with topics and candidates is judged by the bundle validator.
struct TopicVisualSelection {
    TopicID topicID;
    VisualSelectionKind kind = VisualSelectionKind::noVisual;
    std::optional<VisualCandidateID> candidateID;
    std::optional<std::string> caption;
    UserVisualApproval approval;

    friend bool operator==(const TopicVisualSelection&, const TopicVisualSelection&) = default;


    void encode(json::Encoder& encoder) const;

    static TopicVisualSelection decode(const json::Decoder& decoder);
};

}  // namespace zentavo::meeting
