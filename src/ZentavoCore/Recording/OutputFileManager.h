#pragma once

#include "Foundation/Concurrency/Actor.h"
#include "Foundation/Time/Date.h"
#include "ZentavoCore/Recording/OutputFileError.h"
#include "ZentavoCore/Recording/RecordingAssetValidation.h"
#include "ZentavoCore/Selection/Geometry.h"

#include <asio/awaitable.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zentavo::core {

struct RecordingSettings;

// Owns the road of a recording file: a random name in the private "Incomplete" folder while
// recording, validation of the finished file, then a move under a readable, unique, dated name
// into the output folder. Files left in "Incomplete" by an interrupted session or a failed
// finalization are offered as abandoned recordings; this class never deletes one.
class OutputFileManager : public Actor {
public:
    // The root defaults to <data home>/Zentavo/Incomplete, or <temporary folder>/Zentavo/Incomplete
    // when there is no data home. The validator defaults to the FFmpeg one. Nothing is created yet.
    explicit OutputFileManager(std::optional<std::filesystem::path> temporaryRoot = std::nullopt,
                               std::shared_ptr<RecordingAssetValidating> assetValidator = nullptr);

    [[nodiscard]] const std::filesystem::path& temporaryRoot() const { return temporaryRoot_; }

    // Creates the root when needed and returns "<root>/<UUID>.mp4"; the file is not created.
    // Throws OutputFileError::cannotCreateDirectory.
    asio::awaitable<std::filesystem::path> makeTemporaryRecordingURL();

    // Validates the temporary file and moves it, never replacing anything, into the settings'
    // output folder as "Recording <date>.mp4" (" 2", " 3" … when taken). Returns the published
    // path. Throws OutputFileError; the temporary file stays on every failure.
    asio::awaitable<std::filesystem::path> finalize(std::filesystem::path temporaryURL, RecordingSettings settings,
                                                    Size expectedCanvasSize, Date date);

    // The "*.mp4" files (any letter case) directly in the root, hidden ones skipped, sorted by
    // name. An unreadable or missing root gives an empty list.
    asio::awaitable<std::vector<std::filesystem::path>> abandonedRecordings();

    // A path in `folder` that nothing occupies yet (a folder of that name counts as taken).
    [[nodiscard]] std::filesystem::path uniqueDestination(const std::filesystem::path& folder, Date date) const;

    // The same numbering on names in memory: "base.ext", else "base 2.ext", "base 3.ext" …
    [[nodiscard]] static std::string uniqueFilename(const std::string& base, const std::string& extension,
                                                    const std::set<std::string>& existing);

    // "Recording 2026-12-10 at 8.43.32 PM" in the current time zone.
    [[nodiscard]] static std::string baseName(Date date);

private:
    struct FinalizeJob;
    asio::awaitable<std::filesystem::path> finalizeOnActor(std::shared_ptr<const FinalizeJob> job);
    std::filesystem::path publish(const FinalizeJob& job) const;
    std::filesystem::path makeTemporaryRecordingURLNow() const;
    std::vector<std::filesystem::path> abandonedRecordingsNow() const;

    std::filesystem::path temporaryRoot_;
    std::shared_ptr<RecordingAssetValidating> assetValidator_;
};

}  // namespace zentavo::core
