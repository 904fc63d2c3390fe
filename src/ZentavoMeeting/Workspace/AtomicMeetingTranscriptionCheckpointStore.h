#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Concurrency/Actor.h"
#include "Foundation/Json/JsonOptions.h"
#include "Foundation/Time/Date.h"
#include "ZentavoMeeting/Contracts/ArtifactProvenance.h"
#include "ZentavoMeeting/Workspace/MeetingTranscriptionCheckpointStoreError.h"
#include "ZentavoMeeting/Workspace/MeetingTranscriptionCheckpointStoring.h"

namespace zentavo::meeting {

// Finished transcription parts kept as files in one private folder (0700), one file (0600) per
// identity, named by the SHA-256 of the identity's canonical JSON. A file is written atomically
// and returned only after every check passes; a file that fails one is deleted and counts as
// absent. Every save and load prunes the folder to seven days, 128 files and 256,000,000 bytes.
// The folder is the whole state: there is no cache.
class AtomicMeetingTranscriptionCheckpointStore final : public Actor, public MeetingTranscriptionCheckpointStoring {
public:
    using Clock = std::function<Date()>;

    static constexpr double fixedRetentionSeconds = 604'800;
    static constexpr double futureMarginSeconds = 300;
    static constexpr std::int64_t fixedMaximumCheckpointCount = 128;
    static constexpr std::int64_t fixedMaximumCheckpointBytes = 256'000'000;
    static constexpr std::int64_t maximumFileBytes = 21'000'000;
    static constexpr std::int64_t maximumPayloadBytes = 15'000'000;

    // The three limits are kept for callers that read them; pruning always applies the fixed
    // values above, so a caller cannot widen what the folder may hold.
    AtomicMeetingTranscriptionCheckpointStore(std::filesystem::path rootURL, double retentionInterval,
                                              std::int64_t maximumStoredCheckpointCount,
                                              std::int64_t maximumStoredCheckpointBytes, Clock now);
    // The user's cache folder (XDG_CACHE_HOME, else ~/.cache) under
    // Zentavo/TranscriptionCheckpoints, the fixed limits and the system clock. Throws
    // storageUnavailable when no home folder is known.
    AtomicMeetingTranscriptionCheckpointStore();

    [[nodiscard]] const std::filesystem::path& rootURL() const { return rootURL_; }
    [[nodiscard]] double retentionInterval() const { return retentionInterval_; }
    [[nodiscard]] std::int64_t maximumStoredCheckpointCount() const { return maximumStoredCheckpointCount_; }
    [[nodiscard]] std::int64_t maximumStoredCheckpointBytes() const { return maximumStoredCheckpointBytes_; }

    asio::awaitable<std::optional<TranscriptionResponse>> load(MeetingTranscriptionCheckpointIdentity identity) override;
    asio::awaitable<void> save(TranscriptionResponse response, MeetingTranscriptionCheckpointIdentity identity) override;
    asio::awaitable<void> removeAll();

    // Never touches the folder. Throws invalidIdentity.
    [[nodiscard]] std::filesystem::path checkpointURL(const MeetingTranscriptionCheckpointIdentity& identity) const;

    // Canonical JSON: sorted keys, "/" unescaped, dates in milliseconds since 1970, data as
    // base64, no pretty-printing. The file name depends on it byte for byte.
    [[nodiscard]] static json::EncodingOptions encoder();
    [[nodiscard]] static std::string sha256Hex(std::span<const std::uint8_t> bytes);
    // True when no scalar is of general category Cc or Cf.
    [[nodiscard]] static bool containsNoControlCharacters(std::string_view text);
    // Throw invalidResponse.
    static void validate(const ArtifactProvenance& provenance);
    static void validate(const TranscriptionResponse& response, const MeetingTranscriptionCheckpointIdentity& identity);

    // "<64 lower-case hex digits>.checkpoint". Throws invalidIdentity.
    [[nodiscard]] static std::string checkpointFileName(const MeetingTranscriptionCheckpointIdentity& identity);
    // The whole file content. Throws invalidResponse (encoding or size limits).
    [[nodiscard]] static std::vector<std::uint8_t> checkpointBytes(const TranscriptionResponse& response,
                                                                   const MeetingTranscriptionCheckpointIdentity& identity);
    // The stored answer when the bytes pass every check for the identity; never throws.
    [[nodiscard]] static std::optional<TranscriptionResponse> acceptedResponse(std::span<const std::uint8_t> bytes,
                                                                               const MeetingTranscriptionCheckpointIdentity& identity);

private:
    void ensureRootDirectory() const;
    void pruneCheckpoints(const std::optional<std::filesystem::path>& preserving) const;
    std::optional<TranscriptionResponse> loadNow(const MeetingTranscriptionCheckpointIdentity& identity) const;
    void writeNow(const std::filesystem::path& url, const std::vector<std::uint8_t>& bytes) const;
    void removeAllNow() const;

    std::filesystem::path rootURL_;
    double retentionInterval_;
    std::int64_t maximumStoredCheckpointCount_;
    std::int64_t maximumStoredCheckpointBytes_;
    Clock now_;
};

}  // namespace zentavo::meeting
