/*
 * Rebuilds the item list of each track and swaps the track in place once a rewrite on it reports a
 * change. A lock met on a later track can therefore throw after earlier ones were replaced, so
 * pass a copy of the tracks.
 */
#include "ZentavoEditor/Editing/TargetedItemRewrite.h"

#include "ZentavoEditor/Editing/TimelineEditingError.h"

namespace zentavo::editor {

bool rewriteTargetedItems(std::vector<TimelineTrack>& tracks, const std::function<bool(const TimelineItemID&)>& isTargeted,
                          const TargetedItemRewrite& rewrite) {
    bool anyChanged = false;
    for (TimelineTrack& track : tracks) {
        bool changed = false;
        std::vector<TimelineItem> items;
        items.reserve(track.items().size());
        for (const TimelineItem& item : track.items()) {
            if (!isTargeted(item.id())) {
                items.push_back(item);
                continue;
            }
            if (track.isLocked()) throw TimelineEditingError(TimelineEditingError::TrackLocked{track.id()});
            // The call must stand left of the ||. With changed first, short-circuiting would skip
            // later rewrites and lose their items.
            changed = rewrite(item, items) || changed;
        }
        if (changed) {
            track = track.replacingItems(std::move(items));
            anyChanged = true;
        }
    }
    return anyChanged;
}

}  // namespace zentavo::editor
