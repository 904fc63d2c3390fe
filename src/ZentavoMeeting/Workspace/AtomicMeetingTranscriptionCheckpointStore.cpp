/*
 * Keeps transcription responses on disk, one file per request identity, named by a SHA-256 digest
 * of that identity's JSON. Saving validates the response, wraps it with its identity in a payload,
 * puts the payload and its digest in an envelope, writes the file atomically and prunes the
 * folder. Loading runs the same chain backwards and hands out a response only if each layer checks
 * out; a file that fails is removed and reported as a miss. Both paths share the root folder, the
 * clock and the validation rules, and both secure the folder and prune it before they use a file.
 * Public operations go through `call`, which runs the synchronous helpers as one operation.
 */
#include "ZentavoMeeting/Workspace/AtomicMeetingTranscriptionCheckpointStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "Foundation/Concurrency/Cancellation.h"
#include "Foundation/Files/AtomicFile.h"
#include "Foundation/Files/FileError.h"
#include "Foundation/Files/RegularFile.h"
#include "Foundation/Files/UniqueFd.h"
#include "Foundation/Files/XdgFolders.h"
#include "Foundation/Hashing/KeyedHash.h"
#include "Foundation/Json/Json.h"
#include "Foundation/Text/TextOperations.h"
#include "Foundation/Text/Unicode.h"
#include "Platform/Crypto/Sha256.h"

namespace zentavo::meeting {

namespace fs = std::filesystem;

namespace {

using StoreError = MeetingTranscriptionCheckpointStoreError;

// Marks the entries this store owns: pruning and removal touch only names with this extension, so
// other files in the folder are neither counted nor deleted.
constexpr std::string_view fileExtension = ".checkpoint";
// Written into each envelope and compared for equality on load. Raising it makes existing files a
// miss, and the load that meets one deletes it.
constexpr std::int64_t storageSchemaVersion = 1;
constexpr mode_t folderMode = 0700;
constexpr mode_t fileMode = 0600;

// Carries the identity next to the response, so a load can tell that a file really belongs to the
// request and does not rely on its name alone.
struct MeetingTranscriptionCheckpointPayload {
    MeetingTranscriptionCheckpointIdentity identity;
    TranscriptionResponse response;

    void encode(json::Encoder& encoder) const {
        encoder.encode("identity", identity);
        encoder.encode("response", response);
    }
    static MeetingTranscriptionCheckpointPayload decode(const json::Decoder& decoder) {
        return {decoder.decode<MeetingTranscriptionCheckpointIdentity>("identity"),
                decoder.decode<TranscriptionResponse>("response")};
    }
};

// The outer layer of a file. The payload is held as already encoded bytes, so the digest covers
// exactly what was written and can be checked before the payload is parsed.
struct MeetingTranscriptionCheckpointEnvelope {
    std::int64_t storageSchemaVersion = 0;
    std::string payloadSHA256;
    json::Data payload;

    void encode(json::Encoder& encoder) const {
        encoder.encode("storageSchemaVersion", storageSchemaVersion);
        encoder.encode("payloadSHA256", payloadSHA256);
        encoder.encode("payload", payload);
    }
    static MeetingTranscriptionCheckpointEnvelope decode(const json::Decoder& decoder) {
        // The braces fill the fields in declaration order, here and in checkpointBytes, so
        // reordering the fields means changing both places.
        return {decoder.decode<std::int64_t>("storageSchemaVersion"), decoder.decode<std::string>("payloadSHA256"),
                decoder.decode<json::Data>("payload")};
    }
};

// The date strategy has to match the one in encoder(); otherwise dates read back would differ from
// those saved and the identity or response would no longer agree.
json::DecodingOptions decoderOptions() {
    json::DecodingOptions options;
    options.dateStrategy = json::DateStrategy::millisecondsSince1970;
    return options;
}

std::size_t byteSize(std::string_view text) { return text.size(); }

// Turns each broken rule into the same invalidResponse error, so callers learn that a response was
// refused but not which rule refused it.
void require(bool condition) {
    if (!condition) throw StoreError::invalidResponse();
}

// Trimmed text that is present, within `limit` bytes and free of control characters.
void requireCleanTrimmed(std::string_view text, std::size_t limit) {
    // The limit applies after trimming, so surrounding whitespace does not count towards it, while
    // text made only of whitespace is refused as empty.
    const std::string trimmed = trimming(text);
    require(!trimmed.empty() && byteSize(trimmed) <= limit &&
            AtomicMeetingTranscriptionCheckpointStore::containsNoControlCharacters(trimmed));
}

// Identifiers are equal when canonically equivalent, which is when their NFC forms are equal.
std::string identifierKey(const std::string& rawValue) {
    // ASCII text is already in NFC, so the usual identifier skips normalization. An "é" stored as
    // one code point and one stored as "e" plus a combining accent get the same key.
    const bool ascii = std::all_of(rawValue.begin(), rawValue.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii ? rawValue : normalizedNfc(rawValue);
}

// Accepts lowercase digits only: 64 characters, four bits each, for the 256 bits of the digest.
bool isHexDigestText(std::string_view text) {
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

Date dateOf(const struct timespec& time) {
    return Date{static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9};
}

struct timespec timespecOf(Date date) {
    // Rounding down rather than towards zero keeps the nanoseconds non-negative for dates before
    // 1970: -0.25 becomes -1 second and 750,000,000 nanoseconds.
    const double whole = std::floor(date.timeIntervalSince1970);
    auto nanoseconds = static_cast<long>(std::llround((date.timeIntervalSince1970 - whole) * 1e9));
    auto seconds = static_cast<time_t>(whole);
    // Rounding can reach a full second, which a timespec may not hold in its nanosecond field. For
    // 5.9999999999 the fraction rounds to 1,000,000,000, so the result is carried to 6 seconds and
    // 0 nanoseconds.
    if (nanoseconds >= 1'000'000'000L) {
        nanoseconds -= 1'000'000'000L;
        seconds += 1;
    }
    return {seconds, nanoseconds};
}

// listFolder leaves these entries out, so neither pruning nor removeAll ever sees a name that
// starts with a dot.
bool isHidden(const fs::path& path) {
    const std::string name = path.filename().string();
    return !name.empty() && name.front() == '.';
}

// Compares the last extension only: "a.checkpoint" matches, "a.checkpoint.bak" does not.
bool hasCheckpointExtension(const fs::path& path) { return path.extension() == fileExtension; }

// One level, hidden entries skipped. Throws storageUnavailable.
std::vector<fs::path> listFolder(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator iterator(folder, error);
    if (error) throw StoreError::storageUnavailable();
    std::vector<fs::path> entries;
    for (const fs::directory_iterator end; iterator != end; iterator.increment(error)) {
        if (error) throw StoreError::storageUnavailable();
        if (!isHidden(iterator->path())) entries.push_back(iterator->path());
    }
    // A failed increment turns the iterator into the end iterator, which leaves the loop at once.
    // Without this check a partly read folder would pass for a complete one.
    if (error) throw StoreError::storageUnavailable();
    return entries;
}

// Removes a file, a link (never its target) or a whole folder. Throws storageUnavailable.
void deleteEntry(const fs::path& path) {
    std::error_code error;
    fs::remove_all(path, error);
    // A path that is already gone counts as deleted, because remove_all reports no error for it.
    if (error) throw StoreError::storageUnavailable();
}

// Best-effort counterpart of deleteEntry for the load path: a rejected file that cannot be removed
// must still end as a miss, not as an error.
void invalidate(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// The file's bytes when it is a regular file (never through a link) of at most `limit` bytes.
// A file found readable by others (copied in, or left by a looser umask) is made owner-only
// through the open descriptor before anything is read; one that cannot be is not read at all.
std::optional<std::vector<std::uint8_t>> readCheckpointFile(const fs::path& path, std::size_t limit) {
    try {
        const UniqueFd fd = openRegularFile(path);
        struct stat attributes {};
        if (::fstat(fd.get(), &attributes) != 0) return std::nullopt;
        // The mask includes the set-user, set-group and sticky bits, so a file carrying one of
        // those is reset as well.
        if ((attributes.st_mode & 07777) != fileMode && ::fchmod(fd.get(), fileMode) != 0) return std::nullopt;
        return readAtMost(fd.get(), path, limit);
    } catch (const FileError&) {
        return std::nullopt;
    }
}

// A file that passed the basic checks of pruneCheckpoints and now competes for the count and byte
// limits.
struct Entry {
    fs::path URL;
    Date modificationDate;
    std::int64_t byteCount = 0;
    // Set for the file just written, which puts it first in the sort.
    bool isPreserved = false;
};

}  // namespace

AtomicMeetingTranscriptionCheckpointStore::AtomicMeetingTranscriptionCheckpointStore(
    fs::path rootURL, double retentionInterval, std::int64_t maximumStoredCheckpointCount,
    std::int64_t maximumStoredCheckpointBytes, Clock now)
    : rootURL_(std::move(rootURL)),
      retentionInterval_(retentionInterval),
      maximumStoredCheckpointCount_(maximumStoredCheckpointCount),
      maximumStoredCheckpointBytes_(maximumStoredCheckpointBytes),
      now_(std::move(now)) {}

namespace {
// Only works out the path. The folder itself is created by the first operation that calls
// ensureRootDirectory, but a missing cache location already fails construction.
fs::path defaultRoot() {
    const auto cache = xdg::cacheHome();
    if (!cache) throw StoreError::storageUnavailable();
    return *cache / "Zentavo" / "TranscriptionCheckpoints";
}
}  // namespace

AtomicMeetingTranscriptionCheckpointStore::AtomicMeetingTranscriptionCheckpointStore()
    : AtomicMeetingTranscriptionCheckpointStore(defaultRoot(), fixedRetentionSeconds, fixedMaximumCheckpointCount,
                                                fixedMaximumCheckpointBytes, [] { return Date::now(); }) {}

// Used for the file name digest as well as for the stored bytes. Sorted keys and fixed formatting
// give equal identities the same JSON and so the same name; changing an option here can make
// existing checkpoints unreachable.
json::EncodingOptions AtomicMeetingTranscriptionCheckpointStore::encoder() {
    json::EncodingOptions options;
    options.sortedKeys = true;
    options.prettyPrinted = false;
    options.escapeSlashes = false;
    options.dateStrategy = json::DateStrategy::millisecondsSince1970;
    return options;
}

std::string AtomicMeetingTranscriptionCheckpointStore::sha256Hex(std::span<const std::uint8_t> bytes) {
    return platform::sha256Hex(bytes);
}

bool AtomicMeetingTranscriptionCheckpointStore::containsNoControlCharacters(std::string_view text) {
    return !anyScalarIsMember(CharacterClass::controls, text);
}

// An empty list of input identifiers and an absent recipe version are both accepted, but an entry
// or a recipe that is present must not be empty.
void AtomicMeetingTranscriptionCheckpointStore::validate(const ArtifactProvenance& provenance) {
    require(provenance.inputArtifactIDs.size() <= 100'000);
    for (const auto& identifier : provenance.inputArtifactIDs) {
        require(!identifier.empty() && byteSize(identifier) <= 2'048 && containsNoControlCharacters(identifier));
    }
    if (provenance.recipeVersion) {
        const auto& recipe = *provenance.recipeVersion;
        require(!recipe.empty() && byteSize(recipe) <= 512 && containsNoControlCharacters(recipe));
    }
}

// Runs before a save and again on each load, so tightening a rule also turns stored checkpoints
// that break it into misses. Limits on counts are checked before the loops they bound.
void AtomicMeetingTranscriptionCheckpointStore::validate(const TranscriptionResponse& response,
                                                         const MeetingTranscriptionCheckpointIdentity& identity) {
    const auto& requested = identity.requestSchemaVersion;
    // The response must have exactly the requested version, and the transcript the same minor
    // number: a request for 1.2 takes neither 1.1 nor 1.3.
    require(response.schemaVersion.major == 1 && response.schemaVersion == requested);
    require(response.provider == identity.provider);
    const auto& transcript = response.transcript;
    require(transcript.schemaVersion.major == 1 && transcript.schemaVersion.minor == requested.minor);
    require(transcript.speakers.size() <= 10'000 && transcript.segments.size() <= 100'000);
    require(transcript.languageTags.size() <= 32);
    for (const auto& tag : transcript.languageTags) {
        require(!tag.empty() && byteSize(tag) <= 128 && containsNoControlCharacters(tag));
    }
    std::vector<std::string> speakerIDs;
    speakerIDs.reserve(transcript.speakers.size());
    for (const auto& speaker : transcript.speakers) speakerIDs.push_back(identifierKey(speaker.id.rawValue()));
    // Sorting serves twice: equal keys become neighbours, so adjacent_find detects duplicates, and
    // segments can later look up their speaker by binary search.
    std::sort(speakerIDs.begin(), speakerIDs.end());
    require(std::adjacent_find(speakerIDs.begin(), speakerIDs.end()) == speakerIDs.end());
    for (const auto& speaker : transcript.speakers) requireCleanTrimmed(speaker.displayName, 10'000);

    // A part that ends before it starts, or whose length overflows, holds no segment at all.
    std::int64_t duration = 0;
    // Segment times count from the start of the part, so its length is their upper bound. A part
    // from 60,000 to 90,000 ms lasts 30,000 ms: a segment ending at 30,000 passes, one ending at
    // 30,001 does not. The builtin reports overflow, which plain signed subtraction would leave
    // undefined.
    const bool durationValid = !__builtin_sub_overflow(identity.partEndMilliseconds, identity.partStartMilliseconds, &duration) &&
                               duration >= 0;
    TextSet segmentIDs;
    segmentIDs.reserve(transcript.segments.size());
    const TranscriptSegment* previous = nullptr;
    for (const auto& segment : transcript.segments) {
        require(segmentIDs.insert(identifierKey(segment.id.rawValue())).second);
        const auto& range = segment.timeRange;
        // Starts may be equal and segments may overlap; only a start earlier than the previous one
        // is refused.
        require(previous == nullptr || range.start() >= previous->timeRange.start());
        require(!range.isEmpty());
        require(durationValid && range.end().milliseconds() <= duration);
        requireCleanTrimmed(segment.text, 200'000);
        if (segment.speakerID) {
            // A segment may have no speaker, but a speaker it names must be in the transcript's
            // list, compared by the same normalized key.
            require(std::binary_search(speakerIDs.begin(), speakerIDs.end(), identifierKey(segment.speakerID->rawValue())));
        }
        require(segment.words.size() <= 100'000);
        for (const auto& word : segment.words) {
            // Unlike segment text, a word is measured and searched for control characters
            // untrimmed, so its surrounding whitespace counts too.
            require(!trimming(word.text).empty() && byteSize(word.text) <= 10'000 && containsNoControlCharacters(word.text));
            // Words must lie inside their segment, with shared boundaries allowed. Their order
            // among themselves is not checked.
            require(!word.timeRange.isEmpty() && word.timeRange.start() >= range.start() && word.timeRange.end() <= range.end());
        }
        previous = &segment;
    }
    validate(transcript.provenance);
    for (const auto& segment : transcript.segments) validate(segment.provenance);
}

// The name is 64 hex digits plus the extension, 75 characters whatever the identity contains, so
// no identity text ends up in a path.
std::string AtomicMeetingTranscriptionCheckpointStore::checkpointFileName(const MeetingTranscriptionCheckpointIdentity& identity) {
    std::string identityJson;
    try {
        identityJson = json::encode(identity, encoder());
    } catch (const std::exception&) {
        throw StoreError::invalidIdentity();
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(identityJson.data());
    std::string digest = sha256Hex({bytes, identityJson.size()});
    if (!isHexDigestText(digest)) throw StoreError::invalidIdentity();
    return digest + std::string(fileExtension);
}

std::vector<std::uint8_t> AtomicMeetingTranscriptionCheckpointStore::checkpointBytes(
    const TranscriptionResponse& response, const MeetingTranscriptionCheckpointIdentity& identity) {
    try {
        json::Data payload = json::encodeToData(MeetingTranscriptionCheckpointPayload{identity, response}, encoder());
        if (payload.size() > static_cast<std::size_t>(maximumPayloadBytes)) throw StoreError::invalidResponse();
        // A braced list is evaluated from left to right, so the digest is taken before the payload
        // is moved away. The same arguments in ordinary parentheses would have no such guarantee.
        MeetingTranscriptionCheckpointEnvelope envelope{storageSchemaVersion, sha256Hex(payload), std::move(payload)};
        json::Data bytes = json::encodeToData(envelope, encoder());
        if (bytes.size() > static_cast<std::size_t>(maximumFileBytes)) throw StoreError::invalidResponse();
        return bytes;
    } catch (const StoreError&) {
        throw;
    } catch (const std::exception&) {
        throw StoreError::invalidResponse();
    }
}

std::optional<TranscriptionResponse> AtomicMeetingTranscriptionCheckpointStore::acceptedResponse(
    std::span<const std::uint8_t> bytes, const MeetingTranscriptionCheckpointIdentity& identity) {
    // Size, version and digest are tested from cheap to costly, and the payload is decoded only
    // once its bytes match the digest.
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(maximumFileBytes)) return std::nullopt;
    try {
        const auto envelope = json::decode<MeetingTranscriptionCheckpointEnvelope>(bytes, decoderOptions());
        if (envelope.storageSchemaVersion != storageSchemaVersion) return std::nullopt;
        const auto& payload = envelope.payload;
        if (payload.empty() || payload.size() > static_cast<std::size_t>(maximumPayloadBytes)) return std::nullopt;
        if (sha256Hex(payload) != envelope.payloadSHA256) return std::nullopt;
        auto decoded = json::decode<MeetingTranscriptionCheckpointPayload>(std::span<const std::uint8_t>(payload), decoderOptions());
        // Catches a file that is intact but was stored under another identity's name, for example
        // by copying or renaming it.
        if (!(decoded.identity == identity)) return std::nullopt;
        validate(decoded.response, identity);
        // A member of a local is not moved implicitly on return, so without std::move the whole
        // transcript would be copied.
        return std::move(decoded.response);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

fs::path AtomicMeetingTranscriptionCheckpointStore::checkpointURL(const MeetingTranscriptionCheckpointIdentity& identity) const {
    return rootURL_ / checkpointFileName(identity);
}

void AtomicMeetingTranscriptionCheckpointStore::ensureRootDirectory() const {
    std::error_code error;
    const auto followed = fs::status(rootURL_, error);
    // A folder that does not exist yet is the normal first run and goes on to be created; other
    // errors stop here.
    if (error && error != std::errc::no_such_file_or_directory) throw StoreError::storageUnavailable();
    if (fs::exists(followed)) {
        const auto own = fs::symlink_status(rootURL_, error);
        // status follows links and symlink_status does not, so comparing the two refuses a root
        // that is itself a link to a folder.
        if (error || !fs::is_directory(followed) || !fs::is_directory(own) || fs::is_symlink(own)) {
            throw StoreError::storageUnavailable();
        }
    } else {
        fs::create_directories(rootURL_, error);
        if (error) throw StoreError::storageUnavailable();
    }
    struct stat attributes {};
    // Applied to an existing folder too, as it may have been created with wider access. Reading
    // the mode back catches a file system that accepts chmod without honouring it.
    if (::chmod(rootURL_.c_str(), folderMode) != 0 || ::lstat(rootURL_.c_str(), &attributes) != 0 ||
        (attributes.st_mode & 07777) != folderMode) {
        throw StoreError::storageUnavailable();
    }
}

// Works in two passes: first it deletes entries that are unusable by type, size or age, then it
// sorts the rest and keeps them while they fit the limits. `preserving` only moves a file to the
// front of the second pass; the first pass applies to it as well.
void AtomicMeetingTranscriptionCheckpointStore::pruneCheckpoints(const std::optional<fs::path>& preserving) const {
    const Date now = now_();
    const Date earliest = now.addingTimeInterval(-fixedRetentionSeconds);
    const Date latest = now.addingTimeInterval(futureMarginSeconds);
    // Both sides are normalized lexically so that two spellings of the same path still compare
    // equal.
    const std::optional<fs::path> preserved =
        preserving ? std::optional<fs::path>(preserving->lexically_normal()) : std::nullopt;

    std::vector<Entry> entries;
    for (const auto& path : listFolder(rootURL_)) {
        if (!hasCheckpointExtension(path)) continue;
        struct stat attributes {};
        // lstat describes a link itself, so a link with the checkpoint extension is not a regular
        // file and is deleted below without touching its target.
        if (::lstat(path.c_str(), &attributes) != 0) throw StoreError::storageUnavailable();
        const Date modified = dateOf(attributes.st_mtim);
        // Dates exactly on either edge of the window are kept. The upper edge removes files
        // stamped far in the future, which would otherwise outlive the retention period and sort
        // as newest.
        const bool unusable = !S_ISREG(attributes.st_mode) || attributes.st_size < 1 ||
                              attributes.st_size > maximumFileBytes || modified < earliest || modified > latest;
        if (unusable) {
            deleteEntry(path);
            continue;
        }
        entries.push_back({path, modified, static_cast<std::int64_t>(attributes.st_size),
                           preserved && path.lexically_normal() == *preserved});
    }
    // Preserved file first, then newest to oldest. The name breaks ties, so files with equal dates
    // are kept or deleted in a predictable order.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.isPreserved != b.isPreserved) return a.isPreserved;
        if (a.modificationDate != b.modificationDate) return a.modificationDate > b.modificationDate;
        return a.URL.filename().string() < b.URL.filename().string();
    });
    std::int64_t keptCount = 0;
    std::int64_t keptBytes = 0;
    for (const auto& entry : entries) {
        // A file that does not fit is skipped without ending the pass: with 10 bytes left, a
        // 12-byte file is deleted but an older 8-byte file after it is still kept.
        if (keptCount < fixedMaximumCheckpointCount && keptBytes + entry.byteCount <= fixedMaximumCheckpointBytes) {
            keptCount += 1;
            keptBytes += entry.byteCount;
        } else {
            deleteEntry(entry.URL);
        }
    }
}

std::optional<TranscriptionResponse> AtomicMeetingTranscriptionCheckpointStore::loadNow(
    const MeetingTranscriptionCheckpointIdentity& identity) const {
    // Computed before the folder is touched, so an identity that cannot be encoded fails without
    // side effects on disk.
    const fs::path url = checkpointURL(identity);
    ensureRootDirectory();
    pruneCheckpoints(std::nullopt);

    struct stat attributes {};
    if (::lstat(url.c_str(), &attributes) != 0) {
        // The plain miss: nothing was stored, or the prune above has just removed it for its age
        // or for the limits.
        if (errno == ENOENT) return std::nullopt;
        invalidate(url);
        return std::nullopt;
    }
    // Pruning applied the same type and size tests, so this catches an entry that changed since
    // then.
    if (!S_ISREG(attributes.st_mode) || attributes.st_size < 1 || attributes.st_size > maximumFileBytes) {
        invalidate(url);
        return std::nullopt;
    }
    std::optional<TranscriptionResponse> response;
    try {
        if (const auto bytes = readCheckpointFile(url, static_cast<std::size_t>(maximumFileBytes))) {
            response = acceptedResponse(*bytes, identity);
        }
    } catch (const std::exception&) {
        response.reset();
    }
    // Removing a rejected file spares later loads from reading and rejecting it again. A
    // successful load leaves the modification date alone, so age counts from the save, not from
    // the last use.
    if (!response) invalidate(url);
    return response;
}

void AtomicMeetingTranscriptionCheckpointStore::writeNow(const fs::path& url, const std::vector<std::uint8_t>& bytes) const {
    try {
        struct stat existing {};
        // A link in the file's place is removed first; fs::remove takes away the link itself and
        // leaves its target alone.
        if (::lstat(url.c_str(), &existing) == 0 && S_ISLNK(existing.st_mode)) {
            std::error_code error;
            fs::remove(url, error);
            if (error) throw StoreError::storageUnavailable();
        }
        writeFileAtomically(url, bytes, fileMode);
        // Stamps the file with the store's own clock, the one pruning measures age by. With an
        // injected clock the system's time could fall outside the window and the new file would be
        // pruned at once.
        const struct timespec modified = timespecOf(now_());
        const struct timespec times[2] = {modified, modified};
        struct stat attributes {};
        if (::chmod(url.c_str(), fileMode) != 0 || ::utimensat(AT_FDCWD, url.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0 ||
            ::lstat(url.c_str(), &attributes) != 0 || (attributes.st_mode & 07777) != fileMode) {
            throw StoreError::storageUnavailable();
        }
        // The new file may have pushed the folder over a limit. Preserving it makes older
        // checkpoints give way, even if another file has the same or a later date.
        pruneCheckpoints(url);
    } catch (const StoreError&) {
        throw;
    } catch (const std::exception&) {
        throw StoreError::storageUnavailable();
    }
}

// Keeps the folder and entries without the checkpoint extension. The first deletion that fails
// ends the pass, leaving the remaining files in place.
void AtomicMeetingTranscriptionCheckpointStore::removeAllNow() const {
    ensureRootDirectory();
    for (const auto& path : listFolder(rootURL_)) {
        if (hasCheckpointExtension(path)) deleteEntry(path);
    }
}

asio::awaitable<std::optional<TranscriptionResponse>> AtomicMeetingTranscriptionCheckpointStore::load(
    MeetingTranscriptionCheckpointIdentity identity) {
    // The identity is a by-value parameter and lives in this coroutine's frame, so the reference
    // stays valid while the call is awaited. The store itself must outlive the operation, because
    // `this` is captured.
    auto operation = [this, &identity] { return loadNow(identity); };
    co_return co_await call(std::move(operation));
}

asio::awaitable<void> AtomicMeetingTranscriptionCheckpointStore::save(TranscriptionResponse response,
                                                                      MeetingTranscriptionCheckpointIdentity identity) {
    // One operation on the actor from the first check to the last prune, so no load or other
    // save runs between the checks and the write.
    auto operation = [this, &response, &identity]() -> asio::awaitable<void> {
        co_await checkCancellation();
        // Comes before any work on the folder, so a refused response leaves the disk unchanged.
        // The folder must then be ensured before pruning, which lists it.
        validate(response, identity);
        ensureRootDirectory();
        pruneCheckpoints(std::nullopt);
        const fs::path url = checkpointURL(identity);
        const auto bytes = checkpointBytes(response, identity);
        // Last point at which cancellation can stop the save. writeNow does not suspend, so once
        // it starts, the write, the date stamp and the prune run through together.
        co_await checkCancellation();
        writeNow(url, bytes);
    };
    // A coroutine lambda reads its captures through the closure object, so the closure has to stay
    // alive until the awaited operation has finished.
    co_await call(std::move(operation));
}

asio::awaitable<void> AtomicMeetingTranscriptionCheckpointStore::removeAll() {
    auto operation = [this] { removeAllNow(); };
    co_await call(std::move(operation));
}

}  // namespace zentavo::meeting
