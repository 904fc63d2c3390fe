#pragma once

// Large Studio projects for the benchmarks.

#include "ZentavoEditor/Project/EditorProjectManifest.h"

#include <algorithm>
#include <string>
#include <vector>

namespace zentavo::bench {

// As real ones are made: `count` video clips (one asset and one media item each) back to back on
// the primary track, with a cross dissolve at every cut.
inline editor::EditorProjectManifest largeProject(int count) {
    using namespace zentavo::editor;
    constexpr std::int64_t second = TimelineTime::ticksPerSecond;
    std::vector<EditorAsset> assets;
    std::vector<TimelineItem> items;
    std::vector<TimelineTransition> transitions;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        assets.emplace_back(AssetID::validating("asset-" + n), "Clip " + n, asset_origin::ProjectFile{ProjectFileReference("Media/clip-" + n + ".mov")},
                            asset_availability::Available{},
                            asset_descriptor::Video{VideoAssetDescriptor(TimelineTime(10 * second), PixelSize(1920, 1080), 30, true)},
                            std::nullopt);
        items.emplace_back(TimelineItemID::validating("item-" + n), TimelineRange(TimelineTime(i * 2 * second), TimelineTime(2 * second)),
                           TimelineRange(TimelineTime(second), TimelineTime(2 * second)),
                           item_content::Media{{AssetID::validating("asset-" + n), true, {}}}, std::nullopt);
        if (i > 0) {
            transitions.emplace_back(TransitionID::validating("transition-" + n), TimelineItemID::validating("item-" + std::to_string(i - 1)),
                                     TimelineItemID::validating("item-" + n), TimelineTime(second / 2),
                                     TransitionAlignment::centeredOnCut, transition_kind::CrossDissolve{});
        }
    }
    TimelineTrack track(TrackID::validating("video"), "Video", TimelineTrackKind::primaryVideo, TrackCollisionPolicy::disallowOverlap,
                        false, false, std::move(items));
    return EditorProjectManifest(EditorProjectSchemaVersion::current(), ProjectID::validating("bench"), "Bench", Date{0}, std::nullopt,
                                 EditorProjectCanvas(PixelSize(1920, 1080), 30, RGBAColor::black), std::move(assets),
                                 EditorTimeline(1, {std::move(track)}, std::move(transitions), {}), {});
}

// Many caption items over one long caption asset: `cues` cues of one frame each (at 30 frames a
// second) back to back, and `items` items back to back on one caption track, each playing the
// next `frames` frames of the asset (from its start again once they would pass its end).
inline editor::EditorProjectManifest captionProject(int items, int cues, int frames = 2) {
    using namespace zentavo::editor;
    constexpr std::int64_t frame = TimelineTime::ticksPerSecond / 30;
    std::vector<CaptionCue> captionCues;
    captionCues.reserve(static_cast<std::size_t>(cues));
    for (int i = 0; i < cues; ++i) {
        captionCues.push_back({TimelineRange(TimelineTime(i * frame), TimelineTime(frame)), "Caption number " + std::to_string(i), std::nullopt});
    }
    const AssetID assetID = AssetID::validating("captions");
    std::vector<EditorAsset> assets;
    assets.emplace_back(assetID, "Captions", asset_origin::Inline{}, asset_availability::Available{},
                        asset_descriptor::Caption{{std::string("en"), std::move(captionCues)}}, std::nullopt);
    std::vector<TimelineItem> captionItems;
    captionItems.reserve(static_cast<std::size_t>(items));
    const std::int64_t stretches = std::max(1, cues / frames);
    for (int i = 0; i < items; ++i) {
        captionItems.emplace_back(TimelineItemID::validating("caption-" + std::to_string(i)),
                                  TimelineRange(TimelineTime(i * frames * frame), TimelineTime(frames * frame)),
                                  TimelineRange(TimelineTime((i % stretches) * frames * frame), TimelineTime(frames * frame)),
                                  item_content::Caption{{assetID, std::nullopt}}, std::nullopt);
    }
    TimelineTrack track(TrackID::validating("captions"), "Captions", TimelineTrackKind::caption, TrackCollisionPolicy::disallowOverlap,
                        false, false, std::move(captionItems));
    return EditorProjectManifest(EditorProjectSchemaVersion::current(), ProjectID::validating("bench"), "Bench", Date{0}, std::nullopt,
                                 EditorProjectCanvas(PixelSize(1920, 1080), 30, RGBAColor::black), std::move(assets),
                                 EditorTimeline(1, {std::move(track)}, {}, {}), {});
}

}  // namespace zentavo::bench
