/*
 * Defines one entry of the capture timeline: when something happened, what kind it was, and the
 * display, application or window values it may carry. The enum table pairs the kinds with their
 * text names, and encode and decode are implemented in MediaPreparation.cpp.
 */
#pragma once

#include <optional>
#include <string>

#include "Foundation/EnumTable.h"
#include "Foundation/Json/Coding.h"
#include "ZentavoMeeting/Contracts/MediaTimestamp.h"
#include "ZentavoMeeting/Contracts/MeetingStableID.h"

namespace zentavo::meeting {

enum class CaptureTimelineEventKind {
    displayChanged,
    applicationChanged,
    windowChanged,
    sourceLocked,
    sourceUnlocked,
    manualImportantMoment,
};
// A new kind needs a row here as well as an enumerator.
constexpr auto enumTable(CaptureTimelineEventKind) {
    using K = CaptureTimelineEventKind;
    return makeEnumTable<K>("CaptureTimelineEventKind", {
        {K::displayChanged, "displayChanged"},
        {K::applicationChanged, "applicationChanged"},
        {K::windowChanged, "windowChanged"},
        {K::sourceLocked, "sourceLocked"},
        {K::sourceUnlocked, "sourceUnlocked"},
        {K::manualImportantMoment, "manualImportantMoment"},
    });
}

// One moment of the capture timeline. Any kind may carry any optional value; the planner reads
// each value only from the kind it belongs to.
struct CaptureTimelineEvent {
    CaptureEventID id;
    MediaTimestamp timestamp;
    CaptureTimelineEventKind kind = CaptureTimelineEventKind::manualImportantMoment;
    // These four fields have the same type and decode fills them by position, so swapping two
    // would still compile but put values in the wrong fields.
    std::optional<std::string> stableDisplayID;
    std::optional<std::string> applicationBundleID;
    std::optional<std::string> applicationName;
    std::optional<std::string> windowTitle;

    friend bool operator==(const CaptureTimelineEvent&, const CaptureTimelineEvent&) = default;

    void encode(json::Encoder& encoder) const;
    static CaptureTimelineEvent decode(const json::Decoder& decoder);
};

}  // namespace zentavo::meeting
