/*
 * Builds, checks and serialises the transition between two timeline items. Both ways of making
 * one, direct construction and decoding from JSON, end in the same constructor, so the duration
 * and item checks hold for stored data too. Each effect type writes only its own payload fields,
 * and the transition stores the chosen effect under "kind".
 */
#include "ZentavoEditor/Timeline/TimelineTransition.h"

#include "Foundation/Json/Json.h"
#include "ZentavoEditor/Timeline/TimelineModelError.h"

namespace zentavo::editor {

namespace transition_kind {

void DipToColor::encode(json::Encoder& encoder) const { encoder.encode("_0", color); }
DipToColor DipToColor::decode(const json::Decoder& decoder) { return {decoder.decode<RGBAColor>("_0")}; }

// The direction is read as a plain decode, so the default in the struct is not a fallback for
// stored data.
void Wipe::encode(json::Encoder& encoder) const { encoder.encode("direction", direction); }
Wipe Wipe::decode(const json::Decoder& decoder) { return {decoder.decode<WipeDirection>("direction")}; }

void CustomAnimation::encode(json::Encoder& encoder) const { encoder.encode("assetID", assetID); }
CustomAnimation CustomAnimation::decode(const json::Decoder& decoder) { return {decoder.decode<AssetID>("assetID")}; }

}  // namespace transition_kind

// The arguments have been moved into the members before the body runs, so the checks must read the
// members and not the parameters. Duration is tested first: a transition of zero ticks between an
// item and itself reports the duration.
TimelineTransition::TimelineTransition(TransitionID id, TimelineItemID fromItemID, TimelineItemID toItemID, TimelineTime duration,
                                       TransitionAlignment alignment, TimelineTransitionKind kind)
    : id_(std::move(id)),
      fromItemID_(std::move(fromItemID)),
      toItemID_(std::move(toItemID)),
      duration_(duration),
      alignment_(alignment),
      kind_(std::move(kind)) {
    using E = TimelineModelError;
    if (duration_.ticks() < 1) throw E(E::InvalidTransitionDuration{});
    if (fromItemID_ == toItemID_) throw E(E::TransitionReferencesSameItem{fromItemID_});
}

void TimelineTransition::encode(json::Encoder& encoder) const {
    encoder.encode("id", id_);
    encoder.encode("fromItemID", fromItemID_);
    encoder.encode("toItemID", toItemID_);
    encoder.encode("duration", duration_);
    encoder.encode("alignment", alignment_);
    encoder.encode("kind", kind_);
}

TimelineTransition TimelineTransition::decode(const json::Decoder& decoder) {
    auto id = decoder.decode<TransitionID>("id");
    auto from = decoder.decode<TimelineItemID>("fromItemID");
    auto to = decoder.decode<TimelineItemID>("toItemID");
    const auto duration = decoder.decode<TimelineTime>("duration");
    // Optional on reading only; encode writes the alignment every time, so a decoded and
    // re-encoded transition gains the key.
    const auto alignment = decoder.decodeIfPresent<TransitionAlignment>("alignment");
    auto kind = decoder.decode<TimelineTransitionKind>("kind");
    return TimelineTransition(std::move(id), std::move(from), std::move(to), duration,
                              alignment.value_or(TransitionAlignment::centeredOnCut), std::move(kind));
}

}  // namespace zentavo::editor
