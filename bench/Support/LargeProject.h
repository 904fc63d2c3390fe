#pragma once

// A large Studio project as real ones are made: `count` video clips (one asset and one media item
// each) back to back on the primary track, with a cross dissolve at every cut.

#include "ZentavoEditor/Project/EditorProjectManifest.h"

#include <string>
#include <vector>

namespace zentavo::bench {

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

}  // namespace zentavo::bench
