#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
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

// Stored settings that could not be read and were reset when they were loaded: what was reset,
// what could still be carried over, and where the copy of what could not be read is kept.
struct RecordingSettingsReset {
    enum class Scope {
        recordingSettings,  // the recording settings record alone
        storedSettings,     // the whole file of stored settings (shortcuts and the rest too)
    };
    Scope scope = Scope::recordingSettings;
    // The protected-application list as read from the damaged record, every entry as often as
    // it is written, entries that name no application (empty, holding a NUL, malformed)
    // included; absent when it could not be read. The reset protects every entry that names an
    // application, with a row made from it.
    std::optional<std::multiset<std::string>> recoveredProtectedApplicationIDs;
    // Absent when no copy could be kept.
    std::optional<std::filesystem::path> copyPath;

    // The sentences that tell the user, ending with where the copy is. They say the list was
    // recovered only when every entry of it protects again; otherwise that it could not be,
    // how many entries were lost, and which applications are still protected.
    [[nodiscard]] std::string notice() const;
    bool operator==(const RecordingSettingsReset&) const = default;
};

// The protected applications of a recording settings document that cannot be read as a whole
// (cut off, or any other field damaged in any way), when that one field still reads completely
// as a list of texts; absent otherwise. Each entry as often as it is written.
[[nodiscard]] std::optional<std::multiset<std::string>> salvageProtectedApplicationIDs(
    std::span<const std::uint8_t> document);

// Loads and saves the recording settings as one JSON document (UTF-8 bytes) under one defaults
// key. Not shared between threads: the application model uses it from the main thread.
//
// Reading is tolerant (anything unreadable gives the defaults), but an unreadable document is
// never dropped silently, because a lost protected-application list would let protected windows
// be recorded: load() logs why it could not be read, keeps a copy beside the defaults file
// ("<key>.unreadable.json", numbered when that name is taken), carries the protected
// applications over when they alone can still be read, and reports the reset for the user to
// see (lastLoadReset()). A save that would replace an unreadable document keeps the copy first.
class RecordingSettingsStore {
public:
    static constexpr std::string_view standardKey = "Zentavo.RecordingSettings.v1";

    explicit RecordingSettingsStore(platform::UserDefaults& defaults, std::string key = std::string(standardKey));

    // The validated stored settings, or fresh ones with the default output folder when nothing
    // readable is stored (with the protected applications that could be recovered). Never
    // throws and writes nothing to the defaults.
    [[nodiscard]] RecordingSettings load();
    // Set by load() when the stored settings could not be read and were reset.
    [[nodiscard]] const std::optional<RecordingSettingsReset>& lastLoadReset() const { return lastLoadReset_; }

    // Stores the validated settings. Throws json::EncodingError (a non-finite gain or delay)
    // or RecordingSettingsStoreError, and then leaves the stored document unchanged.
    void save(const RecordingSettings& settings);

    // Where the copies of unreadable documents go.
    [[nodiscard]] std::filesystem::path unreadableCopyFolder() const;

private:
    // The stored bytes as they are, whatever their form; absent when nothing is stored.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> storedBytes() const;
    // The copy's path; nothing when the bytes read after all.
    std::optional<std::filesystem::path> keepCopyIfUnreadable(const std::vector<std::uint8_t>& bytes);
    [[nodiscard]] RecordingSettings resetSettings(const std::optional<std::multiset<std::string>>& recovered) const;

    platform::UserDefaults& defaults_;
    std::string key_;
    // The last document this store read or wrote successfully; replacing it needs no copy.
    std::optional<std::vector<std::uint8_t>> lastReadable_;
    // An unreadable document load() kept a copy of; replacing it needs no second look at the
    // disk (the application saves on the GUI thread).
    std::optional<std::vector<std::uint8_t>> keptUnreadable_;
    std::optional<RecordingSettingsReset> lastLoadReset_;
};

}  // namespace zentavo::core
