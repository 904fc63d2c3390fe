#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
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
#include "Foundation/Formatting/Base64.h"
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

// Settings with every field away from its default, a few protected and selected applications,
// the meeting application, and `discovered` more rows of applications seen once.
RecordingSettings settingsWithDiscoveredRows(std::size_t discovered, bool running) {
    RecordingSettings settings("/recordings/mine");
    settings.sourceMode = SourceMode::fixedDisplay;
    settings.fixedDisplayID = 3;
    settings.fixedDisplaySelection = PersistedDisplaySelection("edid-a", 3, "Left", 1920, 1080, 1, 0, true, true);
    settings.displaySelections = {*settings.fixedDisplaySelection};
    settings.displaySelectionInitialized = true;
    settings.resolution = Resolution::uhd4K;
    settings.frameRate = FrameRate::fps60;
    settings.codec = Codec::hevc;
    settings.showsCursor = false;
    settings.microphoneDeviceID = "alsa_input.usb";
    settings.systemAudioGain = 0.5f;
    settings.microphoneGain = 1.5f;
    settings.liveAudioRelayEnabled = true;
    settings.liveAudioMeetingApplicationID = "bundle:com.example.meet";
    settings.stabilizationDelayMilliseconds = 700;
    settings.customVideoBitrate = 9'000'000;
    settings.applicationSelections = {
        {ApplicationIdentity("com.example.bank", "Bank"), "Bank", std::nullopt, false, false, 0},
        {ApplicationIdentity(std::nullopt, "Secret Notes"), "Secret Notes", std::nullopt, false, false, 0},
        {ApplicationIdentity("com.example.vault", "Vault"), "Vault", 77, false, true, 1},
        {ApplicationIdentity("com.example.meet", "Meet"), "Meet", std::nullopt, false, false, 0},
        {ApplicationIdentity("com.example.editor", "Editor"), "Editor", std::nullopt, true, false, 0},
    };
    settings.protectedApplicationIDs = {"bundle:com.example.bank", "name:secret notes", "bundle:com.example.vault"};
    for (std::size_t index = 0; index < discovered; ++index) {
        const std::string name = "Discovered Application " + std::to_string(index);
        settings.applicationSelections.emplace_back(ApplicationIdentity("org.example.discovered" + std::to_string(index), name),
                                                    name, running ? std::optional<std::int32_t>(1000 + index) : std::nullopt,
                                                    false, running, running ? 1 : 0);
    }
    return settings.validated();
}

// The application list gains a row for every application ever discovered. However many, what is
// stored reads back at the next launch: every other setting, every other key of the defaults file,
// and every protected, selected and meeting application; only rows of applications that are none
// of these are left out, the ones not running first, and only as many as must be.
TEST_F(RecordingSettingsStoreTest, ManyDiscoveredApplicationsKeepEverySettingAndEveryProtectedRow) {
    // 4,000 rows at the store's own bound (1.1 MB, more than the defaults file once read of one
    // value); 100,000 rows, far beyond the bound, as 10,000 at a tenth of it, to stay quick.
    const std::size_t tenth = RecordingSettingsStore::standardMaximumDocumentBytes / 10;
    const struct {
        std::size_t discovered;
        bool running;
        std::size_t maximumBytes;
        bool everyRowKept;
    } cases[] = {{4'000, false, RecordingSettingsStore::standardMaximumDocumentBytes, true},
                 {10'000, false, tenth, false},
                 {10'000, true, tenth, false}};
    const std::string key(RecordingSettingsStore::standardKey);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.discovered) + (c.running ? " running" : " not running"));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        const RecordingSettings written = settingsWithDiscoveredRows(c.discovered, c.running);
        std::optional<RecordingSettings> stored;
        {
            platform::UserDefaults defaults(defaultsFile());
            defaults.setValue("Zentavo.Shortcuts", nlohmann::json{{"startStop", "2"}});
            stored = RecordingSettingsStore(defaults, key, c.maximumBytes).save(written);
            EXPECT_TRUE(defaults.lastWriteSucceeded());
        }
        platform::UserDefaults reopened(defaultsFile());
        EXPECT_FALSE(reopened.startedFromUnreadableFile());
        EXPECT_EQ(reopened.value("Zentavo.Shortcuts"), (nlohmann::json{{"startStop", "2"}}));
        RecordingSettingsStore store(reopened, key, c.maximumBytes);
        const RecordingSettings loaded = store.load();
        EXPECT_EQ(store.lastLoadReset(), std::nullopt);
        EXPECT_EQ(loaded, *stored) << "what save() says it stored";

        RecordingSettings rest = loaded;
        RecordingSettings expectedRest = written;
        rest.applicationSelections.clear();
        expectedRest.applicationSelections.clear();
        EXPECT_EQ(rest, expectedRest);
        std::set<std::string> masked;
        for (const auto& identity : loaded.protectedApplicationIdentities()) masked.insert(identity.id());
        EXPECT_EQ(masked, written.protectedApplicationIDs);
        EXPECT_EQ(loaded.liveAudioMeetingApplicationIdentity(), written.liveAudioMeetingApplicationIdentity());
        for (std::size_t index = 0; index < 5; ++index) {
            EXPECT_EQ(loaded.applicationSelections[index], written.applicationSelections[index]);
        }
        if (c.everyRowKept) {
            EXPECT_EQ(loaded.applicationSelections, written.applicationSelections);
            continue;
        }
        // Left out only where it had to be: rows of the stored document are as written, in order.
        EXPECT_LT(loaded.applicationSelections.size(), written.applicationSelections.size());
        const std::size_t size = json::encode(loaded).size();
        EXPECT_GT(size, c.maximumBytes * 9 / 10) << "no more left out than must be";
        EXPECT_LE(size, c.maximumBytes);
        std::set<std::string> writtenIDs;
        for (const auto& row : written.applicationSelections) writtenIDs.insert(row.id());
        for (const auto& row : loaded.applicationSelections) EXPECT_TRUE(writtenIDs.contains(row.id())) << row.id();
    }
}

// Which rows go first, and a document whose protected, selected and meeting applications alone do
// not fit: it is refused with a word for the user, and the settings stored before stay.
TEST_F(RecordingSettingsStoreTest, RowsThatMayGoGoStalestFirstAndProtectionIsNeverDropped) {
    const std::string key(RecordingSettingsStore::standardKey);
    platform::UserDefaults defaults(defaultsFile());
    RecordingSettings base = settingsWithDiscoveredRows(0, false);
    const std::size_t baseBytes = json::encode(base).size();
    const auto row = [](const std::string& id, bool running) {
        return PersistedApplicationSelection(ApplicationIdentity("org.example." + id, id), id,
                                             running ? std::optional<std::int32_t>(5) : std::nullopt, false, running,
                                             running ? 1 : 0);
    };
    RecordingSettings many = base;
    for (int index = 10; index < 30; ++index) {  // names of one length, rows of one size
        many.applicationSelections.push_back(row("stale" + std::to_string(index), false));
        many.applicationSelections.push_back(row("running" + std::to_string(index), true));
    }
    const std::size_t staleBytes = json::encode(row("stale10", false)).size() + 1;
    // Room for every running row and for 5 of the 20 stale ones.
    const std::size_t room = json::encode(many).size() - 15 * staleBytes;
    RecordingSettingsStore store(defaults, key, room);
    const RecordingSettings stored = store.save(many);
    std::size_t stale = 0;
    std::size_t running = 0;
    for (const auto& kept : stored.applicationSelections) {
        if (kept.lastKnownName.starts_with("stale")) ++stale;
        if (kept.lastKnownName.starts_with("running")) ++running;
    }
    EXPECT_EQ(running, 20u);
    EXPECT_EQ(stale, 5u);
    EXPECT_EQ(store.load(), stored);

    // Without room even for what may not go, nothing is stored.
    RecordingSettingsStore tight(defaults, key, baseBytes - 1);
    try {
        (void)tight.save(many);
        ADD_FAILURE() << "saved settings beyond what is read back";
    } catch (const RecordingSettingsTooLargeError& error) {
        EXPECT_NE(error.message().find("The settings saved before are kept"), std::string::npos) << error.message();
    }
    EXPECT_EQ(tight.load(), stored);
    EXPECT_EQ(tight.lastLoadReset(), std::nullopt);
}

// One byte the defaults file's reader refuses inside the settings' encoded text (a NUL, 0xFF, an
// overlong 0xC0 0x80), stepped in or standing for a character it replaced, before, inside or after
// the part that holds the protected list: the whole file is unreadable, and the list still reads.
TEST_F(RecordingSettingsStoreTest, ABadByteInTheEncodedSettingsKeepsTheProtectedList) {
    const std::string key(RecordingSettingsStore::standardKey);
    const RecordingSettings stored = settingsWithDiscoveredRows(40, false);
    std::string intact;
    {
        platform::UserDefaults defaults(defaultsFile());
        (void)RecordingSettingsStore(defaults).save(stored);
        defaults.setValue("Zentavo.Shortcuts", nlohmann::json{{"startStop", "2"}});
        const auto bytes = readRegularFile(defaultsFile(), 1 << 20);
        intact.assign(bytes.begin(), bytes.end());
    }
    const auto dataStart = intact.find("\"$data\":\"", intact.find(key)) + 9;
    const std::string document = json::encode(stored);
    const auto listStart = document.find("\"protectedApplicationIDs\"");
    const auto listEnd = document.find(']', listStart) + 1;
    const auto encodedOffset = [&](std::size_t byte) { return dataStart + byte / 3 * 4; };
    const struct {
        const char* name;
        std::size_t at;
        bool insideTheList;
    } places[] = {
        {"before the list", encodedOffset(listStart / 2), false},
        {"inside the list", encodedOffset(listStart + 40), true},
        {"after the list", encodedOffset((listEnd + document.size()) / 2), false},
        {"first", dataStart, false},
    };
    const std::string badBytes[] = {std::string(1, '\0'), "\xff", "\xc0\x80"};
    for (const auto& place : places) {
        for (const std::string& bad : badBytes) {
            for (const bool replacing : {false, true}) {
                // A character replaced inside the list changes the list itself, and the first
                // one the document's opening brace.
                if (replacing && (place.insideTheList || place.at == dataStart)) continue;
                SCOPED_TRACE(std::string(place.name) + ", byte " + std::to_string(static_cast<unsigned char>(bad[0])) +
                             (replacing ? " in place of a character" : " stepped in"));
                std::string text = intact;
                if (replacing) {
                    text.replace(place.at + 1, bad.size(), bad);
                } else {
                    text.insert(place.at + 1, bad);
                }
                std::filesystem::remove_all(folder_);
                std::filesystem::create_directories(folder_);
                writeFileAtomically(defaultsFile(), text, 0600);
                platform::UserDefaults defaults(defaultsFile());
                ASSERT_TRUE(defaults.startedFromUnreadableFile());
                RecordingSettingsStore store(defaults);
                const RecordingSettings loaded = store.load();
                expectResetWith(loaded, stored.protectedApplicationIDs);
                ASSERT_TRUE(store.lastLoadReset().has_value());
                EXPECT_EQ(store.lastLoadReset()->recoveredProtectedApplicationIDs, asRead(stored.protectedApplicationIDs));
                EXPECT_NE(store.lastLoadReset()->notice().find(" The list of protected applications was recovered. "),
                          std::string::npos);
            }
        }
    }
}

// A file larger than its reader reads, the protected list across the point where it stops: the
// list is read whole where the file still holds it, and its entries up to the cut where the file
// ends inside it (the user told it was cut off).
TEST_F(RecordingSettingsStoreTest, AProtectedListAcrossTheSizeCutIsRecovered) {
    const std::string key(RecordingSettingsStore::standardKey);
    RecordingSettings stored("/recordings");
    for (int index = 0; index < 300; ++index) {
        const std::string id = "org.example.protected" + std::to_string(1000 + index);
        stored.applicationSelections.emplace_back(ApplicationIdentity(id, id), id, std::nullopt, false, false, 0);
        stored.protectedApplicationIDs.insert("bundle:" + id);
    }
    const std::string document = json::encode(stored.validated());
    const std::vector<std::uint8_t> documentBytes(document.begin(), document.end());
    const std::string encoded = base64Encode(documentBytes);
    const auto listStart = document.find("\"protectedApplicationIDs\"");
    const auto listEnd = document.find(']', listStart) + 1;
    // The list's middle falls on the size cut.
    const std::size_t cut = platform::UserDefaults::maximumFileBytes;
    const std::string head = "{\n  \"A.filler\": \"";
    const std::string between = "\",\n  \"" + key + "\": {\"$data\":\"";
    const std::size_t listMiddle = (listStart + listEnd) / 2 / 3 * 4;
    const std::string whole = head + std::string(cut - head.size() - between.size() - listMiddle, 'x') + between +
                              encoded + "\"}\n}\n";
    ASSERT_GT(whole.size(), cut);
    const std::size_t listEndInFile = whole.find(between) + between.size() + listEnd / 3 * 4;
    // Ids sort as their numbers do: those before the cut are the first ones.
    std::set<std::string> beforeTheCut;
    for (const std::string& id : stored.protectedApplicationIDs) {
        if (document.find("\"" + id + "\"") + id.size() + 2 < listMiddle / 4 * 3) beforeTheCut.insert(id);
    }
    ASSERT_FALSE(beforeTheCut.empty());
    ASSERT_LT(beforeTheCut.size(), stored.protectedApplicationIDs.size());

    const struct {
        const char* name;
        std::string text;
        std::set<std::string> recovered;
        bool cutOff;
    } cases[] = {
        {"the file whole", whole, stored.protectedApplicationIDs, false},
        {"the file ending inside the list", whole.substr(0, listEndInFile - 400), beforeTheCut, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        writeFileAtomically(defaultsFile(), c.text, 0600);
        platform::UserDefaults defaults(defaultsFile());
        RecordingSettingsStore store(defaults);
        const RecordingSettings loaded = store.load();
        ASSERT_TRUE(store.lastLoadReset().has_value());
        EXPECT_EQ(store.lastLoadReset()->protectedListCutOff, c.cutOff);
        ASSERT_TRUE(store.lastLoadReset()->recoveredProtectedApplicationIDs.has_value());
        if (c.cutOff) {
            // Entries read up to where the file ends, which lies past the cut.
            const auto& recovered = *store.lastLoadReset()->recoveredProtectedApplicationIDs;
            EXPECT_TRUE(std::includes(recovered.begin(), recovered.end(), beforeTheCut.begin(), beforeTheCut.end()));
            EXPECT_LT(recovered.size(), stored.protectedApplicationIDs.size());
            expectResetWith(loaded, std::set<std::string>(recovered.begin(), recovered.end()));
            EXPECT_NE(store.lastLoadReset()->notice().find(" The list of protected applications was cut off and could "
                                                            "only be read in part: protect your applications again before "
                                                            "recording. \"org.example.protected1000\", "),
                      std::string::npos)
                << store.lastLoadReset()->notice().substr(0, 400);
        } else {
            expectResetWith(loaded, c.recovered);
            EXPECT_NE(store.lastLoadReset()->notice().find(" The list of protected applications was recovered. "),
                      std::string::npos);
        }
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
