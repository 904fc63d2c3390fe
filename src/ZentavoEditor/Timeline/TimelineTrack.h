#pragma once

#include "Foundation/Json/Coding.h"
#include "ZentavoEditor/Document/EditorIdentifier.h"
#include "ZentavoEditor/Timeline/TimelineItem.h"
#include "ZentavoEditor/Timeline/TimelineKinds.h"

#include <string>
#include <vector>

namespace zentavo::editor {

// A track's items are always in canonical order: by start, equal starts by item identifier.
class TimelineTrack {
public:
    // Sorts the items, then validate().
    TimelineTrack(TrackID id, std::string name, TimelineTrackKind kind, TrackCollisionPolicy collisionPolicy, bool isMuted,
                  bool isLocked, std::vector<TimelineItem> items);

    [[nodiscard]] TimelineTrack replacingItems(std::vector<TimelineItem> items) const;

    // Throws TimelineModelError: duplicateItemID or incompatibleItem (over all items first),
    // then overlap of neighbours on a track that forbids it.
    void validate() const;

    [[nodiscard]] const TrackID& id() const { return id_; }
    [[nodiscard]] const std::string& name() const { return name_; }
    [[nodiscard]] TimelineTrackKind kind() const { return kind_; }
    [[nodiscard]] TrackCollisionPolicy collisionPolicy() const { return collisionPolicy_; }
    [[nodiscard]] bool isMuted() const { return isMuted_; }
    [[nodiscard]] bool isLocked() const { return isLocked_; }
    [[nodiscard]] const std::vector<TimelineItem>& items() const { return items_; }
    // The latest item end; 0 without items.
    [[nodiscard]] TimelineTime end() const;

    friend bool operator==(const TimelineTrack&, const TimelineTrack&) = default;
    // Absent "collisionPolicy" reads as disallowOverlap, absent flags as false, absent items as none.
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static TimelineTrack decode(const json::Decoder& decoder);

private:
    TrackID id_;
    std::string name_;
    TimelineTrackKind kind_;
    TrackCollisionPolicy collisionPolicy_;
    bool isMuted_;
    bool isLocked_;
    std::vector<TimelineItem> items_;
};

}  // namespace zentavo::editor
