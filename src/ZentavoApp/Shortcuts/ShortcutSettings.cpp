/*
 * Holds the assignment of digit keys to the four shortcut actions and moves it to and from stored
 * JSON. load() reads the bytes and hands them to decodeJson(), which either takes the keys as
 * stored, replaces an untouched older set with the current defaults, or migrates the three-key
 * form. Decoding problems are exceptions that load() turns into the defaults. Duplicate keys are
 * not a decoding problem: they load normally and validationError() reports them.
 */
#include "ZentavoApp/Shortcuts/ShortcutSettings.h"

#include "Platform/System/UserDefaults.h"

#include <nlohmann/json.hpp>

#include <set>
#include <stdexcept>

namespace zentavo::app {

char digit(ShortcutKey key) {
    // Indexed by the enum's position, where zero comes last: two is 1 and gives '2', zero is 9 and
    // gives '0'. at() throws for a value outside the ten.
    static constexpr std::array<char, 10> digits{'1', '2', '3', '4', '5', '6', '7', '8', '9', '0'};
    return digits.at(static_cast<std::size_t>(key));
}

std::string title(ShortcutKey key) { return std::string("Ctrl+Shift+") + digit(key); }

ShortcutKey ShortcutSettings::key(ShortcutAction action) const {
    switch (action) {
    case ShortcutAction::startStop:
        return startStop;
    case ShortcutAction::pauseResume:
        return pauseResume;
    case ShortcutAction::toggleMicrophone:
        return toggleMicrophone;
    case ShortcutAction::toggleCaptureLock:
        return toggleCaptureLock;
    }
    return startStop;
}

namespace {

// The keys migrated actions move to, in the order they are tried.
ShortcutKey firstSafeAvailableKey(ShortcutKey preferred, const std::set<ShortcutKey>& taken) {
    using enum ShortcutKey;
    for (const ShortcutKey candidate : {preferred, two, seven, eight, nine, zero, one}) {
        if (!taken.contains(candidate)) return candidate;
    }
    // Not reached from migrated(): at most three keys are taken there, and the list holds six
    // different ones.
    return preferred;
}

// The earlier form had three shortcuts on 2, 3 and 4; keys the user changed stay, the old
// defaults move to the new ones unless those are taken.
ShortcutSettings migrated(ShortcutKey startStop, ShortcutKey pauseResume, ShortcutKey toggleMicrophone) {
    using enum ShortcutKey;
    // Keys the user changed are reserved first, so a moved default gives way even to a later
    // action. With 2, 3 and 7 stored, 7 is reserved; start stays on 2, pause finds 7 and 2 taken
    // and gets 8, the microphone keeps 7 and the capture lock gets 9.
    std::set<ShortcutKey> taken;
    if (startStop != two) taken.insert(startStop);
    if (pauseResume != three) taken.insert(pauseResume);
    if (toggleMicrophone != four) taken.insert(toggleMicrophone);
    ShortcutSettings result;
    result.startStop = startStop;
    result.pauseResume = pauseResume;
    result.toggleMicrophone = toggleMicrophone;
    if (startStop == two) {
        result.startStop = firstSafeAvailableKey(two, taken);
        taken.insert(result.startStop);
    }
    if (pauseResume == three) {
        result.pauseResume = firstSafeAvailableKey(seven, taken);
        taken.insert(result.pauseResume);
    }
    if (toggleMicrophone == four) {
        result.toggleMicrophone = firstSafeAvailableKey(eight, taken);
        taken.insert(result.toggleMicrophone);
    }
    result.toggleCaptureLock = firstSafeAvailableKey(nine, taken);
    return result;
}

std::optional<ShortcutKey> member(const nlohmann::json& object, const char* name) {
    const auto found = object.find(name);
    // A missing member is normal and left to the caller; a wrong type or unknown key name throws
    // and so rejects the whole stored form.
    if (found == object.end()) return std::nullopt;
    if (!found->is_string()) throw std::invalid_argument(std::string("\"") + name + "\" is not a string");
    const auto key = fromStoredValue<ShortcutKey>(found->get<std::string>());
    if (!key) throw std::invalid_argument(std::string("\"") + name + "\" names no key");
    return *key;
}

}  // namespace

ShortcutSettings ShortcutSettings::decodeJson(std::string_view text) {
    using enum ShortcutKey;
    // With exceptions off, malformed text gives a discarded value, which the object check below
    // turns into the documented exception.
    const nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
    if (!object.is_object()) throw std::invalid_argument("the stored shortcuts are not a JSON object");
    // Missing members get the earlier defaults, not those of the struct, so that migrated()
    // recognises them as unchanged.
    const ShortcutKey startStop = member(object, "startStop").value_or(two);
    const ShortcutKey pauseResume = member(object, "pauseResume").value_or(three);
    const ShortcutKey toggleMicrophone = member(object, "toggleMicrophone").value_or(four);
    const auto toggleCaptureLock = member(object, "toggleCaptureLock");
    // The absence of this member is what marks the three-shortcut form.
    if (!toggleCaptureLock) return migrated(startStop, pauseResume, toggleMicrophone);
    // Only the exact set 2, 3, 4, 6 becomes the current 2, 7, 8, 9. One differing key keeps all
    // four as stored.
    if (startStop == two && pauseResume == three && toggleMicrophone == four && *toggleCaptureLock == six) {
        return ShortcutSettings{};
    }
    return ShortcutSettings{startStop, pauseResume, toggleMicrophone, *toggleCaptureLock};
}

std::string ShortcutSettings::encodedJson() const {
    nlohmann::ordered_json object;
    object["startStop"] = std::string(storedValue(startStop));
    object["pauseResume"] = std::string(storedValue(pauseResume));
    object["toggleMicrophone"] = std::string(storedValue(toggleMicrophone));
    object["toggleCaptureLock"] = std::string(storedValue(toggleCaptureLock));
    return object.dump();
}

ShortcutSettings ShortcutSettings::load(const platform::UserDefaults& defaults) {
    const auto data = defaults.data(std::string(defaultsKey));
    if (!data) return ShortcutSettings{};
    try {
        return decodeJson(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    } catch (const std::exception&) {
        return ShortcutSettings{};
    }
}

void ShortcutSettings::save(platform::UserDefaults& defaults) const {
    const std::string text = encodedJson();
    defaults.setData(std::string(defaultsKey),
                     std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::optional<std::string> ShortcutSettings::validationError() const {
    std::set<ShortcutKey> seen;
    for (const ShortcutAction action : allShortcutActions) {
        const ShortcutKey k = key(action);
        // insert() reports false for a key already seen, so the second action using it triggers
        // the text.
        if (!seen.insert(k).second) {
            return title(k) + " is assigned to more than one action. Choose a different key for each shortcut.";
        }
    }
    return std::nullopt;
}

}  // namespace zentavo::app
