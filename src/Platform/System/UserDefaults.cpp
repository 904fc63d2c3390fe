#include "Platform/System/UserDefaults.h"

#include "Foundation/Files/AtomicFile.h"
#include "Foundation/Files/FileError.h"
#include "Foundation/Files/RegularFile.h"
#include "Foundation/Files/UnreadableCopy.h"
#include "Foundation/Files/XdgFolders.h"
#include "Foundation/Formatting/Base64.h"
#include "Foundation/Json/Json.h"
#include "Platform/System/Logger.h"

#include <system_error>

namespace zentavo::platform {
namespace {

constexpr std::string_view dataKey = "$data";

// One member a line, each value on its member's line: readable, and the file never grows with
// the depth of what it holds the way fully indented output does.
std::string serializedDefaults(const nlohmann::json& values) {
    constexpr auto replace = nlohmann::json::error_handler_t::replace;
    if (values.empty()) return "{}\n";
    std::string text = "{";
    const char* separator = "\n  ";
    for (const auto& item : values.items()) {
        text += separator;
        text += nlohmann::json(item.key()).dump(-1, ' ', false, replace);
        text += ": ";
        text += item.value().dump(-1, ' ', false, replace);
        separator = ",\n  ";
    }
    text += "\n}\n";
    return text;
}

// Far beyond any real set of defaults; a larger file is kept aside as unreadable.
constexpr std::size_t kMaximumDefaultsBytes = 16 * 1024 * 1024;

const Logger& defaultsLogger() {
    static const Logger logger("com.zentavo.recorder", "UserDefaults");
    return logger;
}

}  // namespace

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {
    std::vector<std::uint8_t> contents;
    try {
        contents = readRegularFile(file_, kMaximumDefaultsBytes);
    } catch (const FileError& error) {
        if (error.code() != std::errc::no_such_file_or_directory) {
            defaultsLogger().error(error.message());
            unreadableFileKept_ = std::filesystem::exists(file_);
        }
        return;
    }
    // The project's reader refuses documents nested beyond its limit, so nothing read here can
    // exhaust the stack when it is written back.
    std::optional<json::Value> parsed;
    try {
        parsed = json::parse(std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()));
    } catch (const json::DecodingError&) {
    }
    if (parsed && parsed->is_object()) {
        values_ = nlohmann::json(*parsed);
    } else {
        defaultsLogger().error("The defaults at " + file_.string() + " are not a JSON object; starting empty.");
        unreadableFileKept_ = true;
    }
}

UserDefaults& UserDefaults::standard() {
    static UserDefaults defaults(defaultFile("com.zentavo.recorder"));
    return defaults;
}

std::filesystem::path UserDefaults::defaultFile(std::string_view name) {
    const auto config = xdg::configHome().value_or(xdg::temporaryFolder());
    return config / "Zentavo" / (std::string(name) + ".json");
}

std::optional<nlohmann::json> UserDefaults::value(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto found = values_.find(key);
    if (found == values_.end()) {
        return std::nullopt;
    }
    return *found;
}

void UserDefaults::setValue(const std::string& key, nlohmann::json value) {
    std::lock_guard lock(mutex_);
    values_[key] = std::move(value);
    persistLocked();
}

std::optional<std::vector<std::uint8_t>> UserDefaults::data(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto found = values_.find(key);
    if (found == values_.end() || !found->is_object() || found->size() != 1) {
        return std::nullopt;
    }
    const auto encoded = found->find(dataKey);
    if (encoded == found->end() || !encoded->is_string()) {
        return std::nullopt;
    }
    return base64Decode(encoded->get_ref<const std::string&>());
}

void UserDefaults::setData(const std::string& key, std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    values_[key] = nlohmann::json {{std::string(dataKey), base64Encode(bytes)}};
    persistLocked();
}

bool UserDefaults::boolValue(const std::string& key) const {
    const auto stored = value(key);
    if (!stored) {
        return false;
    }
    if (stored->is_boolean()) {
        return stored->get<bool>();
    }
    if (stored->is_number()) {
        return stored->get<double>() != 0;
    }
    return false;
}

std::optional<std::string> UserDefaults::stringValue(const std::string& key) const {
    const auto stored = value(key);
    if (!stored || !stored->is_string()) {
        return std::nullopt;
    }
    return stored->get<std::string>();
}

void UserDefaults::removeValue(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (values_.erase(key) > 0) {
        persistLocked();
    }
}

std::vector<std::string> UserDefaults::keys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> result;
    for (const auto& item : values_.items()) {
        result.push_back(item.key());
    }
    return result;
}

bool UserDefaults::lastWriteSucceeded() const {
    std::lock_guard lock(mutex_);
    return lastWriteSucceeded_;
}

void UserDefaults::persistLocked() {
    try {
        std::filesystem::create_directories(file_.parent_path());
        if (unreadableFileKept_) {
            // Keep what could not be read for the user to recover, beside any copy kept
            // earlier; the store starts afresh.
            try {
                const auto copy = moveAsideAsUnreadable(file_);
                defaultsLogger().notice("Kept the unreadable defaults at " + copy.string() + ".");
            } catch (const FileError& error) {
                // Gone since it was read: there is nothing left to keep.
                if (error.code() != std::errc::no_such_file_or_directory) throw;
            }
            unreadableFileKept_ = false;
        }
        writeFileAtomically(file_, serializedDefaults(values_), 0600);
        lastWriteSucceeded_ = true;
    } catch (const FileError& error) {
        lastWriteSucceeded_ = false;
        defaultsLogger().error("Could not save the defaults: " + error.message());
    } catch (const std::filesystem::filesystem_error& error) {
        lastWriteSucceeded_ = false;
        defaultsLogger().error(std::string("Could not save the defaults: ") + error.what());
    }
}

}  // namespace zentavo::platform
