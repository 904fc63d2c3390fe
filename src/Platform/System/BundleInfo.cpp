/*
 * Holds the application's information as one JSON object that starts with compiled-in values and
 * is then overlaid from an optional file. load builds such an object for a path, main keeps the
 * one for the running executable, and the accessors answer with copies.
 */
#include "Platform/System/BundleInfo.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <system_error>

namespace zentavo::platform {

BundleInfo::BundleInfo()
    : values_(std::make_unique<nlohmann::json>(nlohmann::json {
          {"CFBundleIdentifier", "com.zentavo.recorder"},
          {"CFBundleName", "Zentavo"},
          {"CFBundleShortVersionString", ZENTAVO_VERSION},
          {"CFBundleVersion", ZENTAVO_VERSION},
      })) {}

BundleInfo::BundleInfo(const BundleInfo& other) : values_(std::make_unique<nlohmann::json>(*other.values_)) {}
BundleInfo& BundleInfo::operator=(const BundleInfo& other) {
    if (this != &other) {
        values_ = std::make_unique<nlohmann::json>(*other.values_);
    }
    return *this;
}
// Defined here, where the JSON type is complete, because the header only forward-declares it. A
// moved-from object holds no values and may only be assigned to or destroyed.
BundleInfo::BundleInfo(BundleInfo&&) noexcept = default;
BundleInfo& BundleInfo::operator=(BundleInfo&&) noexcept = default;
BundleInfo::~BundleInfo() = default;

BundleInfo BundleInfo::load(const std::filesystem::path& infoFile) {
    BundleInfo info;
    std::ifstream stream(infoFile);
    if (!stream) {
        return info;
    }
    // With exceptions turned off, broken text yields a discarded value, which is not an object, so
    // the compiled-in values stay.
    const auto overrides = nlohmann::json::parse(stream, nullptr, false);
    if (overrides.is_object()) {
        // Keys are replaced whole, without merging nested objects, whatever the new type: a
        // CFBundleName of 5 makes string() answer absent, not "Zentavo".
        for (const auto& [key, value] : overrides.items()) {
            (*info.values_)[key] = value;
        }
    }
    return info;
}

const BundleInfo& BundleInfo::main() {
    static const BundleInfo info = load(executableFolder() / "Info.json");
    return info;
}

std::optional<nlohmann::json> BundleInfo::object(const std::string& key) const {
    const auto found = values_->find(key);
    if (found == values_->end()) {
        return std::nullopt;
    }
    return *found;
}

std::optional<std::string> BundleInfo::string(const std::string& key) const {
    const auto found = values_->find(key);
    if (found == values_->end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

std::optional<std::string> BundleInfo::bundleIdentifier() const {
    auto identifier = string("CFBundleIdentifier");
    if (identifier && identifier->empty()) {
        return std::nullopt;
    }
    return identifier;
}

std::filesystem::path executableFolder() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        // Without a readable link the working directory stands in, and if that fails too the path
        // is empty.
        return std::filesystem::current_path(error);
    }
    return executable.parent_path();
}

}  // namespace zentavo::platform
