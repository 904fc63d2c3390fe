#include "ZentavoCore/Settings/RecordingSettingsStore.h"

#include <algorithm>
#include <exception>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "Foundation/Concurrency/BlockingCall.h"
#include "Foundation/Files/FileError.h"
#include "Foundation/Files/UnreadableCopy.h"
#include "Foundation/Hashing/KeyedHash.h"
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
    // The document read as a whole already: a scan for the two members costs a walk over its
    // bytes, where parsing it again would cost its whole tree.
    const std::string_view document(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    constexpr std::string_view lists[] = {"applicationSelections", "protectedApplicationIDs"};
    bool present[2] = {false, false};
    for (std::size_t index = 0; index < 2; ++index) {
        const json::ScannedMember member = json::scanTopLevelMember(document, lists[index]);
        if (member.outcome == json::ScannedMember::Outcome::absent) continue;
        std::string_view value = member.text;
        while (!value.empty() && std::string_view(" \t\r\n").find(value.back()) != std::string_view::npos) value.remove_suffix(1);
        if (value == "null") return std::string(lists[index]) + " is null.";
        present[index] = true;
    }
    if (present[0] != present[1]) return std::string(present[0] ? lists[1] : lists[0]) + " is missing.";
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
    TextSet rows;
    for (const auto& row : settings.applicationSelections) rows.insert(row.identity.id());
    for (const std::string& id : settings.protectedApplicationIDs) {
        if (!rows.contains(id)) return "The protected application " + id + " has no row in applicationSelections.";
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

// A list of texts, read strictly; absent when the text is anything else.
std::optional<std::multiset<std::string>> listOfTexts(std::string_view text) {
    try {
        const json::Value value = json::parse(text);
        if (!value.is_array()) return std::nullopt;
        std::multiset<std::string> ids;
        for (const json::Value& item : value) {
            if (!item.is_string()) return std::nullopt;
            ids.insert(item.get<std::string>());
        }
        return ids;
    } catch (const json::DecodingError&) {
        return std::nullopt;
    }
}

// The complete entries of a list of texts whose text ends at a cut, each read strictly; absent
// when there is none, or when what comes before the cut is not such a list. An entry the cut
// fell in is not one: its text is not what was written.
std::optional<std::multiset<std::string>> entriesBeforeTheCut(std::string_view list, bool* listCutOff) {
    if (!list.starts_with('[')) return std::nullopt;
    const auto trimmed = [](std::string_view text) {
        while (!text.empty() && std::string_view(" \t\r\n").find(text.back()) != std::string_view::npos) text.remove_suffix(1);
        return text;
    };
    // Cut after an entry: the list up to there, closed.
    std::string_view whole = trimmed(list);
    if (whole.ends_with(',')) whole = trimmed(whole.substr(0, whole.size() - 1));
    auto ids = listOfTexts(std::string(whole) + "]");
    if (!ids) {
        // Cut inside an entry: the list up to the comma before it. The texts are walked forwards
        // so that a comma inside one is not taken for a separator.
        std::size_t lastSeparator = std::string_view::npos;
        for (std::size_t at = 1; at < list.size();) {
            if (list[at] == '"') {
                std::size_t end = at + 1;
                while (end < list.size() && list[end] != '"') end += list[end] == '\\' ? 2 : 1;
                at = end + 1;
            } else {
                if (list[at] == ',') lastSeparator = at;
                ++at;
            }
        }
        if (lastSeparator != std::string_view::npos) ids = listOfTexts(std::string(list.substr(0, lastSeparator)) + "]");
    }
    if (!ids || ids->empty()) return std::nullopt;
    if (listCutOff != nullptr) *listCutOff = true;
    return ids;
}

}  // namespace

std::optional<std::multiset<std::string>> salvageProtectedApplicationIDs(std::span<const std::uint8_t> document,
                                                                          bool documentIsCutOff, bool* listCutOff) {
    if (listCutOff != nullptr) *listCutOff = false;
    const std::string_view text(reinterpret_cast<const char*>(document.data()), document.size());
    // Only the list's own value is read strictly: damage anywhere else in the document does
    // not cost an intact list.
    const json::ScannedMember list = json::scanTopLevelMember(text, "protectedApplicationIDs");
    if (list.outcome == json::ScannedMember::Outcome::cutOff && documentIsCutOff) {
        // The stored settings end inside the list: its entries before the cut are as written.
        return entriesBeforeTheCut(list.text, listCutOff);
    }
    if (list.outcome != json::ScannedMember::Outcome::complete) return std::nullopt;
    return listOfTexts(list.text);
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
    if (recoveredProtectedApplicationIDs && protectedListCutOff) {
        // Entries after the cut are gone, and no one can say how many.
        text += " The list of protected applications was cut off and could only be read in part: protect your "
                "applications again before recording.";
        for (std::size_t index = 0; index < kept.size(); ++index) {
            text += index == 0 ? " " : index + 1 == kept.size() ? " and " : ", ";
            text += "\"" + std::string(kept[index]) + "\"";
        }
        if (!kept.empty()) text += kept.size() == 1 ? " is still protected." : " are still protected.";
    } else if (recoveredProtectedApplicationIDs && lost == 0) {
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

RecordingSettingsTooLargeError::RecordingSettingsTooLargeError(std::size_t bytes, std::size_t maximumBytes)
    : bytes_(bytes), maximumBytes_(maximumBytes) {}

std::string RecordingSettingsTooLargeError::message() const {
    return "The recording settings were not saved: the protected and selected applications alone take " +
           std::to_string(bytes_) + " bytes, more than the " + std::to_string(maximumBytes_) +
           " bytes the settings can hold. The settings saved before are kept; remove some protected or selected "
           "applications to save again.";
}

// The encoded text must stay a value the defaults file reads back, with room beside it for
// everything else that file holds.
static_assert(RecordingSettingsStore::standardMaximumDocumentBytes <= platform::UserDefaults::maximumDataBytes);
static_assert((RecordingSettingsStore::standardMaximumDocumentBytes + 2) / 3 * 4 <=
              platform::UserDefaults::maximumFileBytes / 2);

RecordingSettingsStore::RecordingSettingsStore(platform::UserDefaults& defaults, std::string key,
                                               std::size_t maximumDocumentBytes)
    : defaults_(defaults),
      key_(std::move(key)),
      maximumDocumentBytes_(std::min(maximumDocumentBytes, platform::UserDefaults::maximumDataBytes)) {}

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
            if (const auto salvaged = defaults_.salvagedReadings(key_)) {
                // The first reading that gives the list is the one the damage did not reach there.
                for (const auto& reading : salvaged->readings) {
                    bool cutOff = false;
                    reset.recoveredProtectedApplicationIDs =
                        salvageProtectedApplicationIDs(reading, salvaged->isCutOff, &cutOff);
                    reset.protectedListCutOff = cutOff;
                    if (reset.recoveredProtectedApplicationIDs) break;
                }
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

namespace {

// Whether a row may be left out of a document that does not fit, and how readily: 0 for never
// (it holds a choice of the user's, or protection), 2 for an application discovery has not seen
// running since it was stored, 1 for a running one, which the next discovery lists again.
int dropPriority(const PersistedApplicationSelection& row, const TextSet& kept) {
    if (row.isSelected || kept.contains(row.identity.id())) return 0;
    return row.isRunning ? 1 : 2;
}

// The settings and their text, without as few of the rows they may drop as leave that text within
// `maximumBytes`; throws RecordingSettingsTooLargeError when dropping all of them is not enough.
// Each row is encoded once and the text put together from those: the list can hold rows by the
// hundred thousand, and encoding it whole again after each choice would cost seconds.
std::pair<RecordingSettings, std::string> storedForm(RecordingSettings settings, std::size_t maximumBytes) {
    std::vector<PersistedApplicationSelection> rows = std::move(settings.applicationSelections);
    settings.applicationSelections.clear();
    const std::string withoutRows = json::encode(settings);
    // Keys are texts between quotes that a text never holds unescaped, so this is the list's
    // own place.
    constexpr std::string_view emptyList = "\"applicationSelections\":[]";
    const std::size_t listAt = withoutRows.find(emptyList);
    if (listAt == std::string::npos) throw json::EncodingError({}, "The application list has no place in the settings.");
    const std::size_t rowsAt = listAt + emptyList.size() - 1;

    std::vector<std::string> texts;
    texts.reserve(rows.size());
    std::size_t size = withoutRows.size();
    for (const auto& row : rows) {
        texts.push_back(json::encode(row));
        size += texts.back().size() + 1;
    }
    if (!rows.empty()) --size;  // n rows, n - 1 commas

    std::vector<bool> dropped(rows.size(), false);
    if (size > maximumBytes) {
        TextSet kept(settings.protectedApplicationIDs.begin(), settings.protectedApplicationIDs.end());
        if (settings.liveAudioMeetingApplicationID) kept.insert(*settings.liveAudioMeetingApplicationID);
        std::vector<std::size_t> candidates;
        for (std::size_t index = 0; index < rows.size(); ++index) {
            if (dropPriority(rows[index], kept) > 0) candidates.push_back(index);
        }
        // The stalest first, and among them the largest, so the fewest rows go; then the later ones.
        std::sort(candidates.begin(), candidates.end(), [&](std::size_t a, std::size_t b) {
            const int priorityA = dropPriority(rows[a], kept);
            const int priorityB = dropPriority(rows[b], kept);
            if (priorityA != priorityB) return priorityA > priorityB;
            if (texts[a].size() != texts[b].size()) return texts[a].size() > texts[b].size();
            return a > b;
        });
        std::size_t remaining = rows.size();
        for (const std::size_t index : candidates) {
            if (size <= maximumBytes) break;
            dropped[index] = true;
            size -= texts[index].size() + (--remaining > 0 ? 1 : 0);
        }
        if (size > maximumBytes) throw RecordingSettingsTooLargeError(size, maximumBytes);
    }
    std::string text;
    text.reserve(size);
    text.append(withoutRows, 0, rowsAt);
    bool first = true;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        if (dropped[index]) continue;
        if (!first) text += ',';
        text += texts[index];
        first = false;
        settings.applicationSelections.push_back(std::move(rows[index]));
    }
    text.append(withoutRows, rowsAt);
    return {std::move(settings), std::move(text)};
}

}  // namespace

RecordingSettings RecordingSettingsStore::save(const RecordingSettings& settings) {
    const std::size_t rowsBefore = settings.applicationSelections.size();
    auto [stored, text] = storedForm(settings.validated(), maximumDocumentBytes_);
    if (stored.applicationSelections.size() < rowsBefore) {
        logger().notice("Stored the recording settings without " +
                        std::to_string(rowsBefore - stored.applicationSelections.size()) +
                        " rows of applications that are neither protected nor selected, to stay within " +
                        std::to_string(maximumDocumentBytes_) + " bytes.");
    }
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    if (const auto previous = storedBytes(); previous && previous != lastReadable_ && previous != keptUnreadable_) {
        // Only where load() could not keep the copy (or another writer stored the document):
        // the save must know the copy exists before it replaces what could not be read.
        const ScopedAllowBlocking copying("a document that could not be read is copied before it is replaced");
        keepCopyIfUnreadable(*previous);
    }
    defaults_.setData(key_, bytes);
    lastReadable_ = bytes;
    return stored;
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
