/*
 * Builds timeline values from plain strings and tick counts, so a test can state a whole track in
 * a line or two. The identifier and span helpers feed the item helpers, whose results go into a
 * track, while a transition refers to its two items by the same strings. Everything passes through
 * the model's own constructors, so a value the model rejects throws out of the helper, and tests
 * assert on that error.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ZentavoEditor/Timeline/EditorTimeline.h"

namespace zentavo::editor::testing {

inline TimelineItemID itemID(const std::string& text) { return TimelineItemID::validating(text); }
inline TrackID trackID(const std::string& text) { return TrackID::validating(text); }
inline AssetID assetID(const std::string& text) { return AssetID::validating(text); }
inline TimelineRange span(std::int64_t start, std::int64_t duration) { return TimelineRange(TimelineTime(start), TimelineTime(duration)); }

// The content includes the asset's audio. With a null source the item carries no source range at
// all.
inline TimelineItem mediaItem(const std::string& id, std::int64_t start, std::int64_t duration, const std::string& asset = "video",
                              std::optional<TimelineRange> source = std::nullopt, VisualLayerProperties layer = {}) {
    return TimelineItem(itemID(id), span(start, duration), source, item_content::Media{{assetID(asset), true, std::move(layer)}},
                        std::nullopt);
}

inline TimelineItem audioItem(const std::string& id, std::int64_t start, std::int64_t duration, const std::string& asset = "sound",
                              double gain = 1, std::optional<KeyframeTrack<double>> volume = std::nullopt) {
    return TimelineItem(itemID(id), span(start, duration), std::nullopt, item_content::Audio{{assetID(asset), gain, std::move(volume)}},
                        std::nullopt);
}

inline TimelineItem captionItem(const std::string& id, std::int64_t start, std::int64_t duration, const std::string& asset = "captions",
                                std::optional<TimelineRange> source = std::nullopt) {
    return TimelineItem(itemID(id), span(start, duration), source, item_content::Caption{{assetID(asset), std::nullopt}}, std::nullopt);
}

// The identifier also serves as the track's name, and both flags are off, so a muted track has to
// be built directly.
inline TimelineTrack track(const std::string& id, TimelineTrackKind kind, std::vector<TimelineItem> items,
                           TrackCollisionPolicy policy = TrackCollisionPolicy::disallowOverlap) {
    return TimelineTrack(trackID(id), id, kind, policy, false, false, std::move(items));
}

// The two items are only named here. Whether they exist and touch is checked once an
// EditorTimeline is built around the transition.
inline TimelineTransition transition(const std::string& id, const std::string& from, const std::string& to, std::int64_t duration,
                                     TimelineTransitionKind kind = transition_kind::CrossDissolve{}) {
    return TimelineTransition(TransitionID::validating(id), itemID(from), itemID(to), TimelineTime(duration),
                              TransitionAlignment::centeredOnCut, std::move(kind));
}

}  // namespace zentavo::editor::testing
