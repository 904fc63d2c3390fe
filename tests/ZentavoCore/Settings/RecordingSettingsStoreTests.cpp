#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Foundation/Files/AtomicFile.h"
#include "Foundation/Files/FilesTestSupport.h"
#include "Foundation/Files/RegularFile.h"
#include "Foundation/Json/Json.h"
#include "Platform/System/Logger.h"
#include "Platform/System/UserDefaults.h"
#include "ZentavoCore/Settings/RecordingSettingsStore.h"

namespace zentavo::core {
namespace {

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// A list as the salvage reads it, each entry once.
std::optional<std::multiset<std::string>> asRead(const std::optional<std::set<std::string>>& ids) {
    if (!ids) return std::nullopt;
    return std::multiset<std::string>(ids->begin(), ids->end());
}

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

    // Settings reset after a damage: the defaults, except that the recovered protected
    // applications are protected again (they are masked, not merely listed).
    static void expectResetWith(const RecordingSettings& loaded, const std::optional<std::set<std::string>>& recovered) {
        const std::set<std::string> ids = recovered.value_or(std::set<std::string>{});
        EXPECT_EQ(loaded.protectedApplicationIDs, ids);
        std::set<std::string> masked;
        for (const auto& identity : loaded.protectedApplicationIdentities()) masked.insert(identity.id());
        EXPECT_EQ(masked, ids);
        RecordingSettings rest = loaded;
        rest.protectedApplicationIDs.clear();
        rest.applicationSelections.clear();
        EXPECT_EQ(rest, fresh());
    }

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
    settings.applicationSelections = {{ApplicationIdentity("com.example.bank", "Bank"), "Bank", 41, false, true, 1}};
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

// A document that cannot be read as a whole resets the settings, but never silently: the
// protected applications are carried over when that list alone still reads, the document is
// kept at once, and the reset is reported with the copy's path.
TEST_F(RecordingSettingsStoreTest, UnreadableSettingsKeepTheProtectedApplicationsWhenTheyStillRead) {
    const std::set<std::string> bank = {"bundle:com.example.bank"};
    const std::set<std::string> both = {"bundle:com.example.bank", "bundle:com.example.mail"};
    struct Case {
        std::string document;
        std::optional<std::set<std::string>> recovered;
    };
    const std::vector<Case> cases = {
        // Another field of the wrong type, out of range, or not a stored value.
        {R"({"protectedApplicationIDs":["bundle:com.example.bank"],"frameRate":24})", bank},
        {R"({"frameRate":"fast","protectedApplicationIDs":["bundle:com.example.bank"]})", bank},
        {R"({"protectedApplicationIDs":["bundle:com.example.bank"],"resolution":"8k"})", bank},
        {R"({"protectedApplicationIDs":["bundle:com.example.bank"],"showsCursor":"yes"})", bank},
        {R"({"protectedApplicationIDs":["bundle:com.example.bank"],"fixedDisplayID":-4})", bank},
        {R"({"displaySelections":[{"x":[[1]]}],"protectedApplicationIDs":["bundle:com.example.bank"],"codec":1})", bank},
        // Cut off after the list, and inside it.
        {R"({"sourceMode":"followMouse","protectedApplicationIDs":["bundle:com.example.mail","bundle:com.example.bank"],"excl)",
         both},
        {R"({"protectedApplicationIDs":["bundle:com.example.bank","bundle:com.exa)", std::nullopt},
        {R"({"protectedApplicationIDs":["bundle:com.example.bank",)", std::nullopt},
        // The list itself damaged.
        {R"({"protectedApplicationIDs":"bundle:com.example.bank","frameRate":30})", std::nullopt},
        {R"({"protectedApplicationIDs":["bundle:com.example.bank",7],"frameRate":30})", std::nullopt},
        {R"({"protectedApplicationIDs":[["bundle:com.example.bank"]],"frameRate":30})", std::nullopt},
        // A later copy of the key is the one the reader takes.
        {R"({"protectedApplicationIDs":["bundle:com.example.bank"],"protectedApplicationIDs":5})", std::nullopt},
        // Not an object, or not JSON at all.
        {R"([{"protectedApplicationIDs":["bundle:com.example.bank"]}])", std::nullopt},
        {"\xff\xfe not json", std::nullopt},
    };
    const std::string key(RecordingSettingsStore::standardKey);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        platform::UserDefaults defaults(defaultsFile());
        defaults.setData(key, bytesOf(c.document));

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
        expectResetWith(loaded, c.recovered);
        {
            std::lock_guard lock(mutex);
            EXPECT_EQ(errors.size(), 1u);
        }
        const RecordingSettingsReset reset{RecordingSettingsReset::Scope::recordingSettings, asRead(c.recovered),
                                           copy(".unreadable.json")};
        EXPECT_EQ(store.lastLoadReset(), reset);
        EXPECT_NE(reset.notice().find(copy(".unreadable.json").string() + "."), std::string::npos);
        ASSERT_TRUE(std::filesystem::exists(copy(".unreadable.json")));
        EXPECT_EQ(readRegularFile(copy(".unreadable.json"), 1 << 26), bytesOf(c.document));
        EXPECT_EQ(defaults.data(key), bytesOf(c.document));  // load() writes nothing to the defaults

        // Saving replaces the document without a second copy, and what was saved reads.
        store.save(loaded);
        EXPECT_FALSE(std::filesystem::exists(copy(".unreadable-2.json")));
        EXPECT_EQ(store.load(), loaded);
        EXPECT_EQ(store.lastLoadReset(), std::nullopt);
    }
}

// A damaged value in any other field, before or after the list, costs the settings but never an
// intact list: each field of a document that holds every field is damaged in each way a value
// can be (on its own, and nested inside a list or record where the field holds one), and the
// protected applications are still protected after the reset.
TEST_F(RecordingSettingsStoreTest, DamageInAnyOtherFieldKeepsAnIntactProtectedList) {
    RecordingSettings written("/recordings");
    written.fixedDisplayID = 3;
    written.fixedDisplaySelection = PersistedDisplaySelection("edid-a", 3, "Left", 1920, 1080, 1, 0, true, true);
    written.displaySelections = {*written.fixedDisplaySelection};
    written.applicationSelections = {{ApplicationIdentity("com.example.bank", "Bank"), "Bank", 41, false, true, 1},
                                     {ApplicationIdentity(std::nullopt, "Notes"), "Notes", std::nullopt, false, false, 0},
                                     {ApplicationIdentity("com.example.mail", "Mail"), "Mail", 7, true, true, 2}};
    written.protectedApplicationIDs = {"bundle:com.example.bank", "name:notes"};
    written.microphoneDeviceID = "alsa_input.usb";
    written.liveAudioMeetingApplicationID = "bundle:com.example.meet";
    written.customVideoBitrate = 8'000'000;
    const nlohmann::ordered_json base = nlohmann::ordered_json::parse(json::encode(written));
    ASSERT_EQ(base.size(), 30u) << "every field is written";

    // Damaged value texts, none of them JSON a reader takes.
    const std::vector<std::pair<std::string, std::string>> damages = {
        {"number out of range", "1e400"},
        {"negative number out of range", "-1e400"},
        {"bytes that are not UTF-8", "\"\xff\xfe\xc3\""},
        {"a lone surrogate", R"("\ud800")"},
        {"a lone low surrogate", R"("\udc00x")"},
        {"an unknown escape", R"("\x41")"},
        {"a raw control character", "\"a\x01b\""},
        {"a word that is no literal", "tru"},
        {"not a number", "NaN"},
        {"a leading zero", "007"},
        {"no value", ""},
        {"nested out of range", "[1e400]"},
        {"nested not UTF-8", "{\"a\":\"\xff\"}"},
        {"a stray bracket", "]"},
    };
    // Damage inside what a field holds, where it holds a list or a record.
    const auto nested = [](const nlohmann::ordered_json& value, const std::string& damage) -> std::optional<std::string> {
        if (value.is_object() && !value.empty()) {
            nlohmann::ordered_json copy = value;
            copy[copy.begin().key()] = "@";
            std::string text = copy.dump();
            return text.replace(text.find("\"@\""), 3, damage);
        }
        if (value.is_array() && !value.empty() && value[0].is_object()) {
            nlohmann::ordered_json copy = value;
            copy[0][copy[0].begin().key()] = "@";
            std::string text = copy.dump();
            return text.replace(text.find("\"@\""), 3, damage);
        }
        return std::nullopt;
    };

    const std::string key(RecordingSettingsStore::standardKey);
    int documents = 0;
    for (const auto& [field, value] : base.items()) {
        if (field == "protectedApplicationIDs") continue;
        for (const auto& [damageName, damage] : damages) {
            std::vector<std::string> values = {damage};
            if (const auto inside = nested(value, damage)) values.push_back(*inside);
            for (const std::string& damagedValue : values) {
                std::string document = "{";
                for (const auto& [other, otherValue] : base.items()) {
                    if (document.size() > 1) document += ',';
                    document += nlohmann::ordered_json(other).dump() + ':' +
                                (other == field ? damagedValue : otherValue.dump());
                }
                document += '}';
                SCOPED_TRACE(field + ": " + damageName + (damagedValue == damage ? "" : " (nested)"));
                ++documents;
                std::filesystem::remove_all(folder_);
                std::filesystem::create_directories(folder_);
                platform::UserDefaults defaults(defaultsFile());
                defaults.setData(key, bytesOf(document));
                RecordingSettingsStore store(defaults);
                const RecordingSettings loaded = store.load();
                expectResetWith(loaded, written.protectedApplicationIDs);
                ASSERT_TRUE(store.lastLoadReset().has_value());
                EXPECT_NE(store.lastLoadReset()->notice().find(" The list of protected applications was recovered. "),
                          std::string::npos);
            }
        }
    }
    EXPECT_GT(documents, 29 * 14);
}

// The protection lists in a form the writer never writes read as JSON, yet would leave no
// application protected; they are damage, reported like an unreadable document, with the
// protected applications carried over where the document still names them. What the writer
// does write, an empty list included, reads as it is.
TEST_F(RecordingSettingsStoreTest, ProtectionListsTheWriterNeverWritesAreDamage) {
    const std::string bankID = "bundle:com.example.bank";
    const std::set<std::string> bank = {bankID};
    RecordingSettings written(fresh());
    written.applicationSelections = {{ApplicationIdentity("com.example.bank", "Bank"), "Bank", 41, false, true, 1},
                                     {ApplicationIdentity(std::nullopt, "Notes"), "Notes", std::nullopt, true, false, 0}};
    written.protectedApplicationIDs = bank;
    const nlohmann::ordered_json base = nlohmann::ordered_json::parse(json::encode(written));
    const auto bankRow = [](nlohmann::ordered_json& document) -> nlohmann::ordered_json& {
        return document["applicationSelections"][0]["identity"];
    };

    struct Case {
        std::string name;
        std::function<void(nlohmann::ordered_json&)> edit;
        bool damaged;
        // Damaged: the list carried over (absent: nothing to carry over). Valid: what is protected.
        std::optional<std::set<std::string>> protectedIDs;
    };
    const std::vector<Case> cases = {
        {"as written", [](auto&) {}, false, bank},
        {"nothing protected, written as []", [](auto& d) { d["protectedApplicationIDs"] = nlohmann::ordered_json::array(); },
         false, std::set<std::string>{}},
        {"no rows and nothing protected",
         [](auto& d) {
             d["applicationSelections"] = nlohmann::ordered_json::array();
             d["protectedApplicationIDs"] = nlohmann::ordered_json::array();
         },
         false, std::set<std::string>{}},
        {"neither list (short form)",
         [](auto& d) {
             d.erase("applicationSelections");
             d.erase("protectedApplicationIDs");
         },
         false, std::set<std::string>{}},
        {"null bundle identifier on an unprotected row",
         [](auto& d) { d["applicationSelections"][1]["identity"]["bundleIdentifier"] = nullptr; }, false, bank},
        {"protected list null", [](auto& d) { d["protectedApplicationIDs"] = nullptr; }, true, std::nullopt},
        {"protected list missing", [](auto& d) { d.erase("protectedApplicationIDs"); }, true, std::nullopt},
        {"both lists null",
         [](auto& d) {
             d["applicationSelections"] = nullptr;
             d["protectedApplicationIDs"] = nullptr;
         },
         true, std::nullopt},
        {"rows null", [](auto& d) { d["applicationSelections"] = nullptr; }, true, bank},
        {"rows missing", [](auto& d) { d.erase("applicationSelections"); }, true, bank},
        {"rows []", [](auto& d) { d["applicationSelections"] = nlohmann::ordered_json::array(); }, true, bank},
        {"protected row's bundle identifier null", [&](auto& d) { bankRow(d)["bundleIdentifier"] = nullptr; }, true, bank},
        {"protected row's bundle identifier empty", [&](auto& d) { bankRow(d)["bundleIdentifier"] = ""; }, true, bank},
        {"protected row's bundle identifier with a NUL",
         [&](auto& d) { bankRow(d)["bundleIdentifier"] = std::string("com.example.ba") + '\0' + "nk"; }, true, bank},
        {"an empty bundle identifier protected by its own id",
         [&](auto& d) {
             bankRow(d)["bundleIdentifier"] = "";
             d["protectedApplicationIDs"] = nlohmann::ordered_json::array({"bundle:"});
         },
         true, std::set<std::string>{"bundle:"}},
    };
    const std::string key(RecordingSettingsStore::standardKey);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        nlohmann::ordered_json document = base;
        c.edit(document);
        const std::string text = document.dump();
        platform::UserDefaults defaults(defaultsFile());
        defaults.setData(key, bytesOf(text));
        RecordingSettingsStore store(defaults);
        const RecordingSettings loaded = store.load();
        std::set<std::string> masked;
        for (const auto& identity : loaded.protectedApplicationIdentities()) masked.insert(identity.id());

        if (!c.damaged) {
            EXPECT_EQ(store.lastLoadReset(), std::nullopt);
            EXPECT_EQ(masked, *c.protectedIDs);
            EXPECT_FALSE(std::filesystem::exists(copy(".unreadable.json")));
            continue;
        }
        ASSERT_TRUE(store.lastLoadReset().has_value());
        EXPECT_EQ(*store.lastLoadReset(), (RecordingSettingsReset{RecordingSettingsReset::Scope::recordingSettings,
                                                                  asRead(c.protectedIDs), copy(".unreadable.json")}));
        // Only what makes a row protects; an identifier that cannot make one protected nothing,
        // and so the list is not called recovered.
        const std::set<std::string> expected = c.protectedIDs == bank ? bank : std::set<std::string>{};
        const std::string notice = store.lastLoadReset()->notice();
        EXPECT_NE(notice.find(c.protectedIDs == expected ? "The list of protected applications was recovered."
                                                         : "The list of protected applications could not be recovered"),
                  std::string::npos)
            << notice;
        EXPECT_EQ(readRegularFile(copy(".unreadable.json"), 1 << 26), bytesOf(text));
        EXPECT_EQ(masked, expected);
        EXPECT_EQ(loaded.protectedApplicationIDs, expected);

        // What the reset saves reads back as written, without a second notice.
        store.save(loaded);
        EXPECT_EQ(store.load(), loaded);
        EXPECT_EQ(store.lastLoadReset(), std::nullopt);
    }
}

// Damage to the protection lists never leaves an application unprotected that the notice calls
// recovered: a protected identifier whose row is gone protects through a row made from it, an
// entry that names no application (emptied, or given a NUL) is counted as lost, as often as it
// is written, and the notice says the list could not be recovered and names what still
// protects. A list the user shortened or emptied is a choice, read as it is.
TEST_F(RecordingSettingsStoreTest, DamagedProtectionNoticeSaysWhatStillProtects) {
    const std::string bankID = "bundle:com.example.bank";
    const std::string notesID = "name:notes";
    RecordingSettings written(fresh());
    written.applicationSelections = {{ApplicationIdentity("com.example.bank", "Bank"), "Bank", 41, false, true, 1},
                                     {ApplicationIdentity(std::nullopt, "Notes"), "Notes", std::nullopt, false, false, 0},
                                     {ApplicationIdentity("com.example.mail", "Mail"), "Mail", 7, true, true, 2}};
    written.protectedApplicationIDs = {bankID, notesID};
    const nlohmann::ordered_json base = nlohmann::ordered_json::parse(json::encode(written));
    const std::string withNul = std::string("bundle:com.example.ba") + '\0' + "nk";
    const auto ids = [](std::initializer_list<std::string> list) {
        return nlohmann::ordered_json(std::vector<std::string>(list));
    };

    const std::string reset = "The stored recording settings could not be read and were reset to the defaults.";
    const std::string kept = " A copy of what could not be read is kept at " + copy(".unreadable.json").string() + ".";
    // An entry that names no application stood for one no one can tell now: the list is not
    // called recovered, however much of it still protects.
    const std::string oneLost = " The list of protected applications could not be recovered: 1 entry could not be "
                                "read and protects nothing now, so protect that application again before recording.";
    const std::string twoLost = " The list of protected applications could not be recovered: 2 entries could not be "
                                "read and protect nothing now, so protect those applications again before recording.";
    struct Case {
        std::string name;
        std::function<void(nlohmann::ordered_json&)> edit;
        std::set<std::string> inEffect;
        // Absent: read as it is, without a notice.
        std::optional<std::string> notice;
    };
    const std::vector<Case> cases = {
        {"rows null", [](auto& d) { d["applicationSelections"] = nullptr; }, {bankID, notesID},
         reset + " The list of protected applications was recovered." + kept},
        {"the bank's entry replaced by an empty text", [&](auto& d) { d["protectedApplicationIDs"] = ids({"", notesID}); },
         {notesID}, reset + oneLost + R"( "notes" is still protected.)" + kept},
        {"the bank's entry holding a NUL", [&](auto& d) { d["protectedApplicationIDs"] = ids({withNul, notesID}); },
         {notesID}, reset + oneLost + R"( "notes" is still protected.)" + kept},
        {"the bank's entry replaced by a lone NUL",
         [&](auto& d) { d["protectedApplicationIDs"] = ids({std::string(1, '\0'), notesID}); }, {notesID},
         reset + oneLost + R"( "notes" is still protected.)" + kept},
        {"a NUL in an entry that still has its row",
         [&](auto& d) {
             d["applicationSelections"][1]["identity"]["nameFallback"] = std::string("No") + '\0' + "tes";
             d["protectedApplicationIDs"] = ids({bankID, std::string("name:no") + '\0' + "tes"});
         },
         {bankID}, reset + oneLost + R"( "com.example.bank" is still protected.)" + kept},
        {"two entries lost beside two kept",
         [&](auto& d) { d["protectedApplicationIDs"] = ids({"", withNul, bankID, notesID}); }, {bankID, notesID},
         reset + twoLost + R"( "com.example.bank" and "notes" are still protected.)" + kept},
        // Two entries emptied alike stood for two applications.
        {"two entries emptied beside one kept", [&](auto& d) { d["protectedApplicationIDs"] = ids({"", "", notesID}); },
         {notesID}, reset + twoLost + R"( "notes" is still protected.)" + kept},
        {"every entry lost", [&](auto& d) { d["protectedApplicationIDs"] = ids({"", withNul}); }, {},
         reset + " The list of protected applications could not be recovered: protect your applications again "
                 "before recording." +
             kept},
        {"emptied by the user", [&](auto& d) { d["protectedApplicationIDs"] = ids({}); }, {}, std::nullopt},
        {"shortened by the user", [&](auto& d) { d["protectedApplicationIDs"] = ids({notesID}); }, {notesID},
         std::nullopt},
    };
    const std::string key(RecordingSettingsStore::standardKey);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        nlohmann::ordered_json document = base;
        c.edit(document);
        platform::UserDefaults defaults(defaultsFile());
        defaults.setData(key, bytesOf(document.dump()));
        RecordingSettingsStore store(defaults);
        const RecordingSettings loaded = store.load();

        std::set<std::string> masked;
        for (const auto& identity : loaded.protectedApplicationIdentities()) masked.insert(identity.id());
        EXPECT_EQ(masked, c.inEffect);
        EXPECT_EQ(loaded.protectedApplicationIDs, c.inEffect);
        // Each protected application has its row, so the settings list it as protected.
        std::set<std::string> rows;
        for (const auto& row : loaded.applicationSelections) rows.insert(row.id());
        for (const std::string& id : c.inEffect) EXPECT_TRUE(rows.contains(id)) << id;
        if (!c.notice) {
            EXPECT_EQ(store.lastLoadReset(), std::nullopt);
            EXPECT_EQ(loaded.applicationSelections, written.applicationSelections);
            continue;
        }
        ASSERT_TRUE(store.lastLoadReset().has_value());
        EXPECT_EQ(store.lastLoadReset()->notice(), *c.notice);

        // The reset reads back as it was saved: nothing lost is stored again, and no second notice.
        store.save(loaded);
        EXPECT_EQ(store.load(), loaded);
        EXPECT_EQ(store.lastLoadReset(), std::nullopt);
    }
}

// The whole defaults file is damaged (cut off on disk): what it still holds of the settings
// record gives the protected applications, and the file's copy is kept at once.
TEST_F(RecordingSettingsStoreTest, ADamagedDefaultsFileStillGivesTheProtectedApplications) {
    const std::string key(RecordingSettingsStore::standardKey);
    RecordingSettings stored("/recordings");
    stored.protectedApplicationIDs = {"bundle:com.example.bank", "name:secret notes"};
    std::string intact;
    {
        platform::UserDefaults defaults(defaultsFile());
        defaults.setValue("Zentavo.FirstRunCompleted.v2", true);
        RecordingSettingsStore(defaults).save(stored);
        defaults.setValue("Zentavo.Shortcuts", nlohmann::json {{"startStop", "2"}});
        const auto bytes = readRegularFile(defaultsFile(), 1 << 20);
        intact.assign(bytes.begin(), bytes.end());
    }
    // Where the settings record's encoded bytes start, and where in them the list ends.
    const auto dataStart = intact.find("\"$data\":\"", intact.find(key)) + 9;
    const std::string document = json::encode(stored.validated());
    const auto listStart = document.find("\"protectedApplicationIDs\"");
    const auto listEnd = document.find(']', listStart) + 1;
    const auto encodedOffset = [](std::size_t byte) { return byte / 3 * 4; };
    // The intact file with one value of another key replaced.
    const auto damaged = [&](const std::string& value, const std::string& damage) {
        std::string text = intact;
        const auto at = text.find(value, value == "true" ? text.find("Zentavo.FirstRunCompleted.v2")
                                                         : text.find("Zentavo.Shortcuts"));
        return text.replace(at, value.size(), damage);
    };

    struct Case {
        std::string name;
        std::string text;
        std::optional<std::set<std::string>> recovered;
    };
    const std::vector<Case> cases = {
        {"cut after the record", intact.substr(0, intact.find("Zentavo.Shortcuts") + 5), stored.protectedApplicationIDs},
        {"cut inside the record after the list", intact.substr(0, dataStart + encodedOffset(listEnd) + 8),
         stored.protectedApplicationIDs},
        {"cut inside the list", intact.substr(0, dataStart + encodedOffset(listStart + 30)), std::nullopt},
        // Another key's value damaged, before the record or after it.
        {"a number out of range before the record", damaged("true", "1e400"), stored.protectedApplicationIDs},
        {"bytes that are not UTF-8 before the record", damaged("true", "\"\xff\xfe\""), stored.protectedApplicationIDs},
        {"a lone surrogate after the record", damaged(R"("2")", R"("\udc00")"), stored.protectedApplicationIDs},
        {"cut before the record", intact.substr(0, intact.find(key) - 3), std::nullopt},
        {"not JSON", "\x01\x02 garbage " + intact, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        writeFileAtomically(defaultsFile(), c.text, 0600);

        platform::UserDefaults defaults(defaultsFile());
        RecordingSettingsStore store(defaults);
        const RecordingSettings loaded = store.load();
        expectResetWith(loaded, c.recovered);
        const std::filesystem::path kept = defaultsFile().string() + ".unreadable";
        EXPECT_EQ(store.lastLoadReset(),
                  (RecordingSettingsReset{RecordingSettingsReset::Scope::storedSettings, asRead(c.recovered), kept}));
        EXPECT_EQ(readRegularFile(kept, 1 << 20), bytesOf(c.text));
        EXPECT_EQ(readRegularFile(defaultsFile(), 1 << 20), bytesOf(c.text));  // untouched until a write

        // The first write replaces the file and keeps no second copy.
        store.save(loaded);
        EXPECT_FALSE(std::filesystem::exists(defaultsFile().string() + ".unreadable-2"));
        platform::UserDefaults reopened(defaultsFile());
        RecordingSettingsStore again(reopened);
        EXPECT_EQ(again.load(), loaded);
        EXPECT_EQ(again.lastLoadReset(), std::nullopt);
    }
}

// The application saves on the GUI thread: once load() has kept the copy of what it could not
// read, replacing that document looks at no file again (a copy removed meanwhile is not made
// afresh).
TEST_F(RecordingSettingsStoreTest, ASaveAfterAResetDoesNotCopyAgain) {
    const std::string key(RecordingSettingsStore::standardKey);
    platform::UserDefaults defaults(defaultsFile());
    defaults.setData(key, bytesOf(R"({"protectedApplicationIDs":["bundle:com.example.bank"],"frameRate":24})"));
    RecordingSettingsStore store(defaults);
    const RecordingSettings loaded = store.load();
    ASSERT_TRUE(std::filesystem::exists(copy(".unreadable.json")));
    std::filesystem::remove(copy(".unreadable.json"));
    store.save(loaded);
    EXPECT_FALSE(std::filesystem::exists(copy(".unreadable.json")));
    EXPECT_FALSE(std::filesystem::exists(copy(".unreadable-2.json")));
    EXPECT_EQ(store.load(), loaded);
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

// A full disk at the first save after a damaged file was reset: the protected applications are
// back at the next launch, and the user is told again, however large the file has grown.
TEST_F(RecordingSettingsStoreTest, AFullDiskAtTheFirstSaveKeepsTheProtectedApplicationsForTheNextLaunch) {
    RecordingSettings stored("/recordings");
    stored.protectedApplicationIDs = {"bundle:com.example.bank", "name:secret notes"};
    std::string intact;
    {
        platform::UserDefaults defaults(defaultsFile());
        RecordingSettingsStore(defaults).save(stored);
        const auto bytes = readRegularFile(defaultsFile(), 1 << 20);
        intact.assign(bytes.begin(), bytes.end());
    }
    // The file without its closing brace: the record whole, the document not.
    const std::string open = intact.substr(0, intact.rfind('}'));
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"cut off after the record", open},
        {"grown past the size bound", open + ",\n  \"appended\": \"" + std::string(17 << 20, 'x') + "\"\n}\n"},
    };
    const std::filesystem::path kept = defaultsFile().string() + ".unreadable";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        writeFileAtomically(defaultsFile(), c.text, 0600);
        for (const bool diskFull : {true, false}) {
            SCOPED_TRACE(diskFull ? "launch on a full disk" : "next launch");
            std::optional<zentavo::testing::ScopedFullDisk> full;
            if (diskFull) full.emplace();
            platform::UserDefaults defaults(defaultsFile());
            RecordingSettingsStore store(defaults);
            const RecordingSettings loaded = store.load();
            expectResetWith(loaded, stored.protectedApplicationIDs);
            ASSERT_TRUE(store.lastLoadReset());
            EXPECT_EQ(store.lastLoadReset()->recoveredProtectedApplicationIDs, asRead(stored.protectedApplicationIDs));
            EXPECT_EQ(store.lastLoadReset()->copyPath, kept) << "no room for a copy takes a second name";
            store.save(loaded);
            EXPECT_EQ(defaults.lastWriteSucceeded(), !diskFull);
            if (diskFull) EXPECT_TRUE(readRegularFile(defaultsFile(), 32 << 20) == bytesOf(c.text)) << "moved nowhere";
        }
        EXPECT_TRUE(readRegularFile(kept, 32 << 20) == bytesOf(c.text));
        EXPECT_FALSE(std::filesystem::exists(defaultsFile().string() + ".unreadable-2")) << "kept once";
        platform::UserDefaults reopened(defaultsFile());
        RecordingSettingsStore again(reopened);
        expectResetWith(again.load(), stored.protectedApplicationIDs);
        EXPECT_EQ(again.lastLoadReset(), std::nullopt);
    }
}

}  // namespace
}  // namespace zentavo::core
