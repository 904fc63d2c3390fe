#include "Platform/System/UserDefaults.h"

#include "Foundation/Concurrency/Blocking.h"
#include "Foundation/Concurrency/BlockingCall.h"
#include "Foundation/Files/AtomicFile.h"
#include "Foundation/Files/FileError.h"
#include "Foundation/Files/RegularFile.h"
#include "Foundation/Files/UniqueFd.h"
#include "Foundation/Files/UnreadableCopy.h"
#include "Foundation/Files/XdgFolders.h"
#include "Foundation/Formatting/Base64.h"
#include "Foundation/Json/Json.h"
#include "Foundation/Json/ScannedMember.h"
#include "Platform/System/Logger.h"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <algorithm>
#include <system_error>

namespace zentavo::platform {
namespace {

constexpr std::string_view dataKey = "$data";

// One member a line, each value on its member's line: readable, and the file never grows with
// the depth of what it holds the way fully indented output does.
std::string serializedDefaults(const nlohmann::json& values) {
    constexpr auto replace = nlohmann::json::error_handler_t::replace;
    if (values.empty()) return "{}\n";
    std::string text = "{";
    const char* separator = "\n  ";
    for (const auto& item : values.items()) {
        text += separator;
        text += nlohmann::json(item.key()).dump(-1, ' ', false, replace);
        text += ": ";
        text += item.value().dump(-1, ' ', false, replace);
        separator = ",\n  ";
    }
    text += "\n}\n";
    return text;
}

constexpr std::size_t kMaximumDefaultsBytes = UserDefaults::maximumFileBytes;
constexpr json::DocumentBounds kDefaultsBounds = UserDefaults::documentBounds;

// Why the reader would refuse the text, or nothing: the writer holds itself to the reader's bounds.
std::optional<std::string> refusedByTheReader(std::string_view text) {
    if (text.size() > kMaximumDefaultsBytes) {
        return "the settings would take " + std::to_string(text.size()) + " bytes, more than the " +
               std::to_string(kMaximumDefaultsBytes) + " that are read back";
    }
    try {
        (void)json::parse(text, kDefaultsBounds);
    } catch (const json::DecodingError& error) {
        return "the settings would not be read back (" + error.details() + ")";
    }
    return std::nullopt;
}

const Logger& defaultsLogger() {
    static const Logger logger("com.zentavo.recorder", "UserDefaults");
    return logger;
}

}  // namespace

// What a scheduled write reaches its store through. The store detaches it when it is destroyed
// (waiting for a write in progress), so a write still scheduled then finds nothing to do. The
// timers run on the blocking-work threads and hold no strand: a store that outlives those
// threads (both live to the end of the process) keeps nothing of theirs.
class UserDefaults::WriteBehind : public std::enable_shared_from_this<WriteBehind> {
public:
    WriteBehind(UserDefaults* owner, std::chrono::milliseconds delay) : owner_(owner), delay_(delay) {}

    void schedule() {
        auto timer = std::make_shared<asio::steady_timer>(blockingExecutor(), delay_);
        timer->async_wait([timer, self = shared_from_this()](const std::error_code&) { self->write(); });
    }

    void writeNow() {
        asio::post(blockingExecutor(), [self = shared_from_this()] {
            std::lock_guard lock(self->mutex_);
            if (self->owner_ != nullptr) self->owner_->writePending();
        });
    }

    void detach() {
        std::lock_guard lock(mutex_);
        owner_ = nullptr;
    }

private:
    void write() {
        std::lock_guard lock(mutex_);
        if (owner_ != nullptr) owner_->writeOnSchedule();
    }

    std::mutex mutex_;
    UserDefaults* owner_;
    const std::chrono::milliseconds delay_;
};

UserDefaults::UserDefaults(std::filesystem::path file, Persistence persistence, std::chrono::milliseconds delay)
    : file_(std::move(file)), persistence_(persistence) {
    if (persistence_ == Persistence::writtenBehind) writeBehind_ = std::make_shared<WriteBehind>(this, delay);
    std::vector<std::uint8_t> contents;
    try {
        const UniqueFd fd = openRegularFile(file_);
        FilePrefix prefix = readPrefix(fd.get(), file_, kMaximumDefaultsBytes);
        if (!prefix.isWhole) {
            // Anything the user runs can append to this file: its start still holds what was
            // written there, and protection that can be read from it is not given up.
            defaultsLogger().error("The defaults at " + file_.string() + " are larger than " +
                                   std::to_string(kMaximumDefaultsBytes) + " bytes; starting empty.");
            unreadableFileKept_ = true;
            startedFromUnreadableFile_ = true;
            unreadableContents_ = std::move(prefix.bytes);
            unreadableContentsAreWhole_ = false;
            return;
        }
        contents = std::move(prefix.bytes);
    } catch (const FileError& error) {
        if (error.code() != std::errc::no_such_file_or_directory) {
            defaultsLogger().error(error.message());
            unreadableFileKept_ = std::filesystem::exists(file_);
            startedFromUnreadableFile_ = unreadableFileKept_;
        }
        return;
    }
    // The project's reader refuses documents nested beyond its limit, so nothing read here can
    // exhaust the stack when it is written back.
    std::optional<json::Value> parsed;
    try {
        parsed = json::parse(std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()), kDefaultsBounds);
    } catch (const json::DecodingError&) {
    }
    if (parsed && parsed->is_object()) {
        values_ = nlohmann::json(*parsed);
    } else {
        defaultsLogger().error("The defaults at " + file_.string() + " are not a JSON object; starting empty.");
        unreadableFileKept_ = true;
        startedFromUnreadableFile_ = true;
        unreadableContents_ = std::move(contents);
    }
}

UserDefaults::~UserDefaults() {
    if (writeBehind_) writeBehind_->detach();
    // The store's end is the process's or a test's: what it still holds is written, here.
    const ScopedAllowBlocking ending("the store ends with its process or its test, and what it holds must reach the disk");
    flush();
}

UserDefaults& UserDefaults::standard() {
    static UserDefaults defaults(defaultFile("com.zentavo.recorder"), Persistence::writtenBehind);
    return defaults;
}

std::filesystem::path UserDefaults::defaultFile(std::string_view name) {
    const auto config = xdg::configHome().value_or(xdg::temporaryFolder());
    return config / "Zentavo" / (std::string(name) + ".json");
}

std::optional<nlohmann::json> UserDefaults::value(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto found = values_.find(key);
    if (found == values_.end()) {
        return std::nullopt;
    }
    return *found;
}

void UserDefaults::setValue(const std::string& key, nlohmann::json value) {
    std::unique_lock lock(mutex_);
    values_[key] = std::move(value);
    changed(lock);
}

std::optional<std::vector<std::uint8_t>> UserDefaults::data(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto found = values_.find(key);
    if (found == values_.end() || !found->is_object() || found->size() != 1) {
        return std::nullopt;
    }
    const auto encoded = found->find(dataKey);
    if (encoded == found->end() || !encoded->is_string()) {
        return std::nullopt;
    }
    return base64Decode(encoded->get_ref<const std::string&>());
}

void UserDefaults::setData(const std::string& key, std::span<const std::uint8_t> bytes) {
    std::unique_lock lock(mutex_);
    values_[key] = nlohmann::json {{std::string(dataKey), base64Encode(bytes)}};
    changed(lock);
}

bool UserDefaults::boolValue(const std::string& key) const {
    const auto stored = value(key);
    if (!stored) {
        return false;
    }
    if (stored->is_boolean()) {
        return stored->get<bool>();
    }
    if (stored->is_number()) {
        return stored->get<double>() != 0;
    }
    return false;
}

std::optional<std::string> UserDefaults::stringValue(const std::string& key) const {
    const auto stored = value(key);
    if (!stored || !stored->is_string()) {
        return std::nullopt;
    }
    return stored->get<std::string>();
}

void UserDefaults::removeValue(const std::string& key) {
    std::unique_lock lock(mutex_);
    if (values_.erase(key) > 0) {
        changed(lock);
    }
}

std::vector<std::string> UserDefaults::keys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> result;
    for (const auto& item : values_.items()) {
        result.push_back(item.key());
    }
    return result;
}

bool UserDefaults::startedFromUnreadableFile() const {
    std::lock_guard lock(mutex_);
    return startedFromUnreadableFile_;
}

namespace {

// How far a file too large to read is read on for the one value cut off at the size bound: an
// older writer stored the recording settings far beyond that bound, with the protected
// applications at their end.
constexpr std::size_t kMaximumSalvagedFileBytes = 4 * kMaximumDefaultsBytes;

bool isBase64Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
}

// The whole groups of four at the start of the text, decoded.
std::optional<std::vector<std::uint8_t>> decodedWholeGroups(std::string_view encoded) {
    encoded = encoded.substr(0, encoded.size() - encoded.size() % 4);
    if (encoded.empty()) return std::nullopt;
    return base64Decode(encoded);
}

// The readings of an encoded text with bytes outside the alphabet in it (a NUL, 0xFF, an overlong
// 0xC0 0x80 that the file's own reader refuses). A damaged byte may have been stepped in, or may
// stand for the character it replaced, one for each byte or one for a run of them; each reading
// keeps what lies after the damage in its place for one of those. A JSON escape of a slash
// ("\/") reads as the slash in the first.
std::vector<std::vector<std::uint8_t>> damagedReadings(std::string_view encoded) {
    std::string withoutDamage;
    std::string characterPerByte;
    std::string characterPerRun;
    bool inRun = false;
    for (const char c : encoded) {
        if (isBase64Character(c)) {
            withoutDamage += c;
            characterPerByte += c;
            characterPerRun += c;
            inRun = false;
            continue;
        }
        characterPerByte += 'A';
        if (!inRun) characterPerRun += 'A';
        inRun = true;
    }
    std::vector<std::vector<std::uint8_t>> readings;
    for (const std::string* text : {&withoutDamage, &characterPerByte, &characterPerRun}) {
        if (text != &withoutDamage && *text == withoutDamage) continue;
        if (text == &characterPerRun && characterPerRun == characterPerByte) continue;
        if (auto bytes = decodedWholeGroups(*text)) readings.push_back(std::move(*bytes));
    }
    return readings;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> UserDefaults::salvagedData(const std::string& key) const {
    auto salvaged = salvagedReadings(key);
    if (!salvaged || salvaged->readings.empty()) return std::nullopt;
    return std::move(salvaged->readings.front());
}

std::optional<UserDefaults::Salvaged> UserDefaults::salvagedReadings(const std::string& key) const {
    std::optional<std::vector<std::uint8_t>> contents;
    bool whole = true;
    {
        std::lock_guard lock(mutex_);
        contents = unreadableContents_;
        whole = unreadableContentsAreWhole_;
    }
    if (!contents) return std::nullopt;
    for (;;) {
        const std::string_view text(reinterpret_cast<const char*>(contents->data()), contents->size());
        // Damage in another key's value does not hide ours: only our member is read.
        const json::ScannedMember member = json::scanTopLevelMember(text, key);
        if (member.outcome == json::ScannedMember::Outcome::absent) return std::nullopt;
        const json::ScannedMember data = json::scanTopLevelMember(member.text, dataKey);
        if (data.outcome == json::ScannedMember::Outcome::complete) {
            try {
                const json::Value encoded = json::parse(data.text);
                if (!encoded.is_string()) return std::nullopt;
                const auto& inner = encoded.get_ref<const std::string&>();
                if (auto bytes = base64Decode(inner)) return Salvaged{.readings = {std::move(*bytes)}, .isCutOff = false};
                // Written with an escape the encoding's alphabet does not hold ("\u0000").
                Salvaged salvaged{.readings = damagedReadings(inner), .isCutOff = false};
                if (salvaged.readings.empty()) return std::nullopt;
                return salvaged;
            } catch (const json::DecodingError&) {
            }
            // Bytes the reader refuses inside the encoded text, which the scan stepped over.
            if (data.text.size() < 2 || !data.text.starts_with('"') || !data.text.ends_with('"')) return std::nullopt;
            Salvaged salvaged{.readings = damagedReadings(data.text.substr(1, data.text.size() - 2)), .isCutOff = false};
            if (salvaged.readings.empty()) return std::nullopt;
            return salvaged;
        }
        if (data.outcome != json::ScannedMember::Outcome::cutOff || !data.text.starts_with('"')) return std::nullopt;
        if (!whole) {
            // Cut at the size bound: the rest of the value may be on disk still.
            whole = true;
            try {
                const ScopedAllowBlocking reading("a file too large to read is read on once, for what it holds of a value the "
                                                  "cut fell in");
                const UniqueFd fd = openRegularFile(file_);
                FilePrefix longer = readPrefix(fd.get(), file_, kMaximumSalvagedFileBytes);
                if (longer.bytes.size() > contents->size()) {
                    contents = std::move(longer.bytes);
                    continue;
                }
            } catch (const FileError& error) {
                defaultsLogger().error("Could not read on in the defaults that were too large: " + error.message());
            }
        }
        // The text broke inside the data string: what follows its opening quote is the start of
        // the encoded bytes, whole groups of four of which still decode.
        std::string_view encoded = data.text.substr(1);
        while (!encoded.empty() && (encoded.back() == '\n' || encoded.back() == '\r')) encoded.remove_suffix(1);
        Salvaged salvaged{.isCutOff = true};
        if (std::all_of(encoded.begin(), encoded.end(), isBase64Character)) {
            if (auto bytes = decodedWholeGroups(encoded)) salvaged.readings.push_back(std::move(*bytes));
        } else {
            salvaged.readings = damagedReadings(encoded);
        }
        if (salvaged.readings.empty()) return std::nullopt;
        return salvaged;
    }
}

std::optional<std::filesystem::path> UserDefaults::keepUnreadableFile() {
    // Not beside a write that may be keeping the same file aside.
    std::lock_guard writing(writeMutex_);
    std::lock_guard lock(mutex_);
    if (unreadableCopy_ || !unreadableFileKept_) return unreadableCopy_;
    // The file itself stays where it is until its replacement is written: a launch that ends
    // before writing, or whose writes fail, finds it again.
    try {
        std::filesystem::create_directories(file_.parent_path());
        if (unreadableContents_ && unreadableContentsAreWhole_) {
            try {
                unreadableCopy_ = keepUnreadableCopy(file_.parent_path(), file_.filename().string(), "",
                                                     std::span<const std::uint8_t>(*unreadableContents_), 0600);
            } catch (const FileError& error) {
                // No room for a copy (a full disk): a second name needs none.
                defaultsLogger().error("Could not copy the unreadable defaults: " + error.message());
                unreadableCopy_ = linkAsUnreadable(file_);
            }
        } else {
            unreadableCopy_ = linkAsUnreadable(file_);
        }
        unreadableFileKept_ = false;
        defaultsLogger().notice("Kept the unreadable defaults at " + unreadableCopy_->string() + ".");
    } catch (const FileError& error) {
        defaultsLogger().error("Could not keep the unreadable defaults: " + error.message());
    } catch (const std::filesystem::filesystem_error& error) {
        defaultsLogger().error(std::string("Could not keep the unreadable defaults: ") + error.what());
    }
    return unreadableCopy_;
}

bool UserDefaults::lastWriteSucceeded() const {
    std::lock_guard lock(mutex_);
    return !lastWriteFailure_;
}

std::optional<std::string> UserDefaults::lastWriteFailure() const {
    std::lock_guard lock(mutex_);
    return lastWriteFailure_;
}

void UserDefaults::setWriteOutcomeHandler(std::function<void(const std::optional<std::string>&)> handler) {
    std::lock_guard lock(handlerMutex_);
    writeOutcomeHandler_ = std::move(handler);
}

bool UserDefaults::flush() {
    writePending();
    std::lock_guard lock(mutex_);
    return writtenCount_ == changeCount_;
}

void UserDefaults::writeSoon() {
    if (persistence_ == Persistence::writtenBehind) writeBehind_->writeNow();
}

void UserDefaults::changed(std::unique_lock<std::mutex>& lock) {
    ++changeCount_;
    if (persistence_ == Persistence::immediate) {
        lock.unlock();
        writePending();
        return;
    }
    if (writeScheduled_) return;
    writeScheduled_ = true;
    writeBehind_->schedule();
}

void UserDefaults::writeOnSchedule() {
    writePending();
    std::lock_guard lock(mutex_);
    // Changes made while this write waited on the disk get the next one, a delay from now; one
    // write at a time, however slow the disk. A failed write waits for the next change.
    if (writtenCount_ != changeCount_ && !lastWriteFailure_) {
        writeBehind_->schedule();
    } else {
        writeScheduled_ = false;
    }
}

void UserDefaults::writePending() {
    {
        std::lock_guard writing(writeMutex_);
        std::string text;
        std::uint64_t snapshot = 0;
        bool keepAside = false;
        {
            std::lock_guard lock(mutex_);
            if (writtenCount_ == changeCount_) return;
            text = serializedDefaults(values_);
            snapshot = changeCount_;
            keepAside = unreadableFileKept_;
        }
        std::optional<std::string> failure;
        bool keptAside = false;
        // A file the next launch would refuse loses every setting in it, not only the one that
        // outgrew the bounds: the last one written stays instead.
        if (const auto refused = refusedByTheReader(text)) failure = "Did not write " + file_.string() + ": " + *refused + ".";
        try {
            if (!failure) {
                std::filesystem::create_directories(file_.parent_path());
                // What could not be read is kept for the user to recover, beside any copy kept
                // earlier, but only once the replacement is on disk: a write that fails (a full
                // disk) leaves the file where the next launch reads it, and salvages from it, again.
                std::function<void()> beforeReplacing;
                if (keepAside) {
                    beforeReplacing = [this, &keptAside] {
                        if (const auto copy = keepAsideBeforeReplacing(file_)) {
                            defaultsLogger().notice("Kept the unreadable defaults at " + copy->string() + ".");
                        }
                        keptAside = true;
                    };
                }
                writeFileAtomically(file_, text, 0600, beforeReplacing);
            }
        } catch (const FileError& error) {
            failure = error.message();
        } catch (const std::filesystem::filesystem_error& error) {
            failure = std::string("Could not write ") + file_.string() + ": " + error.code().message();
        }
        if (failure) defaultsLogger().error("Could not save the defaults: " + *failure);
        std::lock_guard lock(mutex_);
        if (keptAside) unreadableFileKept_ = false;
        // A failure is told every time (the caller may have dismissed the last word of it), a
        // success only when it ends failures.
        if (failure || lastWriteFailure_) pendingOutcomes_.push_back(failure);
        lastWriteFailure_ = failure;
        if (!failure) writtenCount_ = snapshot;
    }
    // Not under the write lock: a handler that waits for a write, or writes, must not wait for
    // itself, and the next write need not wait for the handler.
    deliverOutcomes();
}

void UserDefaults::deliverOutcomes() {
    // The handler's own changes queue behind the outcome it is handling; the loop below hands
    // them over once it returns.
    if (deliveringThread_.load() == std::this_thread::get_id()) return;
    std::lock_guard handling(handlerMutex_);
    deliveringThread_.store(std::this_thread::get_id());
    struct Done {
        std::atomic<std::thread::id>& thread;
        ~Done() { thread.store(std::thread::id()); }
    } done{deliveringThread_};
    for (;;) {
        std::optional<std::string> outcome;
        {
            std::lock_guard lock(mutex_);
            if (pendingOutcomes_.empty()) break;
            outcome = std::move(pendingOutcomes_.front());
            pendingOutcomes_.pop_front();
        }
        if (writeOutcomeHandler_) writeOutcomeHandler_(outcome);
    }
}

}  // namespace zentavo::platform
