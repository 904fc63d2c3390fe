#pragma once

#include <cstddef>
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

// Settings that would not fit what the store reads back even without every row it may drop: the
// protected, selected and meeting applications alone take more. Nothing was stored; the settings
// stored before stay.
class RecordingSettingsTooLargeError final : public Error {
public:
    RecordingSettingsTooLargeError(std::size_t bytes, std::size_t maximumBytes);
    [[nodiscard]] std::size_t bytes() const { return bytes_; }
    [[nodiscard]] std::string message() const override;

private:
    std::size_t bytes_;
    std::size_t maximumBytes_;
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
    // The stored settings were cut off inside the list: only its entries before the cut were read.
    bool protectedListCutOff = false;

    // The sentences that tell the user, ending with where the copy is. They say the list was
    // recovered only when every entry of it protects again; otherwise that it could not be,
    // how many entries were lost, and which applications are still protected.
    [[nodiscard]] std::string notice() const;
    bool operator==(const RecordingSettingsReset&) const = default;
};

// The protected applications of a recording settings document that cannot be read as a whole
// (cut off, or any other field damaged in any way), when that one field still reads completely
// as a list of texts; absent otherwise. Each entry as often as it is written.
// `documentIsCutOff`: the document is the start of one cut where the stored settings were cut
// (the end of a file cut off or too large to read). A list that runs into that cut gives its
// entries before it (absent when there are none), and `listCutOff` is set.
[[nodiscard]] std::optional<std::multiset<std::string>> salvageProtectedApplicationIDs(
    std::span<const std::uint8_t> document, bool documentIsCutOff = false, bool* listCutOff = nullptr);

// Loads and saves the recording settings as one JSON document (UTF-8 bytes) under one defaults
// key. Not shared between threads: the application model uses it from the main thread.
//
// Reading is tolerant (anything unreadable gives the defaults), but an unreadable document is
// never dropped silently, because a lost protected-application list would let protected windows
// be recorded: load() logs why it could not be read, keeps a copy beside the defaults file
// ("<key>.unreadable.json", numbered when that name is taken), carries the protected
// applications over when they alone can still be read, and reports the reset for the user to
// see (lastLoadReset()). A save that would replace an unreadable document keeps the copy first.
//
// The store never writes what its reader refuses. The application list gains a row for every
// application ever discovered; a document beyond `maximumDocumentBytes` is stored without the
// rows it may drop (those of applications that are neither protected, selected nor the meeting
// application: first the ones not running, which discovery has not seen since, then running ones,
// which discovery lists again), the largest first, and never without a protected one.
class RecordingSettingsStore {
public:
    static constexpr std::string_view standardKey = "Zentavo.RecordingSettings.v1";
    // About 7,500 rows of ordinary names, each save of which encodes the whole list on the GUI
    // thread (under 100 ms at this bound); its encoded text stays well inside what the defaults file
    // reads back of one value and of the whole file, beside everything else it holds.
    static constexpr std::size_t standardMaximumDocumentBytes = 2 * 1024 * 1024;

    // `maximumDocumentBytes` is standardMaximumDocumentBytes but in tests of its bound; it never
    // exceeds what the defaults store reads back.
    explicit RecordingSettingsStore(platform::UserDefaults& defaults, std::string key = std::string(standardKey),
                                    std::size_t maximumDocumentBytes = standardMaximumDocumentBytes);

    // The validated stored settings, or fresh ones with the default output folder when nothing
    // readable is stored (with the protected applications that could be recovered). Never
    // throws and writes nothing to the defaults.
    [[nodiscard]] RecordingSettings load();
    // Set by load() when the stored settings could not be read and were reset.
    [[nodiscard]] const std::optional<RecordingSettingsReset>& lastLoadReset() const { return lastLoadReset_; }

    // Stores the validated settings, without the rows it may drop where the document would not
    // fit otherwise; returns what it stored. Throws json::EncodingError (a non-finite gain or
    // delay), RecordingSettingsTooLargeError or RecordingSettingsStoreError, and then leaves the
    // stored document unchanged.
    RecordingSettings save(const RecordingSettings& settings);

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
    std::size_t maximumDocumentBytes_;
    // The last document this store read or wrote successfully; replacing it needs no copy.
    std::optional<std::vector<std::uint8_t>> lastReadable_;
    // An unreadable document load() kept a copy of; replacing it needs no second look at the
    // disk (the application saves on the GUI thread).
    std::optional<std::vector<std::uint8_t>> keptUnreadable_;
    std::optional<RecordingSettingsReset> lastLoadReset_;
};

}  // namespace zentavo::core
