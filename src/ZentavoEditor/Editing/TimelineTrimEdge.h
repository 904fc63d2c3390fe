#pragma once

#include "Foundation/EnumTable.h"

namespace zentavo::editor {

// The edge of an item that a trim moves. JSON: "start" or "end".
enum class TimelineTrimEdge { start, end };

constexpr auto enumTable(TimelineTrimEdge) {
    return makeEnumTable<TimelineTrimEdge>("TimelineTrimEdge", {
        {TimelineTrimEdge::start, "start"},
        {TimelineTrimEdge::end, "end"},
    });
}

}  // namespace zentavo::editor
