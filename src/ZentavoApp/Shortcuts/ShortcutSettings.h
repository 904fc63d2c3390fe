#pragma once

#include "Foundation/EnumTable.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentavo::platform {
class UserDefaults;
}

namespace zentavo::app {

// The ten digit keys a global shortcut can use, each pressed with Ctrl+Shift.
enum class ShortcutKey { one, two, three, four, five, six, seven, eight, nine, zero };

constexpr auto enumTable(ShortcutKey) {
    using enum ShortcutKey;
    return makeEnumTable<ShortcutKey>("ShortcutKey", {
        {one, "one"}, {two, "two"}, {three, "three"}, {four, "four"}, {five, "five"},
        {six, "six"}, {seven, "seven"}, {eight, "eight"}, {nine, "nine"}, {zero, "zero"},
    });
}

[[nodiscard]] char digit(ShortcutKey key);
// "Ctrl+Shift+2": what the settings picker, the menu and the help texts show.
[[nodiscard]] std::string title(ShortcutKey key);

// The raw value is also the hot-key number.
enum class ShortcutAction : std::uint32_t { startStop = 1, pauseResume = 2, toggleMicrophone = 3, toggleCaptureLock = 4 };

inline constexpr std::array<ShortcutAction, 4> allShortcutActions{
    ShortcutAction::startStop, ShortcutAction::pauseResume, ShortcutAction::toggleMicrophone,
    ShortcutAction::toggleCaptureLock};

// The user's assignment of the four global shortcuts, stored as JSON under "Zentavo.Shortcuts".
struct ShortcutSettings {
    static constexpr std::string_view defaultsKey = "Zentavo.Shortcuts";

    ShortcutKey startStop = ShortcutKey::two;
    ShortcutKey pauseResume = ShortcutKey::seven;
    ShortcutKey toggleMicrophone = ShortcutKey::eight;
    ShortcutKey toggleCaptureLock = ShortcutKey::nine;

    [[nodiscard]] ShortcutKey key(ShortcutAction action) const;

    // The stored settings, or the defaults when nothing readable is stored.
    [[nodiscard]] static ShortcutSettings load(const platform::UserDefaults& defaults);
    // Nothing is stored when encoding fails, and nothing is reported.
    void save(platform::UserDefaults& defaults) const;

    [[nodiscard]] std::string encodedJson() const;
    // Reads the stored form, applying the defaults of the earlier three-shortcut form and its
    // migration. Throws std::invalid_argument for a form that cannot be read.
    [[nodiscard]] static ShortcutSettings decodeJson(std::string_view text);

    // The first key used twice (actions in order) with the duplicate text; absent when all differ.
    [[nodiscard]] std::optional<std::string> validationError() const;

    friend bool operator==(const ShortcutSettings&, const ShortcutSettings&) = default;
};

}  // namespace zentavo::app
