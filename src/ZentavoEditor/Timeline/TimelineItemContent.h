#pragma once

#include "Foundation/Json/Coding.h"
#include "ZentavoEditor/Assets/TextStyle.h"
#include "ZentavoEditor/Document/EditorIdentifier.h"
#include "ZentavoEditor/Document/Keyframes.h"
#include "ZentavoEditor/Document/VisualLayerProperties.h"
#include "ZentavoEditor/Timeline/TimelineKinds.h"

#include <optional>
#include <string_view>
#include <variant>

namespace zentavo::editor {

// The content records accept any values; the item that holds one checks it.

struct MediaTimelineContent {
    AssetID assetID;
    bool includesAssetAudio = true;  // the asset's own sound plays with its picture
    VisualLayerProperties layer;

    friend bool operator==(const MediaTimelineContent&, const MediaTimelineContent&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static MediaTimelineContent decode(const json::Decoder& decoder);
};

struct AudioTimelineContent {
    AssetID assetID;
    double gain = 1;  // a linear factor
    std::optional<KeyframeTrack<double>> volumeAnimation;  // times within the item

    // A finite gain not below 0.
    [[nodiscard]] bool isValid() const;

    friend bool operator==(const AudioTimelineContent&, const AudioTimelineContent&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static AudioTimelineContent decode(const json::Decoder& decoder);
};

struct OverlayTimelineContent {
    AssetID assetID;
    VisualLayerProperties layer;

    friend bool operator==(const OverlayTimelineContent&, const OverlayTimelineContent&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static OverlayTimelineContent decode(const json::Decoder& decoder);
};

struct InsertedSceneTimelineContent {
    AssetID assetID;
    InsertedSceneRole role = InsertedSceneRole::custom;
    VisualLayerProperties layer;

    friend bool operator==(const InsertedSceneTimelineContent&, const InsertedSceneTimelineContent&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static InsertedSceneTimelineContent decode(const json::Decoder& decoder);
};

struct CaptionTimelineContent {
    AssetID assetID;  // a caption asset
    std::optional<TextStyle> styleOverride;  // never checked by the model

    friend bool operator==(const CaptionTimelineContent&, const CaptionTimelineContent&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static CaptionTimelineContent decode(const json::Decoder& decoder);
};

// What an item shows or plays. JSON: {"<case>": {"_0": record}}.
namespace item_content {

#define ZENTAVO_EDITOR_CONTENT_CASE(Name, name, Record)                     \
    struct Name {                                                           \
        static constexpr std::string_view caseName = #name;                 \
        Record name;                                                        \
        friend bool operator==(const Name&, const Name&) = default;         \
        void encode(json::Encoder& encoder) const;                          \
        [[nodiscard]] static Name decode(const json::Decoder& decoder);     \
    };
ZENTAVO_EDITOR_CONTENT_CASE(Media, media, MediaTimelineContent)
ZENTAVO_EDITOR_CONTENT_CASE(Audio, audio, AudioTimelineContent)
ZENTAVO_EDITOR_CONTENT_CASE(Overlay, overlay, OverlayTimelineContent)
ZENTAVO_EDITOR_CONTENT_CASE(InsertedScene, insertedScene, InsertedSceneTimelineContent)
ZENTAVO_EDITOR_CONTENT_CASE(Caption, caption, CaptionTimelineContent)
#undef ZENTAVO_EDITOR_CONTENT_CASE

}  // namespace item_content

using TimelineItemContent = std::variant<item_content::Media, item_content::Audio, item_content::Overlay,
                                         item_content::InsertedScene, item_content::Caption>;

[[nodiscard]] const AssetID& assetID(const TimelineItemContent& content);
// The layer of media, overlay and inserted-scene content; none for audio and captions.
[[nodiscard]] const VisualLayerProperties* visualLayer(const TimelineItemContent& content);
// Whether a track of this kind takes this content.
[[nodiscard]] bool accepts(TimelineTrackKind kind, const TimelineItemContent& content);

}  // namespace zentavo::editor
