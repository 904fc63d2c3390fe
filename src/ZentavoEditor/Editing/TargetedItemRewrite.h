#pragma once

#include "ZentavoEditor/Timeline/TimelineItem.h"
#include "ZentavoEditor/Timeline/TimelineTrack.h"

#include <functional>
#include <vector>

namespace zentavo::editor {

// How edits that act on chosen items (link, unlink, move, trim) change the tracks:
// - Every item that is not targeted stays exactly as it was, in its place.
// - A targeted item is handed to `rewrite`, which appends what stands in its place to `items`
//   (the item changed, unchanged, or nothing when the item leaves the track, e.g. to be put on
//   another one) and returns whether it changed anything.
// - A targeted item on a locked track refuses the whole edit (TimelineEditingError::
//   TrackLocked), even when the rewrite would leave it as it is: locked means untouchable.
//   Nothing is changed then, because the tracks are only replaced at the end by the caller.
// - A track is rebuilt only when a rewrite on it reported a change.
// Returns whether any track changed.
using TargetedItemRewrite = std::function<bool(const TimelineItem& item, std::vector<TimelineItem>& items)>;

bool rewriteTargetedItems(std::vector<TimelineTrack>& tracks, const std::function<bool(const TimelineItemID&)>& isTargeted,
                          const TargetedItemRewrite& rewrite);

}  // namespace zentavo::editor
