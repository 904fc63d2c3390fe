#include "Foundation/Files/FilesTestSupport.h"
#include "Foundation/Concurrency/BlockingCall.h"
#include "Platform/System/UserDefaults.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace fs = std::filesystem;
using zentavo::platform::UserDefaults;
using zentavo::testing::readText;
using zentavo::testing::ScopedEnvironment;
using zentavo::testing::ScopedFullDisk;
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

// Within the size limit but beyond what defaults ever hold: refused before it is parsed, kept
// aside like any unreadable file.
TEST(UserDefaults, OversizedContentsAreKeptAside) {
    std::string zeros = "{\"k\":[0";
    for (int i = 0; i < 1'000'000; ++i) zeros += ",0";
    zeros += "]}";
    const std::string hugeString(UserDefaults::documentBounds.maximumStringBytes + 1, 'x');
    for (const std::string& hostile : {zeros, "{\"k\":\"" + hugeString + "\"}"}) {
        ScratchFolder folder;
        const auto file = folder.path() / "d.json";
        writeText(file, hostile);
        UserDefaults defaults(file);
        EXPECT_TRUE(defaults.keys().empty());
        defaults.setValue("fresh", 1);
        EXPECT_TRUE(readText(fs::path(file.string() + ".unreadable")) == hostile);
    }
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

namespace {

// How many times a file was put in place in `folder` (an atomic write ends in a rename onto it).
class ReplacementCounter {
public:
    ReplacementCounter(const fs::path& folder, std::string name)
        : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)), name_(std::move(name)) {
        ::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO);
    }
    ~ReplacementCounter() { ::close(fd_); }
    int count() {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t length = ::read(fd_, buffer, sizeof buffer);
            if (length <= 0) return count_;
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                if (event->len > 0 && name_ == event->name) ++count_;
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int fd_;
    std::string name_;
    int count_ = 0;
};

constexpr auto writtenBehind = UserDefaults::Persistence::writtenBehind;

}  // namespace

// A slider's drag changes a value sixty times a second. Written behind, every read sees the
// newest value at once, the changes share a few writes, and the last one reaches the disk
// shortly after the drag settles.
TEST(UserDefaults, WrittenBehindChangesShareFewWrites) {
    using namespace std::chrono_literals;
    ScratchFolder folder;
    const auto file = folder.path() / "d.json";
    ReplacementCounter replacements(folder.path(), "d.json");
    UserDefaults defaults(file, writtenBehind);
    const auto start = std::chrono::steady_clock::now();
    for (int step = 1; step <= 60; ++step) {
        defaults.setValue("gain", step);
        ASSERT_EQ(defaults.value("gain"), nlohmann::json(step));
        std::this_thread::sleep_for(16ms);
    }
    const auto dragged = std::chrono::steady_clock::now() - start;
    const auto deadline = std::chrono::steady_clock::now() + 60s;  // a safety net
    while (UserDefaults(file).value("gain") != nlohmann::json(60) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(UserDefaults(file).value("gain"), nlohmann::json(60));
    // One write per delay while the drag lasted, and the one after it.
    const auto bound = static_cast<int>(dragged / UserDefaults::writeBehindDelay) + 2;
    EXPECT_GE(replacements.count(), 1);
    EXPECT_LE(replacements.count(), bound);
}

// Quitting flushes; a store that ends writes what it still held; nothing is lost either way.
TEST(UserDefaults, WrittenBehindChangesReachTheDiskOnFlushAndAtTheEnd) {
    ScratchFolder folder;
    const auto file = folder.path() / "d.json";
    {
        UserDefaults defaults(file, writtenBehind);
        defaults.setValue("flushed", 1);
        EXPECT_TRUE(defaults.flush());
        EXPECT_EQ(UserDefaults(file).value("flushed"), nlohmann::json(1));
        EXPECT_TRUE(defaults.flush()) << "nothing pending is a success";
        defaults.setValue("atTheEnd", 2);
        defaults.removeValue("flushed");
    }
    UserDefaults reopened(file);
    EXPECT_EQ(reopened.value("atTheEnd"), nlohmann::json(2));
    EXPECT_EQ(reopened.value("flushed"), std::nullopt);
}

TEST(UserDefaults, WrittenBehindFailureIsReportedByTheFlushAndKeepsTheValue) {
    ScratchFolder folder;
    writeText(folder.path() / "file", "x");
    UserDefaults defaults(folder.path() / "file" / "d.json", writtenBehind);  // the parent is a file
    std::promise<std::pair<std::optional<std::string>, std::thread::id>> reported;
    defaults.setWriteOutcomeHandler([&reported](const std::optional<std::string>& failure) {
        reported.set_value({failure, std::this_thread::get_id()});
    });
    defaults.setValue("k", "v");
    // The background write tells the handler, on its own thread, what failed and where.
    const auto [failure, thread] = reported.get_future().get();
    defaults.setWriteOutcomeHandler({});
    EXPECT_NE(thread, std::this_thread::get_id());
    EXPECT_NE(failure.value_or("").find((folder.path() / "file").string()), std::string::npos) << failure.value_or("");
    EXPECT_EQ(defaults.lastWriteFailure(), failure);
    EXPECT_FALSE(defaults.flush());
    EXPECT_FALSE(defaults.lastWriteSucceeded());
    EXPECT_EQ(defaults.stringValue("k"), "v");
    EXPECT_FALSE(defaults.flush()) << "a failed write stays pending";
}

TEST(UserDefaults, WrittenBehindKeepsAnUnreadableFileAsideAndLosesNoConcurrentChange) {
    ScratchFolder folder;
    const auto file = folder.path() / "d.json";
    writeText(file, "{\"truncated\": ");
    {
        UserDefaults defaults(file, writtenBehind);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&defaults, t] {
                for (int i = 0; i < 25; ++i) defaults.setValue("t" + std::to_string(t) + "-" + std::to_string(i), i);
            });
        }
        for (auto& thread : threads) thread.join();
        EXPECT_TRUE(defaults.flush());
    }
    EXPECT_EQ(readText(fs::path(file.string() + ".unreadable")), "{\"truncated\": ");
    EXPECT_EQ(UserDefaults(file).keys().size(), 100u);
}

// The GUI thread changes settings without waiting on the disk: the write happens elsewhere.
TEST(UserDefaults, WrittenBehindChangesNeverWriteOnTheThreadThatMade) {
    ScratchFolder folder;
    const auto file = folder.path() / "d.json";
    UserDefaults defaults(file, writtenBehind);
    std::thread gui([&defaults] {
        zentavo::disallowBlockingOnThisThread("GUI thread");
        for (int step = 0; step < 10; ++step) defaults.setValue("gain", step);
        zentavo::allowBlockingOnThisThread();
    });
    gui.join();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // a safety net
    // Until the last change is there: a loaded machine may write an earlier one first.
    while (UserDefaults(file).value("gain") != nlohmann::json(9) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(UserDefaults(file).value("gain"), nlohmann::json(9));
}

// The end of a recording session asks for the write at once, from the GUI thread, which must not
// do it itself; the change is on disk long before the (here, hour-long) delay.
TEST(UserDefaults, WriteSoonWritesOnTheBackgroundSequenceWithoutTheDelay) {
    ScratchFolder folder;
    const auto file = folder.path() / "d.json";
    UserDefaults defaults(file, writtenBehind, std::chrono::hours(1));
    std::thread gui([&defaults] {
        zentavo::disallowBlockingOnThisThread("GUI thread");
        defaults.setValue("gain", 7);
        defaults.writeSoon();
        zentavo::allowBlockingOnThisThread();
    });
    gui.join();
    // Far below the hour's delay; a safety net only.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (UserDefaults(file).value("gain") != nlohmann::json(7) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(UserDefaults(file).value("gain"), nlohmann::json(7));
}

// A damaged file stays where the next launch reads (and salvages from) it again until its
// replacement is on disk: a write that fails for want of room moves nothing aside, says what
// failed and where, and the next change writes again.
TEST(UserDefaults, AFailedWriteLeavesTheUnreadableFileWhereItIs) {
    const std::string start = R"({"k": {"$data": "AQID"}, )";  // the bytes 1, 2, 3
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"cut off", start + R"("other": )"},
        // Anything the user runs can append to the file; its start still reads.
        {"larger than the size bound", start + R"("appended": ")" + std::string(17 << 20, 'x') + "\"}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const auto file = folder.path() / "d.json";
        const fs::path copy = file.string() + ".unreadable";
        writeText(file, c.text);
        std::vector<std::optional<std::string>> outcomes;
        std::string failure;
        {
            UserDefaults defaults(file);
            defaults.setWriteOutcomeHandler([&outcomes](const std::optional<std::string>& failure) { outcomes.push_back(failure); });
            EXPECT_TRUE(defaults.startedFromUnreadableFile());
            EXPECT_EQ(defaults.salvagedData("k"), (std::vector<std::uint8_t>{1, 2, 3}));
            {
                ScopedFullDisk full;
                defaults.setValue("fresh", 1);
            }
            EXPECT_FALSE(defaults.lastWriteSucceeded());
            failure = defaults.lastWriteFailure().value_or("");
            EXPECT_NE(failure.find(file.string()), std::string::npos) << failure;
            EXPECT_TRUE(readText(file) == c.text) << "the damaged file is where it was";
            EXPECT_FALSE(fs::exists(copy));
            EXPECT_EQ(UserDefaults(file).salvagedData("k"), (std::vector<std::uint8_t>{1, 2, 3})) << "a launch now salvages again";

            defaults.setValue("later", 2);
            EXPECT_TRUE(defaults.lastWriteSucceeded());
            EXPECT_EQ(defaults.lastWriteFailure(), std::nullopt);
        }
        EXPECT_TRUE(readText(copy) == c.text) << "kept whole once replaced";
        UserDefaults reopened(file);
        EXPECT_FALSE(reopened.startedFromUnreadableFile());
        EXPECT_EQ(reopened.value("fresh"), nlohmann::json(1));
        EXPECT_EQ(reopened.value("later"), nlohmann::json(2));
        ASSERT_EQ(outcomes.size(), 2u) << "the failure, then the write that ended it";
        EXPECT_EQ(outcomes[0], std::optional<std::string>(failure));
        EXPECT_EQ(outcomes[1], std::nullopt);
    }
}

// What the reader would refuse is never written: the file keeps what it held, the failure says
// so and names the file, and the next launch still reads every value.
TEST(UserDefaults, AValueBeyondWhatIsReadBackIsNotWritten) {
    const std::vector<std::uint8_t> largest(UserDefaults::maximumDataBytes, 7);
    const struct {
        const char* name;
        int largestBefore;  // values of the largest size stored before
        std::vector<std::uint8_t> added;
    } cases[] = {
        {"data beyond the string bound", 0, std::vector<std::uint8_t>(UserDefaults::maximumDataBytes + 3, 7)},
        {"a file beyond the size bound", 1, largest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const auto file = folder.path() / "d.json";
        UserDefaults defaults(file);
        defaults.setValue("kept", 1);
        for (int index = 0; index < c.largestBefore; ++index) defaults.setData("large" + std::to_string(index), largest);
        ASSERT_TRUE(defaults.lastWriteSucceeded());
        const std::string before = readText(file);
        defaults.setData("added", c.added);
        EXPECT_FALSE(defaults.lastWriteSucceeded());
        EXPECT_NE(defaults.lastWriteFailure().value_or("").find(file.string()), std::string::npos);
        EXPECT_TRUE(readText(file) == before);
        {
            UserDefaults reopened(file);
            EXPECT_FALSE(reopened.startedFromUnreadableFile());
            EXPECT_EQ(reopened.value("kept"), nlohmann::json(1));
        }
        // Without it, the next write goes through.
        defaults.removeValue("added");
        EXPECT_TRUE(defaults.lastWriteSucceeded());
    }
}

// The outcome handler runs with no lock of the store held: it may write, and wait for writes,
// and what its own writes report reaches it after it returns, in the order of the writes.
TEST(UserDefaults, TheOutcomeHandlerMayWriteAndHearsOutcomesInOrder) {
    ScratchFolder folder;
    writeText(folder.path() / "blocker", "x");
    const auto file = folder.path() / "blocker" / "d.json";  // its parent is a file: writes fail
    // Leaked if the handler were to wait for itself forever, so the test ends to report it.
    auto* defaults = new UserDefaults(file);
    std::vector<std::optional<std::string>> outcomes;
    int depth = 0;
    int deepest = 0;
    defaults->setWriteOutcomeHandler([&](const std::optional<std::string>& outcome) {
        ++depth;
        deepest = std::max(deepest, depth);
        outcomes.push_back(outcome);
        if (outcome && outcomes.size() == 1) {
            fs::remove(folder.path() / "blocker");
            defaults->setValue("from the handler", 2);  // writes at once, and succeeds
            EXPECT_TRUE(defaults->flush());
        }
        --depth;
    });
    std::promise<void> done;
    std::thread writer([&] {
        defaults->setValue("k", 1);
        done.set_value();
    });
    if (done.get_future().wait_for(std::chrono::seconds(60)) != std::future_status::ready) {  // a safety net
        writer.detach();
        FAIL() << "the handler waited for the lock its own call held";
    }
    writer.join();
    defaults->setWriteOutcomeHandler({});
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_TRUE(outcomes[0].has_value());
    EXPECT_EQ(outcomes[1], std::nullopt);
    EXPECT_EQ(deepest, 1) << "the success is told after the failure's call returned";
    delete defaults;
    UserDefaults reopened(file);
    EXPECT_EQ(reopened.value("k"), nlohmann::json(1));
    EXPECT_EQ(reopened.value("from the handler"), nlohmann::json(2));
}
