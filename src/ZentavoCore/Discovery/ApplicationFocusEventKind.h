#pragma once

#include "Foundation/EnumTable.h"

#include <optional>
#include <string_view>

namespace zentavo::core {

// What happened to an application. Stored (and coded as JSON) as its case name.
enum class ApplicationFocusEventKind { activated, launched, terminated };

constexpr auto enumTable(ApplicationFocusEventKind) {
    return makeEnumTable<ApplicationFocusEventKind>("ApplicationFocusEventKind", {
        {ApplicationFocusEventKind::activated, "activated"},
        {ApplicationFocusEventKind::launched, "launched"},
        {ApplicationFocusEventKind::terminated, "terminated"},
    });
}

// The kind whose raw value is `rawValue` exactly; nothing for any other text.
[[nodiscard]] constexpr std::optional<ApplicationFocusEventKind> applicationFocusEventKind(std::string_view rawValue) {
    return fromStoredValue<ApplicationFocusEventKind>(rawValue);
}

}  // namespace zentavo::core
