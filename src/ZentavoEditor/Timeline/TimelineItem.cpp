/*
 * Builds, copies and codes timeline items so that no finished item breaks the item rules. The
 * constructor fills the members and then runs check(); replacing() and decode() both return
 * through it, so edited and loaded items meet the same checks as new ones. A broken rule leaves as
 * a TimelineModelError that carries the item's identifier.
 */
#include "ZentavoEditor/Timeline/TimelineItem.h"

#include "Foundation/Json/Json.h"
#include "ZentavoEditor/Timeline/TimelineModelError.h"

namespace zentavo::editor {
namespace {

// The default value is tested as well as the keyframes, so a track without keyframes can still
// fail.
bool audioAnimationFits(const KeyframeTrack<double>& track, TimelineTime duration) {
    if (track.defaultValue() < 0) return false;
    for (const auto& keyframe : track.keyframes()) {
        if (keyframe.value() < 0) return false;
    }
    return track.fits(duration);
}

}  // namespace

TimelineItem::TimelineItem(TimelineItemID id, TimelineRange range, std::optional<TimelineRange> sourceRange,
                           TimelineItemContent content, std::optional<LinkGroupID> linkGroupID)
    : id_(std::move(id)),
      range_(range),
      sourceRange_(sourceRange),
      content_(std::move(content)),
      linkGroupID_(std::move(linkGroupID)) {
    check();
}

// The first broken rule wins: an item with both a wrong source length and a bad layer reports the
// length.
void TimelineItem::check() const {
    using E = TimelineModelError;
    // Only the lengths are compared: an item at 5 to 8 may show source 20 to 23.
    if (sourceRange_ && sourceRange_->duration() != range_.duration()) throw E(E::SourceAndTimelineDurationMismatch{id_});
    if (const VisualLayerProperties* layer = visualLayer(content_)) {
        if (!layer->isValid() || !layer->animation.fits(range_.duration())) throw E(E::InvalidLayer{id_});
    }
    if (const auto* audio = std::get_if<item_content::Audio>(&content_)) {
        if (!audio->audio.isValid()) throw E(E::InvalidAudio{id_});
        if (audio->audio.volumeAnimation && !audioAnimationFits(*audio->audio.volumeAnimation, range_.duration())) {
            throw E(E::InvalidAudio{id_});
        }
    }
}

TimelineItem TimelineItem::replacing(std::optional<TimelineItemID> id, std::optional<TimelineRange> range,
                                     Change<TimelineRange> sourceRange, Change<LinkGroupID> linkGroupID) const {
    // The inner optional is assigned whole, which lets a caller clear the field. Shortening an
    // item from 3 to 2 while it keeps a source range of 3 throws, so both ranges must change in
    // one call.
    return TimelineItem(id ? std::move(*id) : id_, range ? *range : range_, sourceRange ? *sourceRange : sourceRange_, content_,
                        linkGroupID ? std::move(*linkGroupID) : linkGroupID_);
}

void TimelineItem::encode(json::Encoder& encoder) const {
    encoder.encode("id", id_);
    encoder.encode("range", range_);
    encoder.encode("sourceRange", sourceRange_);
    encoder.encode("content", content_);
    encoder.encode("linkGroupID", linkGroupID_);
}

TimelineItem TimelineItem::decode(const json::Decoder& decoder) {
    auto id = decoder.decode<TimelineItemID>("id");
    const auto range = decoder.decode<TimelineRange>("range");
    const auto sourceRange = decoder.decodeIfPresent<TimelineRange>("sourceRange");
    auto content = decoder.decode<TimelineItemContent>("content");
    auto linkGroup = decoder.decodeIfPresent<LinkGroupID>("linkGroupID");
    return TimelineItem(std::move(id), range, sourceRange, std::move(content), std::move(linkGroup));
}

}  // namespace zentavo::editor
