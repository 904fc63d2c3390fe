#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Error.h"
#include "ZentavoCore/Settings/RecordingSettings.h"

namespace zentavo::platform {
class UserDefaults;
}

namespace zentavo::core {

// Stored settings that could not be read are about to be replaced, and keeping a copy of them
// failed; the stored document is left in place.
class RecordingSettingsStoreError final : public Error {
public:
    RecordingSettingsStoreError(std::filesystem::path copyPath, std::string reason);
    [[nodiscard]] const std::filesystem::path& copyPath() const { return copyPath_; }
    [[nodiscard]] std::string message() const override;

private:
    std::filesystem::path copyPath_;
    std::string reason_;
};

// Loads and saves the recording settings as one JSON document (UTF-8 bytes) under one defaults
// key. Not shared between threads: the application model uses it from the main thread.
//
// Reading is tolerant (anything unreadable gives the defaults), but an unreadable document is
// never dropped silently: load() logs why it could not be read, and the first save that would
// replace it first keeps a copy beside the defaults file ("<key>.unreadable.json", numbered
// when that name is taken), because a lost protected-application list would let protected
// windows be recorded.
class RecordingSettingsStore {
public:
    static constexpr std::string_view standardKey = "Zentavo.RecordingSettings.v1";

    explicit RecordingSettingsStore(platform::UserDefaults& defaults, std::string key = std::string(standardKey));

    // The validated stored settings, or fresh ones with the default output folder when nothing
    // readable is stored. Never throws and writes nothing to the defaults.
    [[nodiscard]] RecordingSettings load();

    // Stores the validated settings. Throws json::EncodingError (a non-finite gain or delay)
    // or RecordingSettingsStoreError, and then leaves the stored document unchanged.
    void save(const RecordingSettings& settings);

    // Where the copies of unreadable documents go.
    [[nodiscard]] std::filesystem::path unreadableCopyFolder() const;

private:
    // The stored bytes as they are, whatever their form; absent when nothing is stored.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> storedBytes() const;
    void keepCopyIfUnreadable(const std::vector<std::uint8_t>& bytes);

    platform::UserDefaults& defaults_;
    std::string key_;
    // The last document this store read or wrote successfully; replacing it needs no copy.
    std::optional<std::vector<std::uint8_t>> lastReadable_;
};

}  // namespace zentavo::core
