#pragma once

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace zentavo::platform {

// The application's information property list. The values are compiled in
// (CFBundleIdentifier "com.zentavo.recorder", CFBundleName, CFBundleShortVersionString,
// CFBundleVersion); an Info.json object beside the executable adds or replaces keys, so a
// packager can set the update feed or a build number without rebuilding.
class BundleInfo {
public:
    // The running executable's information, read once.
    [[nodiscard]] static const BundleInfo& main();

    // The compiled-in values merged with the given Info.json (missing or unreadable: ignored).
    [[nodiscard]] static BundleInfo load(const std::filesystem::path& infoFile);

    BundleInfo(const BundleInfo&);
    BundleInfo& operator=(const BundleInfo&);
    BundleInfo(BundleInfo&&) noexcept;
    BundleInfo& operator=(BundleInfo&&) noexcept;
    ~BundleInfo();

    // The value of a key, absent when the key is missing.
    [[nodiscard]] std::optional<nlohmann::json> object(const std::string& key) const;
    // The value of a key when it is a string.
    [[nodiscard]] std::optional<std::string> string(const std::string& key) const;
    // CFBundleIdentifier, absent when it is missing or empty.
    [[nodiscard]] std::optional<std::string> bundleIdentifier() const;

private:
    BundleInfo();
    std::unique_ptr<nlohmann::json> values_;
};

// The folder holding the running executable.
[[nodiscard]] std::filesystem::path executableFolder();

}  // namespace zentavo::platform
