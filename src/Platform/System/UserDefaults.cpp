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

// Far beyond any real set of defaults; a larger file is kept aside as unreadable, and so is one
// within the limit that holds more than the bounds allow (tiny values by the million, one huge
// string), which would cost many times its size to parse.
constexpr std::size_t kMaximumDefaultsBytes = 16 * 1024 * 1024;
constexpr json::DocumentBounds kDefaultsBounds{
    .maximumValues = 1'000'000, .maximumObjectMembers = 4096, .maximumStringBytes = 1024 * 1024, .maximumNumberBytes = 128};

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

bool isBase64Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
}

}  // namespace

std::optional<std::vector<std::uint8_t>> UserDefaults::salvagedData(const std::string& key) const {
    std::optional<std::vector<std::uint8_t>> contents;
    {
        std::lock_guard lock(mutex_);
        contents = unreadableContents_;
    }
    if (!contents) return std::nullopt;
    const std::string_view text(reinterpret_cast<const char*>(contents->data()), contents->size());
    // Damage in another key's value does not hide ours: only our member is read.
    const json::ScannedMember member = json::scanTopLevelMember(text, key);
    if (member.outcome == json::ScannedMember::Outcome::absent) return std::nullopt;
    const json::ScannedMember data = json::scanTopLevelMember(member.text, dataKey);
    if (data.outcome == json::ScannedMember::Outcome::complete) {
        try {
            const json::Value encoded = json::parse(data.text);
            if (!encoded.is_string()) return std::nullopt;
            return base64Decode(encoded.get<std::string>());
        } catch (const json::DecodingError&) {
            return std::nullopt;
        }
    }
    if (data.outcome != json::ScannedMember::Outcome::cutOff || !data.text.starts_with('"')) return std::nullopt;
    // The text broke inside the data string: what follows its opening quote is the start of
    // the encoded bytes, whole groups of four of which still decode.
    std::string_view encoded = data.text.substr(1);
    while (!encoded.empty() && (encoded.back() == '\n' || encoded.back() == '\r')) encoded.remove_suffix(1);
    for (const char c : encoded) {
        if (!isBase64Character(c)) return std::nullopt;
    }
    encoded = encoded.substr(0, encoded.size() - encoded.size() % 4);
    if (encoded.empty()) return std::nullopt;
    return base64Decode(encoded);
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
    try {
        std::filesystem::create_directories(file_.parent_path());
        // What could not be read is kept for the user to recover, beside any copy kept earlier,
        // but only once the replacement is on disk: a write that fails (a full disk) leaves the
        // file where the next launch reads it, and salvages from it, again.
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
    } catch (const FileError& error) {
        failure = error.message();
    } catch (const std::filesystem::filesystem_error& error) {
        failure = std::string("Could not write ") + file_.string() + ": " + error.code().message();
    }
    if (failure) defaultsLogger().error("Could not save the defaults: " + *failure);
    bool report = false;
    {
        std::lock_guard lock(mutex_);
        if (keptAside) unreadableFileKept_ = false;
        // A failure is told every time (the caller may have dismissed the last word of it), a
        // success only when it ends failures.
        report = failure || lastWriteFailure_;
        lastWriteFailure_ = failure;
        if (!failure) writtenCount_ = snapshot;
    }
    if (report) {
        std::lock_guard lock(handlerMutex_);
        if (writeOutcomeHandler_) writeOutcomeHandler_(failure);
    }
}

}  // namespace zentavo::platform
