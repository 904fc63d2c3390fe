#pragma once

// One table per enumeration without payload drives its stored values, titles, the list of
// cases and its JSON coding (Foundation/Json reads and writes the stored value).
//
//   enum class FrameRate { fps30, fps60 };
//   constexpr auto enumTable(FrameRate) {          // found by argument-dependent lookup
//       return zentavo::makeEnumTable<FrameRate>("FrameRate", {
//           {FrameRate::fps30, 30, "30 fps"},          // integer stored value, title
//           {FrameRate::fps60, 60, "60 fps"},
//       });
//   }
//   enum class CaptureMode { display, window };
//   constexpr auto enumTable(CaptureMode) {
//       return zentavo::makeEnumTable<CaptureMode>("CaptureMode", {
//           {CaptureMode::display, "display", "Display"},   // text stored value, title
//           {CaptureMode::window, "window", "Window"},
//       });
//   }
//
//   zentavo::storedValue(FrameRate::fps60) == 60, zentavo::enumTitle(CaptureMode::window) == "Window",
//   zentavo::fromStoredValue<CaptureMode>("display"), zentavo::allCases<FrameRate>().
// A namespace that prefers unqualified calls adds `using zentavo::storedValue;` etc.
// An enumeration nested in a class declares its table as a hidden friend:
//   friend constexpr auto enumTable(Kind) { return zentavo::makeEnumTable<Kind>(...); }
// The table lists the cases in declaration order: allCases() returns them in table order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

namespace zentavo {

template <class E>
struct EnumCase {
    E value;
    std::string_view storedText;
    std::int64_t storedInteger = 0;
    bool storesInteger = false;
    std::string_view title;

    constexpr EnumCase(E caseValue, std::string_view stored, std::string_view caseTitle = {})
        : value(caseValue), storedText(stored), title(caseTitle) {}
    constexpr EnumCase(E caseValue, std::int64_t stored, std::string_view caseTitle = {})
        : value(caseValue), storedInteger(stored), storesInteger(true), title(caseTitle) {}
};

template <class E, std::size_t N>
struct EnumTable {
    std::string_view typeName;
    std::array<EnumCase<E>, N> cases;
};

template <class E, std::size_t N>
constexpr EnumTable<E, N> makeEnumTable(std::string_view typeName, const EnumCase<E> (&cases)[N]) {
    return {typeName, std::to_array(cases)};
}

template <class E>
concept TabledEnum = std::is_enum_v<E> && requires { enumTable(E{}); };

template <TabledEnum E>
inline constexpr auto enumTableOf = enumTable(E{});

// True when the enumeration stores integers (a frame rate storing 30 or 60).
template <TabledEnum E>
inline constexpr bool storesInteger = enumTableOf<E>.cases[0].storesInteger;

template <TabledEnum E>
constexpr std::string_view enumTypeName() {
    return enumTableOf<E>.typeName;
}

// Every case in declaration order.
template <TabledEnum E>
constexpr auto allCases() {
    constexpr auto& table = enumTableOf<E>;
    std::array<E, table.cases.size()> values{};
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = table.cases[i].value;
    return values;
}

// The stored value: a string_view for text tables, std::int64_t for integer tables.
// A value outside the table (a cast) gives the empty text or 0.
template <TabledEnum E>
constexpr auto storedValue(E value) {
    for (const auto& entry : enumTableOf<E>.cases) {
        if (entry.value == value) {
            if constexpr (storesInteger<E>) {
                return entry.storedInteger;
            } else {
                return entry.storedText;
            }
        }
    }
    if constexpr (storesInteger<E>) {
        return std::int64_t{0};
    } else {
        return std::string_view{};
    }
}

// False for a value outside the table (a cast from an unchecked integer).
template <TabledEnum E>
constexpr bool isKnownCase(E value) {
    for (const auto& entry : enumTableOf<E>.cases) {
        if (entry.value == value) return true;
    }
    return false;
}

template <TabledEnum E>
constexpr std::string_view enumTitle(E value) {
    for (const auto& entry : enumTableOf<E>.cases) {
        if (entry.value == value) return entry.title;
    }
    return {};
}

template <TabledEnum E>
constexpr std::optional<E> fromStoredValue(std::string_view stored) {
    static_assert(!storesInteger<E>, "this enumeration stores integers");
    for (const auto& entry : enumTableOf<E>.cases) {
        if (entry.storedText == stored) return entry.value;
    }
    return std::nullopt;
}

template <TabledEnum E>
constexpr std::optional<E> fromStoredValue(std::int64_t stored) {
    static_assert(storesInteger<E>, "this enumeration stores text");
    for (const auto& entry : enumTableOf<E>.cases) {
        if (entry.storedInteger == stored) return entry.value;
    }
    return std::nullopt;
}

}  // namespace zentavo
