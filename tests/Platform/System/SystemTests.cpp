/*
 * Checks bundle values with their JSON overrides, and log records as observers see them.
 * BundleInfo::load lays a file's entries over the compiled-in values. Logger and Signposter both
 * end in records handed to a LogObserver's callback, which copies them into a Captured for the
 * checks; an observer hears records only while it exists.
 */
#include "Foundation/Files/FilesTestSupport.h"
#include "Platform/System/BundleInfo.h"
#include "Platform/System/Logger.h"
#include "Platform/System/Signposter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <mutex>

using namespace zentavo::platform;
using zentavo::testing::ScratchFolder;
using zentavo::testing::writeText;

namespace {

// Declared before the observer whose callback refers to it, so it is destroyed after that
// observer. The callback holds the mutex while it appends.
struct Captured {
    std::mutex mutex;
    std::vector<LogRecord> records;
};

}  // namespace

TEST(BundleInfo, CompiledInValuesAndInfoJsonOverrides) {
    const auto& main = BundleInfo::main();
    EXPECT_EQ(main.bundleIdentifier(), "com.zentavo.recorder");
    EXPECT_TRUE(main.string("CFBundleShortVersionString").has_value());
    EXPECT_EQ(main.string("ZentavoUpdateFeedURL"), std::nullopt);

    ScratchFolder folder;
    writeText(folder.path() / "Info.json",
              R"({"CFBundleVersion": "42", "ZentavoUpdateFeedURL": "https://example.com/feed", "Number": 7})");
    const auto info = BundleInfo::load(folder.path() / "Info.json");
    EXPECT_EQ(info.string("CFBundleVersion"), "42");
    EXPECT_EQ(info.string("ZentavoUpdateFeedURL"), "https://example.com/feed");
    // The value 7 is a JSON number: string() does not convert it, while object() returns it as it
    // is.
    EXPECT_EQ(info.string("Number"), std::nullopt);
    EXPECT_EQ(info.object("Number"), nlohmann::json(7));
    // The file names no identifier, so the compiled-in one shows through.
    EXPECT_EQ(info.bundleIdentifier(), "com.zentavo.recorder");

    // A file that does not parse falls back to the compiled-in values instead of failing the load.
    writeText(folder.path() / "Info.json", "not json");
    EXPECT_EQ(BundleInfo::load(folder.path() / "Info.json").bundleIdentifier(), "com.zentavo.recorder");
}

TEST(Logger, ObserversSeeRecordsWithSubsystemAndCategory) {
    Captured captured;
    {
        LogObserver observer([&captured](const LogRecord& record) {
            std::lock_guard lock(captured.mutex);
            captured.records.push_back(record);
        });
        EXPECT_TRUE(Logger::isEnabled(LogLevel::debug));
        Logger logger("com.zentavo.recorder", "Recording");
        logger.debug("First video timestamp: 1.000000");
        logger.error("Writer error: disk full");
    }
    // The observer's scope has ended, so this must not become a third record.
    Logger("com.zentavo.recorder", "Recording").notice("after the observer");
    ASSERT_EQ(captured.records.size(), 2u);
    EXPECT_EQ(captured.records[0].level, LogLevel::debug);
    EXPECT_EQ(captured.records[0].subsystem, "com.zentavo.recorder");
    EXPECT_EQ(captured.records[0].category, "Recording");
    EXPECT_EQ(captured.records[1].message, "Writer error: disk full");
}

TEST(Signposter, IntervalsAreTraceRecordsWithDuration) {
    Captured captured;
    LogObserver observer([&captured](const LogRecord& record) {
        std::lock_guard lock(captured.mutex);
        captured.records.push_back(record);
    });
    Signposter signposter("com.zentavo.recorder", "PointsOfInterest");
    const auto first = signposter.begin("Writer Finalization");
    const auto second = signposter.begin("Writer Finalization");
    // Both intervals share a name, so the ID is what tells them apart.
    EXPECT_NE(first.value, second.value);
    signposter.end("Writer Finalization", first);
    signposter.end("Writer Finalization", SignpostID {});  // from a disabled begin: ignored
    // Two begins and one end; ending with the default ID adds no record.
    ASSERT_EQ(captured.records.size(), 3u);
    for (const auto& record : captured.records) {
        EXPECT_EQ(record.level, LogLevel::trace);
    }
    EXPECT_EQ(captured.records[0].message, "begin Writer Finalization #" + std::to_string(first.value));
    const auto& end = captured.records[2].message;
    // Searching from position 0 makes rfind a prefix test, and the trailing space keeps an ID such
    // as 1 from matching 12.
    EXPECT_EQ(end.rfind("end Writer Finalization #" + std::to_string(first.value) + " ", 0), 0u) << end;
    // The duration varies from run to run, so just its unit is checked.
    EXPECT_EQ(end.substr(end.size() - 3), " ms");
}
