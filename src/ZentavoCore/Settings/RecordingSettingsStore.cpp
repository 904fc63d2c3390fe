#include "ZentavoCore/Settings/RecordingSettingsStore.h"

#include <exception>
#include <utility>

#include "Foundation/Files/FileError.h"
#include "Foundation/Files/UnreadableCopy.h"
#include "Foundation/Json/Json.h"
#include "Platform/System/Logger.h"
#include "Platform/System/UserDefaults.h"
#include "ZentavoCore/Settings/ProductInfo.h"

namespace zentavo::core {

namespace {

const platform::Logger& logger() {
    static const platform::Logger instance(std::string(ProductInfo::bundleIdentifier), "Recording");
    return instance;
}

// The reason a document cannot be read, or nothing when it reads.
std::optional<std::string> unreadableReason(const std::vector<std::uint8_t>& bytes) {
    try {
        (void)json::decode<RecordingSettings>(std::span<const std::uint8_t>(bytes));
        return std::nullopt;
    } catch (const json::DecodingError& error) {
        return error.details();
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

}  // namespace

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

RecordingSettings RecordingSettingsStore::load() {
    try {
        const auto bytes = storedBytes();
        if (!bytes) return RecordingSettings(RecordingSettings::defaultOutputFolder().string());
        if (defaults_.data(key_)) {
            try {
                RecordingSettings settings = json::decode<RecordingSettings>(std::span<const std::uint8_t>(*bytes));
                lastReadable_ = bytes;
                return settings.validated();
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
    return RecordingSettings(RecordingSettings::defaultOutputFolder().string());
}

void RecordingSettingsStore::save(const RecordingSettings& settings) {
    const std::string text = json::encode(settings.validated());
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    if (const auto previous = storedBytes(); previous && previous != lastReadable_) {
        keepCopyIfUnreadable(*previous);
    }
    defaults_.setData(key_, bytes);
    lastReadable_ = bytes;
}

void RecordingSettingsStore::keepCopyIfUnreadable(const std::vector<std::uint8_t>& bytes) {
    const bool isData = defaults_.data(key_).has_value();
    std::optional<std::string> reason = isData ? unreadableReason(bytes) : std::optional<std::string>("not a data value");
    if (!reason) return;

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
}

}  // namespace zentavo::core
