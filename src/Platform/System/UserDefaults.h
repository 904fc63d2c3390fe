#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Foundation/Json/JsonOptions.h"

namespace zentavo::platform {

// A persistent key-value store: one JSON object in one file, by default
// $XDG_CONFIG_HOME/Zentavo/<name>.json. Values are JSON values or raw bytes (kept as
// {"$data": "<base64>"} so that any byte sequence survives). The file is read once, tolerantly:
// a missing file is an empty store, and an unreadable one (not JSON, not an object, nested
// deeper than the JSON layer reads, or larger than it reads) is kept as "<file>.unreadable", or
// "<file>.unreadable-2", "-3", … beside earlier copies, instead of being overwritten. It stays
// where it is until its replacement is written, so a write that fails loses nothing of it.
// Every change is written atomically, one top-level member a line: at once, or written behind
// (see Persistence). Reads always see the latest change, written or not.
// A write that fails is logged, reported (lastWriteFailure(), the write-outcome handler) and
// leaves the value in memory; the next change, and flush(), write again. The store never writes
// what its own reader would refuse: values beyond the reader's bounds fail the write that way,
// and the file keeps what it held.
// Safe to use from any thread.
class UserDefaults {
public:
    // What the reader takes. A larger file, or one whose JSON breaks the bounds, is kept aside as
    // unreadable: far beyond any real set of defaults, and a file of tiny values by the million
    // would cost many times its size to parse.
    static constexpr std::size_t maximumFileBytes = 16 * 1024 * 1024;
    static constexpr json::DocumentBounds documentBounds{.maximumValues = 1'000'000,
                                                         .maximumObjectMembers = 4096,
                                                         .maximumStringBytes = 8 * 1024 * 1024,
                                                         .maximumNumberBytes = 128};
    // The most bytes one setData() value may hold for its encoded text to stay within the
    // reader's string bound. What a caller stores beyond it fails every write until it is
    // replaced, so a caller that can grow a value bounds it well below this.
    static constexpr std::size_t maximumDataBytes = documentBounds.maximumStringBytes / 4 * 3;

    enum class Persistence {
        // Each change is on disk when its call returns (or its failure is logged).
        immediate,
        // A change only updates the values in memory and schedules a write on a background
        // sequence of blocking work; changes that come meanwhile share that write. The caller
        // never waits on the disk, which on a network home or a stalled disk can take
        // hundreds of milliseconds per write. flush() and destruction write what is pending.
        writtenBehind,
    };

    // How long a written-behind change waits for company before its write: dragging a slider
    // changes a value sixty times a second, and this writes at most four times a second while
    // the drag lasts and once more within a quarter second after it settles.
    static constexpr std::chrono::milliseconds writeBehindDelay{250};

    // `delay` is how long a written-behind change waits for company (a test lengthens it).
    explicit UserDefaults(std::filesystem::path file, Persistence persistence = Persistence::immediate,
                          std::chrono::milliseconds delay = writeBehindDelay);
    // Writes what is still pending, on the calling thread.
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The store shared by the application: "<config>/Zentavo/com.zentavo.recorder.json",
    // written behind.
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
    // What the last write failed on, naming the file ("Could not create a temporary file for
    // <file>: No space left on device"); absent when it succeeded.
    [[nodiscard]] std::optional<std::string> lastWriteFailure() const;
    // Called after every write that fails, with what it failed on, and after the write that
    // succeeds again, with nothing; in the order of the writes, on a thread that wrote (a
    // background one for a store written behind), with none of the store's locks held, so it
    // may read and change the store (what its own changes report comes after it returns). Once
    // this returns with another handler (or none), the previous one is not running and is never
    // called again.
    void setWriteOutcomeHandler(std::function<void(const std::optional<std::string>&)> handler);

    // Writes every change not yet on disk now, on the calling thread, waiting for a background
    // write in progress; true when the file holds every change made before the call. A failure
    // is logged as any write's. This waits on the disk: for quitting, the end of the desktop
    // session, and work that runs off the GUI thread.
    bool flush();

    // Starts writing every change not yet on disk on the background sequence, without waiting
    // for company, and returns at once: for a moment after which a crash should lose nothing the
    // user set (the end of a recording session) on a thread that must not wait for the disk. A
    // failure is logged as any write's. Nothing to do for an immediate store.
    void writeSoon();

    // Whether the file existed but could not be read, so the store started empty.
    [[nodiscard]] bool startedFromUnreadableFile() const;
    // What a file that could not be read as a whole still holds of the bytes stored under a key
    // with setData().
    struct Salvaged {
        // The bytes as far as they can be read, the likeliest reading first. Where the encoded
        // text holds bytes its reader refuses (a NUL, 0xFF, an overlong 0xC0 0x80), a damaged byte
        // may have been stepped in or may stand for what it replaced: each way gives a reading,
        // each exact wherever the damage is not.
        std::vector<std::vector<std::uint8_t>> readings;
        // The file ends inside the value (cut off on disk, or beyond what is read of a file too
        // large to read): each reading holds the value's start, up to the cut.
        bool isCutOff = false;
    };
    // The text is read up to where it breaks; of a file too large to read, up to the size bound
    // and, when the value runs on past it, on to a larger bound for that value alone. Absent when
    // the file was readable or nothing of the value survives.
    [[nodiscard]] std::optional<Salvaged> salvagedReadings(const std::string& key) const;
    // The first of those readings.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> salvagedData(const std::string& key) const;
    // Keeps the unreadable file's copy now rather than at the first write, and says where it
    // is; the same path on later calls. The file itself stays. A copy of its bytes, or where
    // there is no room for one (or the file was too large to read) a second name for it.
    // Absent when the file was readable or no copy could be kept (then the first write that
    // succeeds keeps it).
    std::optional<std::filesystem::path> keepUnreadableFile();

private:
    class WriteBehind;

    // Called with mutex_ held after each change; unlocks it to write at once when immediate.
    void changed(std::unique_lock<std::mutex>& lock);
    // A scheduled write: writes, then schedules the next when changes came meanwhile.
    void writeOnSchedule();
    // Writes the newest values when some are not on disk yet. Takes writeMutex_, then mutex_
    // only for the snapshot and the outcome, so reads never wait for the disk; reports the
    // outcome once writeMutex_ is released.
    void writePending();
    // Hands the outcomes queued so far to the handler, oldest first; on the thread already doing
    // so, leaves them to it.
    void deliverOutcomes();

    std::filesystem::path file_;
    Persistence persistence_;
    // Held through a whole write, so writes land in the order of their snapshots; taken before
    // mutex_ when both are held.
    std::mutex writeMutex_;
    mutable std::mutex mutex_;
    // Changes made, and how many of them the file holds.
    std::uint64_t changeCount_ = 0;
    std::uint64_t writtenCount_ = 0;
    // A written-behind write is scheduled or under way.
    bool writeScheduled_ = false;
    std::shared_ptr<WriteBehind> writeBehind_;
    nlohmann::json values_ = nlohmann::json::object();
    bool unreadableFileKept_ = false;
    bool startedFromUnreadableFile_ = false;
    // What an unreadable file held when it was read, and where its copy went once kept.
    std::optional<std::vector<std::uint8_t>> unreadableContents_;
    // False when the file was too large to read: the contents are its start only.
    bool unreadableContentsAreWhole_ = true;
    std::optional<std::filesystem::path> unreadableCopy_;
    std::optional<std::string> lastWriteFailure_;
    // Outcomes to report, in the order of their writes (queued under mutex_ while writeMutex_ is
    // held, so no later write can queue first).
    std::deque<std::optional<std::string>> pendingOutcomes_;
    // Held while the handler runs, so replacing it waits for a call in flight, and outcomes are
    // handed over one at a time in their order.
    std::mutex handlerMutex_;
    std::atomic<std::thread::id> deliveringThread_{};
    std::function<void(const std::optional<std::string>&)> writeOutcomeHandler_;
};

}  // namespace zentavo::platform
