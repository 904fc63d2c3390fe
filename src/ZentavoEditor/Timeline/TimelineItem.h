#pragma once

#include "Foundation/Json/Coding.h"
#include "ZentavoEditor/Document/EditorIdentifier.h"
#include "ZentavoEditor/Document/TimelineTime.h"
#include "ZentavoEditor/Timeline/TimelineItemContent.h"

#include <optional>

namespace zentavo::editor {

// One clip on a track. Built only valid: the source range (when present) is as long as the
// item, a visual layer is valid and its keyframes lie within the item, audio has a valid
// gain and volume animation.
class TimelineItem {
public:
    // Throws TimelineModelError: sourceAndTimelineDurationMismatch, invalidLayer or invalidAudio.
    TimelineItem(TimelineItemID id, TimelineRange range, std::optional<TimelineRange> sourceRange, TimelineItemContent content,
                 std::optional<LinkGroupID> linkGroupID);

    // A field change for replacing(): nullopt keeps the field, an empty inner value clears it.
    template <typename T>
    using Change = std::optional<std::optional<T>>;

    // A copy with the given fields replaced, checked again; the content stays.
    [[nodiscard]] TimelineItem replacing(std::optional<TimelineItemID> id, std::optional<TimelineRange> range,
                                         Change<TimelineRange> sourceRange, Change<LinkGroupID> linkGroupID) const;

    [[nodiscard]] const TimelineItemID& id() const { return id_; }
    [[nodiscard]] const TimelineRange& range() const { return range_; }
    [[nodiscard]] const std::optional<TimelineRange>& sourceRange() const { return sourceRange_; }
    [[nodiscard]] const TimelineItemContent& content() const { return content_; }
    [[nodiscard]] const std::optional<LinkGroupID>& linkGroupID() const { return linkGroupID_; }

    friend bool operator==(const TimelineItem&, const TimelineItem&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static TimelineItem decode(const json::Decoder& decoder);

private:
    void check() const;

    TimelineItemID id_;
    TimelineRange range_;
    std::optional<TimelineRange> sourceRange_;
    TimelineItemContent content_;
    std::optional<LinkGroupID> linkGroupID_;
};

}  // namespace zentavo::editor
