#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zentavo::platform {

// A persistent key-value store: one JSON object in one file, by default
// $XDG_CONFIG_HOME/Zentavo/<name>.json. Values are JSON values or raw bytes (kept as
// {"$data": "<base64>"} so that any byte sequence survives). The file is read once, tolerantly:
// a missing file is an empty store, and an unreadable one (not JSON, not an object, or nested
// deeper than the JSON layer reads) is moved aside at the first write instead of being
// overwritten, as "<file>.unreadable", or "<file>.unreadable-2", "-3", … beside earlier copies.
// Every change is written at once, atomically, one top-level member a line.
// A write that fails is logged and leaves the value in memory; the next change writes again.
// Safe to use from any thread.
class UserDefaults {
public:
    explicit UserDefaults(std::filesystem::path file);

    // The store shared by the application: "<config>/Zentavo/com.zentavo.recorder.json".
    [[nodiscard]] static UserDefaults& standard();
    [[nodiscard]] static std::filesystem::path defaultFile(std::string_view name);

    [[nodiscard]] const std::filesystem::path& file() const { return file_; }

    [[nodiscard]] std::optional<nlohmann::json> value(const std::string& key) const;
    void setValue(const std::string& key, nlohmann::json value);

    // Bytes stored with setData(); absent for a missing key or a value of another kind.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> data(const std::string& key) const;
    void setData(const std::string& key, std::span<const std::uint8_t> bytes);

    // Typed reads that give the platform's defaults for a missing key or another kind of value.
    [[nodiscard]] bool boolValue(const std::string& key) const;
    [[nodiscard]] std::optional<std::string> stringValue(const std::string& key) const;

    void removeValue(const std::string& key);
    [[nodiscard]] std::vector<std::string> keys() const;

    // Whether the last write reached the disk.
    [[nodiscard]] bool lastWriteSucceeded() const;

    // Whether the file existed but could not be read, so the store started empty.
    [[nodiscard]] bool startedFromUnreadableFile() const;
    // From a file that could not be read as a whole, the bytes stored under `key` with
    // setData(), as far as they can still be read: the text is read up to where it breaks, and a
    // value cut off there gives the bytes before the cut. Absent when the file was readable or
    // nothing of the value survives.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> salvagedData(const std::string& key) const;
    // Keeps the unreadable file's copy now rather than at the first write, and says where it
    // is; the same path on later calls. Absent when the file was readable or no copy could be
    // kept (then the first write still tries to move it aside).
    std::optional<std::filesystem::path> keepUnreadableFile();

private:
    void persistLocked();

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    nlohmann::json values_ = nlohmann::json::object();
    bool unreadableFileKept_ = false;
    bool startedFromUnreadableFile_ = false;
    // What an unreadable file held when it was read, and where its copy went once kept.
    std::optional<std::vector<std::uint8_t>> unreadableContents_;
    std::optional<std::filesystem::path> unreadableCopy_;
    bool lastWriteSucceeded_ = true;
};

}  // namespace zentavo::platform
