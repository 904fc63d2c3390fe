/*
 * Codes the content records as JSON and answers questions about the variant that holds one of
 * them. Each record is written under fixed keys, and the wrapper structs in item_content nest it
 * under "_0". assetID(), visualLayer() and accepts() look at which alternative is held, so callers
 * such as TimelineItem and TimelineTrack need not take the variant apart. Decoding a record does
 * not check its values.
 */
#include "ZentavoEditor/Timeline/TimelineItemContent.h"

#include "Foundation/Json/Json.h"

#include <cmath>

namespace zentavo::editor {

void MediaTimelineContent::encode(json::Encoder& encoder) const {
    encoder.encode("assetID", assetID);
    encoder.encode("includesAssetAudio", includesAssetAudio);
    encoder.encode("layer", layer);
}

MediaTimelineContent MediaTimelineContent::decode(const json::Decoder& decoder) {
    auto id = decoder.decode<AssetID>("assetID");
    const auto includesAudio = decoder.decode<bool>("includesAssetAudio");
    // The braces fill the members in declaration order, so reordering the fields of the struct
    // means reordering these values too.
    return {std::move(id), includesAudio, decoder.decode<VisualLayerProperties>("layer")};
}

// Infinity passes the comparison with 0, so finiteness is tested separately. A gain of 0 is valid,
// and NaN is not.
bool AudioTimelineContent::isValid() const { return std::isfinite(gain) && gain >= 0; }

void AudioTimelineContent::encode(json::Encoder& encoder) const {
    encoder.encode("assetID", assetID);
    encoder.encode("gain", gain);
    encoder.encode("volumeAnimation", volumeAnimation);
}

AudioTimelineContent AudioTimelineContent::decode(const json::Decoder& decoder) {
    auto id = decoder.decode<AssetID>("assetID");
    // The gain is read with decode(), not decodeIfPresent(), so the member's default of 1 plays no
    // part here.
    const auto gain = decoder.decode<double>("gain");
    // The animation is optional: without one the member stays empty and TimelineItem::check()
    // tests the gain alone.
    return {std::move(id), gain, decoder.decodeIfPresent<KeyframeTrack<double>>("volumeAnimation")};
}

void OverlayTimelineContent::encode(json::Encoder& encoder) const {
    encoder.encode("assetID", assetID);
    encoder.encode("layer", layer);
}

OverlayTimelineContent OverlayTimelineContent::decode(const json::Decoder& decoder) {
    auto id = decoder.decode<AssetID>("assetID");
    return {std::move(id), decoder.decode<VisualLayerProperties>("layer")};
}

void InsertedSceneTimelineContent::encode(json::Encoder& encoder) const {
    encoder.encode("assetID", assetID);
    encoder.encode("role", role);
    encoder.encode("layer", layer);
}

InsertedSceneTimelineContent InsertedSceneTimelineContent::decode(const json::Decoder& decoder) {
    auto id = decoder.decode<AssetID>("assetID");
    const auto role = decoder.decode<InsertedSceneRole>("role");
    return {std::move(id), role, decoder.decode<VisualLayerProperties>("layer")};
}

void CaptionTimelineContent::encode(json::Encoder& encoder) const {
    encoder.encode("assetID", assetID);
    encoder.encode("styleOverride", styleOverride);
}

CaptionTimelineContent CaptionTimelineContent::decode(const json::Decoder& decoder) {
    auto id = decoder.decode<AssetID>("assetID");
    // The style override may be missing, and an empty one is not the same as a TextStyle with
    // default values.
    return {std::move(id), decoder.decodeIfPresent<TextStyle>("styleOverride")};
}

namespace item_content {

// Defines both coding methods of one wrapper. The second argument is the name of the member that
// holds the record, and "_0" must match in both directions. The name of the case is not written
// here; the struct only offers it as caseName.
#define ZENTAVO_EDITOR_CONTENT_CODING(Name, name, Record)                                    \
    void Name::encode(json::Encoder& encoder) const { encoder.encode("_0", name); }         \
    Name Name::decode(const json::Decoder& decoder) { return {decoder.decode<Record>("_0")}; }
ZENTAVO_EDITOR_CONTENT_CODING(Media, media, MediaTimelineContent)
ZENTAVO_EDITOR_CONTENT_CODING(Audio, audio, AudioTimelineContent)
ZENTAVO_EDITOR_CONTENT_CODING(Overlay, overlay, OverlayTimelineContent)
ZENTAVO_EDITOR_CONTENT_CODING(InsertedScene, insertedScene, InsertedSceneTimelineContent)
ZENTAVO_EDITOR_CONTENT_CODING(Caption, caption, CaptionTimelineContent)
#undef ZENTAVO_EDITOR_CONTENT_CODING

}  // namespace item_content

// The reference points into the given content, so it lasts no longer than that content and must
// not be taken from a temporary.
const AssetID& assetID(const TimelineItemContent& content) {
    // One overload for each alternative: std::visit does not compile if a new alternative is added
    // without one here.
    struct Asset {
        const AssetID& operator()(const item_content::Media& c) const { return c.media.assetID; }
        const AssetID& operator()(const item_content::Audio& c) const { return c.audio.assetID; }
        const AssetID& operator()(const item_content::Overlay& c) const { return c.overlay.assetID; }
        const AssetID& operator()(const item_content::InsertedScene& c) const { return c.insertedScene.assetID; }
        const AssetID& operator()(const item_content::Caption& c) const { return c.caption.assetID; }
    };
    return std::visit(Asset{}, content);
}

// The pointer refers into the content and is null for audio and captions. A new alternative with a
// layer has to be added by hand, since the compiler will not ask for it; until then it would yield
// null and TimelineItem::check() would skip its layer.
const VisualLayerProperties* visualLayer(const TimelineItemContent& content) {
    if (const auto* media = std::get_if<item_content::Media>(&content)) return &media->media.layer;
    if (const auto* overlay = std::get_if<item_content::Overlay>(&content)) return &overlay->overlay.layer;
    if (const auto* scene = std::get_if<item_content::InsertedScene>(&content)) return &scene->insertedScene.layer;
    return nullptr;
}

// Primary video is the one kind that takes two alternatives. The match is strict the other way
// too: media content is refused on an overlay track even though both have a layer.
bool accepts(TimelineTrackKind kind, const TimelineItemContent& content) {
    switch (kind) {
        case TimelineTrackKind::primaryVideo:
            return std::holds_alternative<item_content::Media>(content) ||
                   std::holds_alternative<item_content::InsertedScene>(content);
        case TimelineTrackKind::overlay: return std::holds_alternative<item_content::Overlay>(content);
        case TimelineTrackKind::audio: return std::holds_alternative<item_content::Audio>(content);
        case TimelineTrackKind::caption: return std::holds_alternative<item_content::Caption>(content);
    }
    // Reached only when kind holds a value outside the enumerators. The switch has no default, so
    // a compiler can warn when a new kind is not handled.
    return false;
}

}  // namespace zentavo::editor
