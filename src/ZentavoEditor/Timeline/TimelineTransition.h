#pragma once

#include "Foundation/Json/Coding.h"
#include "ZentavoEditor/Document/EditorGeometry.h"
#include "ZentavoEditor/Document/EditorIdentifier.h"
#include "ZentavoEditor/Document/TimelineTime.h"
#include "ZentavoEditor/Timeline/TimelineKinds.h"

#include <string_view>
#include <variant>

namespace zentavo::editor {

// The effect of a transition. JSON: {"crossDissolve": {}}, {"dipToColor": {"_0": colour}},
// {"wipe": {"direction": …}}, {"customAnimation": {"assetID": …}}.
namespace transition_kind {

struct CrossDissolve {
    static constexpr std::string_view caseName = "crossDissolve";
    friend bool operator==(const CrossDissolve&, const CrossDissolve&) = default;
};

// The colour the picture passes through; not checked by the model.
struct DipToColor {
    static constexpr std::string_view caseName = "dipToColor";
    RGBAColor color;
    friend bool operator==(const DipToColor&, const DipToColor&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static DipToColor decode(const json::Decoder& decoder);
};

struct Wipe {
    static constexpr std::string_view caseName = "wipe";
    WipeDirection direction = WipeDirection::left;
    friend bool operator==(const Wipe&, const Wipe&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static Wipe decode(const json::Decoder& decoder);
};

// The project requires the asset to be an animation.
struct CustomAnimation {
    static constexpr std::string_view caseName = "customAnimation";
    AssetID assetID;
    friend bool operator==(const CustomAnimation&, const CustomAnimation&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static CustomAnimation decode(const json::Decoder& decoder);
};

}  // namespace transition_kind

using TimelineTransitionKind = std::variant<transition_kind::CrossDissolve, transition_kind::DipToColor, transition_kind::Wipe,
                                            transition_kind::CustomAnimation>;

// A transition at the cut between two items. Where it may stand is checked by the timeline.
class TimelineTransition {
public:
    // Throws TimelineModelError: invalidTransitionDuration below one tick, then
    // transitionReferencesSameItem.
    TimelineTransition(TransitionID id, TimelineItemID fromItemID, TimelineItemID toItemID, TimelineTime duration,
                       TransitionAlignment alignment, TimelineTransitionKind kind);

    [[nodiscard]] const TransitionID& id() const { return id_; }
    [[nodiscard]] const TimelineItemID& fromItemID() const { return fromItemID_; }
    [[nodiscard]] const TimelineItemID& toItemID() const { return toItemID_; }
    [[nodiscard]] TimelineTime duration() const { return duration_; }
    [[nodiscard]] TransitionAlignment alignment() const { return alignment_; }
    [[nodiscard]] const TimelineTransitionKind& kind() const { return kind_; }

    friend bool operator==(const TimelineTransition&, const TimelineTransition&) = default;
    // "alignment" absent reads as centeredOnCut.
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static TimelineTransition decode(const json::Decoder& decoder);

private:
    TransitionID id_;
    TimelineItemID fromItemID_;
    TimelineItemID toItemID_;
    TimelineTime duration_;
    TransitionAlignment alignment_;
    TimelineTransitionKind kind_;
};

}  // namespace zentavo::editor
