#include "ZentavoCore/Settings/RecordingSettingsStore.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <nlohmann/json.hpp>

#include "Foundation/Concurrency/BlockingCall.h"
#include "Foundation/Files/FileError.h"
#include "Foundation/Files/UnreadableCopy.h"
#include "Foundation/Json/Json.h"
#include "Foundation/Json/ScannedMember.h"
#include "Platform/System/Logger.h"
#include "Platform/System/UserDefaults.h"
#include "ZentavoCore/Settings/ProductInfo.h"

namespace zentavo::core {

namespace {

const platform::Logger& logger() {
    static const platform::Logger instance(std::string(ProductInfo::bundleIdentifier), "Recording");
    return instance;
}

// A bundle identifier the writer can store: it comes from a desktop-entry id or a window
// class, never empty (blank becomes absent) and never holding a NUL.
bool isWritableBundleIdentifier(const std::optional<std::string>& bundle) {
    return !bundle || (!bundle->empty() && bundle->find('\0') == std::string::npos);
}

// The application a protected identifier names, made from the identifier alone the way
// discovery would make it, so it is masked even when its row was lost; absent for an identifier
// that names none (empty, holding a NUL, of no known kind, or not in the form the writer
// writes), which therefore protected nothing and cannot be carried over.
std::optional<ApplicationIdentity> identityNamedBy(std::string_view id) {
    if (id.find('\0') != std::string_view::npos) return std::nullopt;
    std::optional<ApplicationIdentity> identity;
    if (id.starts_with("bundle:")) {
        identity = ApplicationIdentity(id.substr(7), id.substr(7));
    } else if (id.starts_with("name:")) {
        identity = ApplicationIdentity(std::nullopt, id.substr(5));
    }
    if (!identity || identity->id() != id || !isWritableBundleIdentifier(identity->bundleIdentifier)) {
        return std::nullopt;
    }
    return identity;
}

// What an identifier is shown as: the bundle identifier or the name it holds.
std::string_view shownName(std::string_view id) { return id.substr(id.find(':') + 1); }

// Why a document that reads holds what the writer never writes, or nothing. The writer always
// writes both lists; it protects only an application that has a row, and never drops a row.
// The reader takes a missing or null list as empty and an unmatched identifier as nothing, so
// such damage would drop the protection without a word. A document with neither list is the
// short form written by hand and reads as before.
std::optional<std::string> unwrittenValueReason(const std::vector<std::uint8_t>& bytes,
                                                const RecordingSettings& settings) {
    const json::Value document =
        json::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    constexpr std::string_view lists[] = {"applicationSelections", "protectedApplicationIDs"};
    int present = 0;
    for (const std::string_view key : lists) {
        const auto found = document.find(std::string(key));
        if (found == document.end()) continue;
        if (found->is_null()) return std::string(key) + " is null.";
        ++present;
    }
    if (present == 1) {
        return std::string(document.contains(std::string(lists[0])) ? lists[1] : lists[0]) + " is missing.";
    }
    for (const auto& row : settings.applicationSelections) {
        if (!isWritableBundleIdentifier(row.identity.bundleIdentifier)) {
            return "The application \"" + row.lastKnownName + "\" has an empty bundle identifier or one with a NUL.";
        }
    }
    for (const std::string& id : settings.protectedApplicationIDs) {
        if (id.empty() || id.find('\0') != std::string::npos) {
            return std::string("The protected applications hold an empty identifier or one with a NUL.");
        }
    }
    for (const std::string& id : settings.protectedApplicationIDs) {
        const bool hasRow = std::any_of(settings.applicationSelections.begin(), settings.applicationSelections.end(),
                                        [&](const auto& row) { return row.identity.id() == id; });
        if (!hasRow) return "The protected application " + id + " has no row in applicationSelections.";
    }
    return std::nullopt;
}

// The reason a document cannot be read, or holds what the writer never writes; nothing when it
// reads as written.
std::optional<std::string> unreadableReason(const std::vector<std::uint8_t>& bytes) {
    try {
        const auto settings = json::decode<RecordingSettings>(std::span<const std::uint8_t>(bytes));
        return unwrittenValueReason(bytes, settings);
    } catch (const json::DecodingError& error) {
        return error.details();
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

}  // namespace

std::optional<std::multiset<std::string>> salvageProtectedApplicationIDs(std::span<const std::uint8_t> document) {
    const std::string_view text(reinterpret_cast<const char*>(document.data()), document.size());
    // Only the list's own value is read strictly: damage anywhere else in the document does
    // not cost an intact list.
    const json::ScannedMember list = json::scanTopLevelMember(text, "protectedApplicationIDs");
    if (list.outcome != json::ScannedMember::Outcome::complete) return std::nullopt;
    json::Value value;
    try {
        value = json::parse(list.text);
    } catch (const json::DecodingError&) {
        return std::nullopt;
    }
    if (!value.is_array()) return std::nullopt;
    std::multiset<std::string> ids;
    for (const json::Value& item : value) {
        if (!item.is_string()) return std::nullopt;
        ids.insert(item.get<std::string>());
    }
    return ids;
}

std::string RecordingSettingsReset::notice() const {
    std::string text = scope == Scope::recordingSettings
                           ? "The stored recording settings could not be read and were reset to the defaults."
                           : "The stored settings could not be read, so all settings were reset to the defaults.";
    // "Recovered" only when every entry read protects again what it protected before. An entry
    // that names no application (emptied, or given a NUL) stood for an application no one can
    // tell now: the list was not recovered, whatever else of it was, and the user has to hear
    // how many entries to set again and which applications still protect.
    std::vector<std::string_view> kept;
    std::size_t lost = 0;
    if (recoveredProtectedApplicationIDs) {
        const std::string* previous = nullptr;
        for (const std::string& id : *recoveredProtectedApplicationIDs) {
            if (!identityNamedBy(id)) {
                ++lost;
            } else if (previous == nullptr || *previous != id) {
                kept.push_back(shownName(id));
            }
            previous = &id;
        }
    }
    if (recoveredProtectedApplicationIDs && lost == 0) {
        text += " The list of protected applications was recovered.";
    } else if (kept.empty()) {
        text += " The list of protected applications could not be recovered: protect your applications again "
                "before recording.";
    } else {
        text += " The list of protected applications could not be recovered: ";
        text += lost == 1 ? std::string("1 entry could not be read and protects nothing now, so protect that "
                                        "application again before recording. ")
                          : std::to_string(lost) + " entries could not be read and protect nothing now, so protect "
                                                   "those applications again before recording. ";
        for (std::size_t index = 0; index < kept.size(); ++index) {
            if (index > 0) text += index + 1 == kept.size() ? " and " : ", ";
            text += "\"" + std::string(kept[index]) + "\"";
        }
        text += kept.size() == 1 ? " is still protected." : " are still protected.";
    }
    text += copyPath ? " A copy of what could not be read is kept at " + copyPath->string() + "."
                     : std::string(" No copy of what could not be read could be kept.");
    return text;
}

RecordingSettingsStoreError::RecordingSettingsStoreError(std::filesystem::path copyPath, std::string reason)
    : copyPath_(std::move(copyPath)), reason_(std::move(reason)) {}

std::string RecordingSettingsStoreError::message() const {
    return "The stored recording settings could not be read and a copy of them could not be kept, so they were "
           "not replaced. " +
           reason_;
}

RecordingSettingsStore::RecordingSettingsStore(platform::UserDefaults& defaults, std::string key)
    : defaults_(defaults), key_(std::move(key)) {}

std::filesystem::path RecordingSettingsStore::unreadableCopyFolder() const { return defaults_.file().parent_path(); }

std::optional<std::vector<std::uint8_t>> RecordingSettingsStore::storedBytes() const {
    if (auto bytes = defaults_.data(key_)) return bytes;
    // Something other than a data value under our key (hand-edited, or written by a broken
    // build) is just as unreadable, and just as worth keeping.
    if (auto value = defaults_.value(key_)) {
        const std::string text = value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }
    return std::nullopt;
}

RecordingSettings RecordingSettingsStore::resetSettings(const std::optional<std::multiset<std::string>>& recovered) const {
    RecordingSettings settings(RecordingSettings::defaultOutputFolder().string());
    if (recovered) {
        // A protected identifier only masks an application that has a row in the application
        // list, and the rows were lost with the rest: each gets one back, made from its
        // identifier, which discovery completes once the application runs.
        for (const std::string& id : *recovered) {
            // An identifier that names no application is left out (the notice counts it as
            // lost), so the reset itself never stores what the next load would take for damage.
            const auto identity = identityNamedBy(id);
            if (identity && settings.protectedApplicationIDs.insert(id).second) {
                settings.applicationSelections.emplace_back(*identity, identity->nameFallback, std::nullopt, false, false, 0);
            }
        }
    }
    return settings.validated();
}

RecordingSettings RecordingSettingsStore::load() {
    lastLoadReset_.reset();
    std::optional<std::vector<std::uint8_t>> bytes;
    try {
        bytes = storedBytes();
        if (!bytes) {
            if (!defaults_.startedFromUnreadableFile()) {
                return RecordingSettings(RecordingSettings::defaultOutputFolder().string());
            }
            // The whole file of stored settings could not be read; what it still holds of ours
            // may carry the protected applications.
            RecordingSettingsReset reset{.scope = RecordingSettingsReset::Scope::storedSettings};
            if (const auto salvaged = defaults_.salvagedData(key_)) {
                reset.recoveredProtectedApplicationIDs = salvageProtectedApplicationIDs(*salvaged);
            }
            reset.copyPath = defaults_.keepUnreadableFile();
            lastLoadReset_ = reset;
            return resetSettings(reset.recoveredProtectedApplicationIDs);
        }
        if (defaults_.data(key_)) {
            try {
                RecordingSettings settings = json::decode<RecordingSettings>(std::span<const std::uint8_t>(*bytes));
                const auto damage = unwrittenValueReason(*bytes, settings);
                if (!damage) {
                    lastReadable_ = bytes;
                    return settings.validated();
                }
                logger().error("The stored recording settings hold what Zentavo never writes; using the defaults "
                               "until they are saved again. " +
                               *damage);
            } catch (const json::DecodingError& error) {
                logger().error("The stored recording settings could not be read; using the defaults until they are "
                               "saved again. " +
                               error.details());
            }
        } else {
            logger().error("The stored recording settings are not a data value; using the defaults until they are "
                           "saved again.");
        }
    } catch (const std::exception& error) {
        logger().error(std::string("The stored recording settings could not be read: ") + error.what());
    }
    RecordingSettingsReset reset;
    if (bytes) {
        reset.recoveredProtectedApplicationIDs = salvageProtectedApplicationIDs(*bytes);
        try {
            reset.copyPath = keepCopyIfUnreadable(*bytes);
            keptUnreadable_ = bytes;
        } catch (const RecordingSettingsStoreError&) {
            // Logged; the next save tries again and refuses to replace the document meanwhile.
        }
    }
    lastLoadReset_ = reset;
    return resetSettings(reset.recoveredProtectedApplicationIDs);
}

void RecordingSettingsStore::save(const RecordingSettings& settings) {
    const std::string text = json::encode(settings.validated());
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    if (const auto previous = storedBytes(); previous && previous != lastReadable_ && previous != keptUnreadable_) {
        // Only where load() could not keep the copy (or another writer stored the document):
        // the save must know the copy exists before it replaces what could not be read.
        const ScopedAllowBlocking copying("a document that could not be read is copied before it is replaced");
        keepCopyIfUnreadable(*previous);
    }
    defaults_.setData(key_, bytes);
    lastReadable_ = bytes;
}

std::optional<std::filesystem::path> RecordingSettingsStore::keepCopyIfUnreadable(const std::vector<std::uint8_t>& bytes) {
    const bool isData = defaults_.data(key_).has_value();
    std::optional<std::string> reason = isData ? unreadableReason(bytes) : std::optional<std::string>("not a data value");
    if (!reason) return std::nullopt;

    const std::filesystem::path folder = unreadableCopyFolder();
    std::filesystem::path path;
    try {
        std::filesystem::create_directories(folder);
        // An earlier copy is never replaced: each unreadable document gets its own file.
        path = keepUnreadableCopy(folder, key_, ".json", std::span<const std::uint8_t>(bytes), 0600);
    } catch (const FileError& error) {
        logger().fault("Could not keep the unreadable recording settings: " + error.message());
        throw RecordingSettingsStoreError(error.path(), error.message());
    } catch (const std::filesystem::filesystem_error& error) {
        logger().fault(std::string("Could not keep the unreadable recording settings: ") + error.what());
        throw RecordingSettingsStoreError(folder, error.code().message());
    }
    logger().notice("Kept the unreadable recording settings at " + path.string() + " (" + *reason + ").");
    return path;
}

}  // namespace zentavo::core
