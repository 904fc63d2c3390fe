#include "Foundation/Files/FilesTestSupport.h"
#include "Platform/System/UserDefaults.h"

#include <gtest/gtest.h>

#include <thread>

namespace fs = std::filesystem;
using zentavo::platform::UserDefaults;
using zentavo::testing::readText;
using zentavo::testing::ScopedEnvironment;
using zentavo::testing::ScratchFolder;
using zentavo::testing::writeText;

TEST(UserDefaults, ValuesAndDataSurviveAReopen) {
    ScratchFolder folder;
    const auto file = folder.path() / "nested" / "defaults.json";
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 300; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(i * 7));
    }
    {
        UserDefaults defaults(file);
        defaults.setValue("flag", true);
        defaults.setValue("name", "Zentavo");
        defaults.setValue("nested", nlohmann::json {{"a", {1, 2}}});
        defaults.setData("blob", bytes);
        defaults.setData("empty", std::span<const std::uint8_t>());
        EXPECT_TRUE(defaults.lastWriteSucceeded());
    }
    UserDefaults reopened(file);
    EXPECT_TRUE(reopened.boolValue("flag"));
    EXPECT_EQ(reopened.stringValue("name"), "Zentavo");
    EXPECT_EQ(reopened.value("nested"), (nlohmann::json {{"a", {1, 2}}}));
    EXPECT_EQ(reopened.data("blob"), bytes);
    EXPECT_EQ(reopened.data("empty"), std::vector<std::uint8_t>());
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(UserDefaults, DataEncodingRoundTripsEveryLength) {
    ScratchFolder folder;
    UserDefaults defaults(folder.path() / "d.json");
    for (std::size_t length = 0; length < 8; ++length) {
        std::vector<std::uint8_t> bytes(length, 0xFF);
        defaults.setData("k", bytes);
        EXPECT_EQ(UserDefaults(folder.path() / "d.json").data("k"), bytes) << length;
    }
    EXPECT_EQ(nlohmann::json::parse(readText(folder.path() / "d.json"))["k"]["$data"], "/////////w==");
}

TEST(UserDefaults, KindsDoNotCrossAndMissingKeysGiveDefaults) {
    ScratchFolder folder;
    UserDefaults defaults(folder.path() / "d.json");
    defaults.setValue("text", "abc");
    defaults.setData("bytes", std::vector<std::uint8_t> {1, 2});
    EXPECT_EQ(defaults.data("text"), std::nullopt);
    EXPECT_EQ(defaults.stringValue("bytes"), std::nullopt);
    EXPECT_FALSE(defaults.boolValue("text"));
    EXPECT_FALSE(defaults.boolValue("missing"));
    EXPECT_EQ(defaults.value("missing"), std::nullopt);
    defaults.removeValue("text");
    EXPECT_EQ(defaults.keys(), std::vector<std::string> {"bytes"});
    EXPECT_EQ(UserDefaults(folder.path() / "d.json").keys(), std::vector<std::string> {"bytes"});
}

TEST(UserDefaults, UnreadableFileStartsEmptyAndIsKeptAsideOnWrite) {
    const char* contents[] = {"", "{\"truncated\": ", "[1, 2]", "\xff\xfe garbage"};
    for (const char* text : contents) {
        ScratchFolder folder;
        const auto file = folder.path() / "d.json";
        writeText(file, text);
        UserDefaults defaults(file);
        EXPECT_TRUE(defaults.keys().empty());
        EXPECT_EQ(readText(file), text) << "reading alone must not touch the file";
        defaults.setValue("k", 1);
        EXPECT_EQ(readText(fs::path(file.string() + ".unreadable")), text);
        EXPECT_EQ(UserDefaults(file).value("k"), nlohmann::json(1));
    }
}

TEST(UserDefaults, FailedWriteKeepsTheValueInMemory) {
    ScratchFolder folder;
    writeText(folder.path() / "file", "x");
    UserDefaults defaults(folder.path() / "file" / "d.json");  // the parent is a file
    defaults.setValue("k", "v");
    EXPECT_FALSE(defaults.lastWriteSucceeded());
    EXPECT_EQ(defaults.stringValue("k"), "v");
}

TEST(UserDefaults, DefaultFileLiesInTheConfigFolder) {
    ScopedEnvironment environment;
    environment.set("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(UserDefaults::defaultFile("com.zentavo.recorder"), fs::path("/cfg/Zentavo/com.zentavo.recorder.json"));
}

TEST(UserDefaults, ConcurrentWritersLoseNothing) {
    ScratchFolder folder;
    UserDefaults defaults(folder.path() / "d.json");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&defaults, t] {
            for (int i = 0; i < 25; ++i) {
                defaults.setValue("t" + std::to_string(t) + "-" + std::to_string(i), i);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(UserDefaults(folder.path() / "d.json").keys().size(), 100u);
}

// Valid JSON nested a million deep once parsed, was kept, and then overflowed the stack on the
// next write at every launch; moderately deep nesting grew the file by its indentation.
TEST(UserDefaults, DeeplyNestedFileIsKeptAsideAndWritesStaySmall) {
    ScratchFolder folder;
    const auto file = folder.path() / "d.json";
    const std::size_t depth = 1'000'000;
    const std::string hostile = "{\"k\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
    writeText(file, hostile);
    {
        UserDefaults defaults(file);
        EXPECT_TRUE(defaults.keys().empty());
        defaults.setValue("fresh", 1);
        EXPECT_TRUE(defaults.lastWriteSucceeded());
    }
    EXPECT_EQ(readText(fs::path(file.string() + ".unreadable")), hostile);
    EXPECT_EQ(UserDefaults(file).keys(), std::vector<std::string> {"fresh"});

    // Within the reader's limit the document is kept, and writing it back adds no indentation
    // per level of nesting.
    const std::string deep = "{\"k\":" + std::string(500, '[') + std::string(500, ']') + ",\"z\":{\"a\":[1,2]}}";
    writeText(file, deep);
    UserDefaults defaults(file);
    EXPECT_EQ(defaults.keys(), (std::vector<std::string> {"k", "z"}));
    defaults.setValue("n", 2);
    const std::string written = readText(file);
    EXPECT_LT(written.size(), deep.size() + 64) << written.substr(0, 200);
    auto expected = nlohmann::json::parse(deep);
    expected["n"] = 2;
    EXPECT_EQ(nlohmann::json::parse(written), expected);
}

// A second unreadable file used to replace the copy of the first.
TEST(UserDefaults, EveryUnreadableFileGetsItsOwnCopy) {
    ScratchFolder folder;
    const auto file = folder.path() / "d.json";
    const std::string versions[] = {"first {", "second [", "third"};
    for (const auto& text : versions) {
        writeText(file, text);
        UserDefaults defaults(file);
        defaults.setValue("k", text);
        EXPECT_TRUE(defaults.lastWriteSucceeded());
    }
    EXPECT_EQ(readText(fs::path(file.string() + ".unreadable")), "first {");
    EXPECT_EQ(readText(fs::path(file.string() + ".unreadable-2")), "second [");
    EXPECT_EQ(readText(fs::path(file.string() + ".unreadable-3")), "third");
    EXPECT_EQ(UserDefaults(file).stringValue("k"), "third");
}
