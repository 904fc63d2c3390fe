#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "Foundation/Files/AtomicFile.h"
#include "Foundation/Files/RegularFile.h"
#include "Foundation/Json/Json.h"
#include "Platform/System/Logger.h"
#include "Platform/System/UserDefaults.h"
#include "ZentavoCore/Settings/RecordingSettingsStore.h"

namespace zentavo::core {
namespace {

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

class RecordingSettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("zentavo-settings-store-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::filesystem::path defaultsFile() const { return folder_ / "defaults.json"; }
    std::filesystem::path copy(std::string_view suffix) const {
        return folder_ / (std::string(RecordingSettingsStore::standardKey) + std::string(suffix));
    }
    static RecordingSettings fresh() { return RecordingSettings(RecordingSettings::defaultOutputFolder().string()); }

    std::filesystem::path folder_;
};

TEST_F(RecordingSettingsStoreTest, NothingStoredLoadsTheDefaults) {
    platform::UserDefaults defaults(defaultsFile());
    RecordingSettingsStore store(defaults);
    EXPECT_EQ(store.load(), fresh());
    EXPECT_FALSE(std::filesystem::exists(defaultsFile()));  // load() writes nothing
}

TEST_F(RecordingSettingsStoreTest, SavedSettingsSurviveARestartValidatedAndWithoutTheWindow) {
    RecordingSettings settings("/recordings");
    settings.sourceMode = SourceMode::selectedWindow;
    settings.selectedWindow = SelectedWindowReference{ApplicationIdentity("com.example.mail", "Mail"), 12, 3};
    settings.customVideoBitrate = 500'000;
    settings.protectedApplicationIDs = {"bundle:com.example.bank"};
    {
        platform::UserDefaults defaults(defaultsFile());
        RecordingSettingsStore(defaults).save(settings);
        const auto bytes = defaults.data(std::string(RecordingSettingsStore::standardKey)).value();
        const std::string stored(bytes.begin(), bytes.end());
        EXPECT_NE(stored.find(R"("customVideoBitrate":1000000})"), std::string::npos) << stored;
    }
    platform::UserDefaults reopened(defaultsFile());
    RecordingSettings expected = settings;
    expected.selectedWindow.reset();
    expected.customVideoBitrate = 1'000'000;
    EXPECT_EQ(RecordingSettingsStore(reopened).load(), expected);
}

TEST_F(RecordingSettingsStoreTest, LoadValidatesWhatItReads) {
    platform::UserDefaults defaults(defaultsFile());
    defaults.setData("custom.key", bytesOf(R"({"microphoneGain":7.5,"stabilizationDelayMilliseconds":3,)"
                                           R"("outputFolderPath":""})"));
    RecordingSettings expected = fresh();
    expected.microphoneGain = 2;
    expected.stabilizationDelayMilliseconds = 50;
    EXPECT_EQ(RecordingSettingsStore(defaults, "custom.key").load(), expected);
}

// The stored form of a whole document that must not be mixed with the defaults when one of its
// values is unreadable: the protected list must not survive alone, nor vanish without a copy.
TEST_F(RecordingSettingsStoreTest, UnreadableSettingsAreLoggedAndKeptBeforeBeingReplaced) {
    const std::vector<std::string> documents = {
        R"({"protectedApplicationIDs":["bundle:com.example.bank"],"frameRate":24})",
        R"({"protectedApplicationIDs":["bundle:com.example.bank"],"resolution":"8k"})",
        R"({"protectedApplicationIDs":["bundle:com.example.bank"],"showsCursor":"yes"})",
        R"({"protectedApplicationIDs":["bundle:com.example.bank"],"fixedDisplayID":-4})",
        R"({"protectedApplicationIDs":["bundle:com.exa)",
        "\xff\xfe not json",
    };
    const std::string key(RecordingSettingsStore::standardKey);
    for (const std::string& document : documents) {
        SCOPED_TRACE(document);
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        platform::UserDefaults defaults(defaultsFile());
        defaults.setData(key, bytesOf(document));

        std::mutex mutex;
        std::vector<std::string> errors;
        platform::LogObserver observer([&](const platform::LogRecord& record) {
            std::lock_guard lock(mutex);
            if (record.level >= platform::LogLevel::error && record.category == "Recording") {
                errors.push_back(record.message);
            }
        });

        RecordingSettingsStore store(defaults);
        const RecordingSettings loaded = store.load();
        EXPECT_EQ(loaded, fresh());
        {
            std::lock_guard lock(mutex);
            EXPECT_EQ(errors.size(), 1u);
        }
        EXPECT_FALSE(std::filesystem::exists(copy(".unreadable.json")));

        store.save(loaded);
        ASSERT_TRUE(std::filesystem::exists(copy(".unreadable.json")));
        EXPECT_EQ(readRegularFile(copy(".unreadable.json"), 1 << 26), bytesOf(document));
        EXPECT_EQ(store.load(), fresh());

        // Later saves replace readable settings and keep nothing more.
        store.save(loaded);
        EXPECT_FALSE(std::filesystem::exists(copy(".unreadable-2.json")));
    }
}

TEST_F(RecordingSettingsStoreTest, EveryUnreadableDocumentGetsItsOwnCopy) {
    const std::string key(RecordingSettingsStore::standardKey);
    platform::UserDefaults defaults(defaultsFile());
    RecordingSettingsStore store(defaults);

    defaults.setData(key, bytesOf("{broken"));
    store.save(store.load());
    defaults.setData(key, bytesOf("{broken"));  // the same document again: one copy suffices
    store.save(store.load());
    defaults.setValue(key, "written as a plain string");  // not even a data value
    store.save(store.load());

    EXPECT_EQ(readRegularFile(copy(".unreadable.json"), 1 << 26), bytesOf("{broken"));
    EXPECT_EQ(readRegularFile(copy(".unreadable-2.json"), 1 << 26), bytesOf(R"("written as a plain string")"));
    EXPECT_FALSE(std::filesystem::exists(copy(".unreadable-3.json")));
}

TEST_F(RecordingSettingsStoreTest, UnreadableSettingsThatCannotBeKeptAreNotReplaced) {
    // The copy's folder does not exist, so keeping it fails.
    const std::string key = "missing-folder/settings";
    platform::UserDefaults defaults(defaultsFile());
    defaults.setData(key, bytesOf("{broken"));
    RecordingSettingsStore store(defaults, key);
    EXPECT_THROW(store.save(store.load()), RecordingSettingsStoreError);
    EXPECT_EQ(defaults.data(key), bytesOf("{broken"));
}

TEST_F(RecordingSettingsStoreTest, ASaveThatCannotBeEncodedChangesNothing) {
    const std::string key(RecordingSettingsStore::standardKey);
    platform::UserDefaults defaults(defaultsFile());
    RecordingSettingsStore store(defaults);
    RecordingSettings kept("/kept");
    store.save(kept);

    for (int field = 0; field < 3; ++field) {
        RecordingSettings broken("/broken");
        if (field == 0) broken.systemAudioGain = std::numeric_limits<float>::quiet_NaN();
        if (field == 1) broken.microphoneGain = std::numeric_limits<float>::quiet_NaN();
        if (field == 2) broken.stabilizationDelayMilliseconds = std::numeric_limits<double>::quiet_NaN();
        EXPECT_THROW(store.save(broken), json::EncodingError);
        EXPECT_EQ(store.load(), kept);
    }
}

}  // namespace
}  // namespace zentavo::core
