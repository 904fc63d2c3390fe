/*
 * Runs the checkpoint store against a real folder in the system's temporary directory, with a
 * fixed clock, and judges it mostly by what is left on disk. The fixture gives each test a base
 * folder and leaves the store's folder inside it uncreated, so a test can plant files there first
 * or see whether the store makes it. Helpers set sizes and dates, drive the store's coroutines to
 * their end on one loop and list what remains. Many tests load an identity that has no file,
 * because loading prunes the folder as well.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "Foundation/Concurrency/DrivenLoop.h"
#include "Foundation/Concurrency/Task.h"
#include "Foundation/Files/AtomicFile.h"
#include "Foundation/Files/RegularFile.h"
#include "CheckpointFixtures.h"

namespace zentavo::meeting {

namespace checkpoint_store_tests {
namespace {

namespace fs = std::filesystem;
namespace fx = checkpoint_fixtures;
using Store = AtomicMeetingTranscriptionCheckpointStore;
using StoreError = MeetingTranscriptionCheckpointStoreError;

// The store's clock stands still at this value, and file dates are given as offsets from it, so
// the limits on age can be tested to the millisecond.
constexpr double nowSeconds = 1'765'546'000;
// Seven days of 86,400 seconds, handed to the store as its retention window.
constexpr double week = 604'800;

// Uses lstat, so a link is judged by its own mode and not its target's. The mask drops the file
// type bits, which lets a result be compared with 0600 or 0700 directly.
mode_t modeOf(const fs::path& path) {
    struct stat attributes {};
    EXPECT_EQ(::lstat(path.c_str(), &attributes), 0) << path;
    return attributes.st_mode & 07777;
}

class CheckpointStoreTest : public ::testing::Test {
protected:
    // The process id and test name keep runs side by side out of each other's folders. Anything
    // left under the same name is removed first. root_ is named here but not created.
    void SetUp() override {
        base_ = fs::temp_directory_path() / ("checkpoints-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(base_);
        fs::create_directories(base_);
        root_ = base_ / "store";
    }
    void TearDown() override { fs::remove_all(base_); }

    // Every call builds a new store over the same folder, so a second one stands for the
    // application after a restart. The pruning tests are built around these limits: 128 files and
    // 256,000,000 bytes.
    Store makeStore() { return Store(root_, week, 128, 256'000'000, [] { return Date{nowSeconds}; }); }

    // A file that pruning sees as a checkpoint: pruning reads names, sizes and dates only.
    fs::path plantFile(const std::string& name, double modifiedAt, off_t size = 10) {
        fs::create_directories(root_);
        const auto path = root_ / name;
        std::ofstream(path).put('x');
        // Truncating stretches the one byte to the wanted size without writing the rest, so even
        // 20,000,000 bytes are quick to plant; size 0 makes the file empty. The date has to be set
        // after this, since writing and truncating both change it.
        EXPECT_EQ(::truncate(path.c_str(), size), 0);
        setModified(path, modifiedAt);
        return path;
    }
    static void setModified(const fs::path& path, double seconds) {
        const auto whole = static_cast<time_t>(seconds);
        // Splits the time into whole seconds and a rounded rest: a week and 0.001 s before the
        // clock is 1,764,941,199.999, which gives 1,764,941,199 s and about 999,000,000 ns.
        const long nanoseconds = std::lround((seconds - static_cast<double>(whole)) * 1e9);
        const struct timespec times[2] = {{whole, nanoseconds}, {whole, nanoseconds}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
    // A sorted set makes comparisons independent of the order in which the folder is listed.
    // Hidden files are included, and a missing folder throws.
    std::set<std::string> names() const {
        std::set<std::string> result;
        for (const auto& entry : fs::directory_iterator(root_)) result.insert(entry.path().filename().string());
        return result;
    }
    template <class T>
    T run(asio::awaitable<T> work) { return loop_.runToCompletion(std::move(work)); }
    void save(Store& store, const TranscriptionResponse& response = fx::response(),
              const MeetingTranscriptionCheckpointIdentity& identity = fx::identity()) {
        run(store.save(response, identity));
    }
    std::optional<TranscriptionResponse> load(Store& store, const MeetingTranscriptionCheckpointIdentity& identity = fx::identity()) {
        return run(store.load(identity));
    }
    // Runs work that is expected to fail and returns the case of its store error. Errors of
    // another type pass through and fail the test by themselves.
    template <class T>
    StoreError::Case failureOf(asio::awaitable<T> work) {
        try {
            run(std::move(work));
        } catch (const StoreError& error) {
            return error.errorCase();
        }
        // Reached when the work succeeded. The failure is recorded here; the value returned next
        // merely satisfies the signature.
        ADD_FAILURE() << "no checkpoint error";
        return StoreError::Case::invalidIdentity;
    }

    DrivenLoop loop_;
    // Parent of the store's folder, where tests put link targets that the store must leave alone.
    fs::path base_;
    fs::path root_;
};

TEST_F(CheckpointStoreTest, SavedCheckpointLoadsBackFromPrivateFiles) {
    auto store = makeStore();
    save(store);
    const auto path = root_ / Store::checkpointFileName(fx::identity());
    EXPECT_EQ(store.checkpointURL(fx::identity()), path);
    EXPECT_EQ(names(), std::set<std::string>{path.filename().string()});
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(root_), 0700u);
    EXPECT_EQ(readRegularFile(path, 1 << 26), Store::checkpointBytes(fx::response(), fx::identity()));
    struct stat attributes {};
    ASSERT_EQ(::stat(path.c_str(), &attributes), 0);
    EXPECT_EQ(attributes.st_mtim.tv_sec, static_cast<time_t>(nowSeconds));  // dated by the store's clock

    // The second store shares no memory with the first, so an equal response must have come from
    // the file.
    auto restarted = makeStore();
    EXPECT_EQ(load(restarted), fx::response());

    // One differing field makes another identity. Its checkpoint is absent, which is an empty
    // result and not an error.
    auto other = fx::identity();
    other.partByteCount = 1;
    EXPECT_EQ(load(restarted, other), std::nullopt);
    EXPECT_EQ(names().size(), 1u);  // nothing deleted for an absent checkpoint
}

// A load that finds nothing still has to tighten the folder from 0755 to 0700.
TEST_F(CheckpointStoreTest, FolderPermissionsAreRepaired) {
    fs::create_directories(root_);
    ::chmod(root_.c_str(), 0755);
    auto store = makeStore();
    EXPECT_EQ(load(store), std::nullopt);
    EXPECT_EQ(modeOf(root_), 0700u);
}

// A checkpoint found readable by others was loaded and left so.
TEST_F(CheckpointStoreTest, LoadingMakesALooseCheckpointOwnerOnly) {
    auto store = makeStore();
    save(store);
    const auto path = root_ / Store::checkpointFileName(fx::identity());
    // Clearing the bits of group and others would not be enough: 0400 lacks the owner's write bit
    // and 0700 has an execute bit too many, yet both must end as exactly 0600.
    for (const mode_t loose : {0644u, 0666u, 0400u, 0700u}) {
        ASSERT_EQ(::chmod(path.c_str(), loose), 0);
        EXPECT_EQ(load(store), fx::response()) << std::oct << loose;
        EXPECT_EQ(modeOf(path), 0600u) << std::oct << loose;
    }
}

TEST_F(CheckpointStoreTest, RejectedFilesAreDeletedAndReadAsAbsent) {
    const auto identity = fx::identity();
    auto other = identity;
    other.partByteCount = 1;
    const auto good = Store::checkpointBytes(fx::response(), identity);
    const std::string text(good.begin(), good.end());
    std::string version2 = text;
    // Searches from the end because the same three characters could occur earlier in the text. The
    // replacement has the same length, so nothing else moves.
    version2.replace(version2.rfind(":1}"), 3, ":2}");
    std::string wrongDigest = text;
    // The searched text is 17 characters long, so this is the position of the digest's first
    // character.
    const auto digestAt = text.find(R"("payloadSHA256":")") + 17;
    // Swaps in a character that is sure to differ: '0' becomes '1', and whatever else stands there
    // becomes '0'.
    wrongDigest[digestAt] = wrongDigest[digestAt] == '0' ? '1' : '0';
    // These bytes are a well-formed checkpoint, but for another identity. Stored under this
    // identity's file name, they must be refused for what they contain.
    const auto foreign = Store::checkpointBytes(fx::response(), other);

    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"digest mismatch", wrongDigest},
        {"storage version 2", version2},
        {"another identity's checkpoint", std::string(foreign.begin(), foreign.end())},
        {"truncated", text.substr(0, 40)},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        auto store = makeStore();
        fs::create_directories(root_);
        const auto path = store.checkpointURL(identity);
        writeFileAtomically(path, c.bytes, 0600);
        // Dated now, the file lies inside the retention window, so its removal can't be put down
        // to age.
        setModified(path, nowSeconds);
        EXPECT_EQ(load(store), std::nullopt) << c.name;
        // Looks at the directory entry itself, so a dangling link would count as still there.
        EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << c.name;
    }
}

// The stray file has a current date and belongs to no saved identity; its size of zero is what
// condemns it. Saving must therefore prune the folder as loading does.
TEST_F(CheckpointStoreTest, EmptyCheckpointFileIsDeletedBySave) {
    const auto stray = plantFile("stray.checkpoint", nowSeconds, 0);
    auto store = makeStore();
    save(store);
    EXPECT_FALSE(fs::exists(stray));
}

// Both edges belong to the window: exactly a week old and exactly 300 s ahead are kept, while one
// millisecond beyond either is removed. Names without the checkpoint ending, or with a leading
// dot, are left alone however old they are.
TEST_F(CheckpointStoreTest, PruneKeepsTheRetentionWindowInclusive) {
    plantFile("a-week-old.checkpoint", nowSeconds - week);
    plantFile("older.checkpoint", nowSeconds - week - 0.001);
    plantFile("ahead.checkpoint", nowSeconds + 300);
    plantFile("too-far-ahead.checkpoint", nowSeconds + 300.001);
    plantFile("notes.txt", nowSeconds - 10 * week);
    plantFile(".hidden.checkpoint", nowSeconds - 10 * week);
    auto store = makeStore();
    EXPECT_EQ(load(store), std::nullopt);
    EXPECT_EQ(names(), (std::set<std::string>{"a-week-old.checkpoint", "ahead.checkpoint", "notes.txt", ".hidden.checkpoint"}));
}

TEST_F(CheckpointStoreTest, PruneKeepsThe128Newest) {
    // The dates rise with the number, from 1,000 s before the clock for f0 to 872 s before it for
    // f128, so f0 is the one file over the limit.
    for (int i = 0; i < 129; ++i) plantFile("f" + std::to_string(i) + ".checkpoint", nowSeconds - 1000 + i);
    auto store = makeStore();
    EXPECT_EQ(load(store), std::nullopt);
    EXPECT_EQ(names().size(), 128u);
    EXPECT_FALSE(fs::exists(root_ / "f0.checkpoint"));
}

// The 127 newer files leave one place for two files of the same date. The tie goes by name, so a
// stays as the 128th and b is removed.
TEST_F(CheckpointStoreTest, EquallyDatedFilesBeyondTheLimitLoseTheGreaterName) {
    for (int i = 0; i < 127; ++i) plantFile("n" + std::to_string(i) + ".checkpoint", nowSeconds - 10);
    plantFile("a.checkpoint", nowSeconds - 100);
    plantFile("b.checkpoint", nowSeconds - 100);
    auto store = makeStore();
    EXPECT_EQ(load(store), std::nullopt);
    EXPECT_TRUE(fs::exists(root_ / "a.checkpoint"));
    EXPECT_FALSE(fs::exists(root_ / "b.checkpoint"));
}

TEST_F(CheckpointStoreTest, PruneKeepsWithinTheByteBudgetAndStillKeepsSmallerOlderFiles) {
    // Thirteen files of 20,000,000 bytes make 260,000,000, over the budget. The twelve newest take
    // 240,000,000, big10 no longer fits, and the still older small file brings the total to
    // 250,000,000. Pruning thus passes over a file that is too large and goes on to the next.
    for (int i = 0; i < 13; ++i) plantFile("big" + std::to_string(10 + i) + ".checkpoint", nowSeconds - 100 + i, 20'000'000);
    plantFile("small.checkpoint", nowSeconds - 1000, 10'000'000);
    auto store = makeStore();
    EXPECT_EQ(load(store), std::nullopt);
    EXPECT_FALSE(fs::exists(root_ / "big10.checkpoint"));  // the oldest large one
    EXPECT_TRUE(fs::exists(root_ / "small.checkpoint"));
    EXPECT_EQ(names().size(), 13u);
}

TEST_F(CheckpointStoreTest, SaveIntoAFullFolderKeepsTheNewCheckpoint) {
    // The planted dates run from 200 s down to 73 s ahead of the clock, within the 300 s allowed,
    // so none of these files is removed for its date.
    for (int i = 0; i < 128; ++i) plantFile("f" + std::to_string(100 + i) + ".checkpoint", nowSeconds + 200 - i);
    auto store = makeStore();
    save(store);  // dated now, older than every planted file
    // With the new checkpoint there are 129 files, and it is the oldest. It must be spared all the
    // same, so f227, the oldest of the planted ones, goes instead.
    EXPECT_EQ(names().size(), 128u);
    EXPECT_TRUE(fs::exists(store.checkpointURL(fx::identity())));
    EXPECT_FALSE(fs::exists(root_ / "f227.checkpoint"));
    EXPECT_EQ(load(store), fx::response());
}

TEST_F(CheckpointStoreTest, LinksAndFoldersNamedLikeCheckpointsAreRemoved) {
    const auto target = base_ / "target.txt";
    std::ofstream(target) << "keep me";
    fs::create_directories(root_ / "folder.checkpoint" / "inner");
    fs::create_symlink(target, root_ / "link.checkpoint");
    auto store = makeStore();
    const auto path = store.checkpointURL(fx::identity());
    // Puts a link exactly where the save will write. The save has to replace the link; writing
    // through it would overwrite the target outside the store's folder.
    fs::create_symlink(target, path);

    save(store);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    EXPECT_EQ(names(), std::set<std::string>{path.filename().string()});
    EXPECT_TRUE(fs::exists(target));
    std::string kept;
    std::getline(std::ifstream(target), kept);
    EXPECT_EQ(kept, "keep me");

    fs::create_directories(root_ / "again.checkpoint");
    plantFile(".hidden.checkpoint", nowSeconds);
    plantFile("readme.txt", nowSeconds);
    // Clears the saved checkpoint and the folder named like one, but keeps the hidden file and the
    // file with another ending, following the same rule on names as pruning.
    run(store.removeAll());
    EXPECT_EQ(names(), (std::set<std::string>{".hidden.checkpoint", "readme.txt"}));
}

TEST_F(CheckpointStoreTest, UnusableFolderFailsEveryOperation) {
    const auto realFolder = base_ / "real";
    fs::create_directories(realFolder);
    const struct {
        const char* name;
        std::function<void()> makeRoot;
    } cases[] = {
        {"link to a folder", [&] { fs::create_directory_symlink(realFolder, root_); }},
        {"ordinary file", [&] { std::ofstream(root_) << "x"; }},
    };
    for (const auto& c : cases) {
        // Removing a link leaves its target in place, so the real folder survives from the first
        // case to the second.
        fs::remove_all(root_);
        c.makeRoot();
        auto store = makeStore();
        EXPECT_EQ(failureOf(store.save(fx::response(), fx::identity())), StoreError::Case::storageUnavailable) << c.name;
        EXPECT_EQ(failureOf(store.load(fx::identity())), StoreError::Case::storageUnavailable) << c.name;
        EXPECT_EQ(failureOf(store.removeAll()), StoreError::Case::storageUnavailable) << c.name;
        // Working out a checkpoint's location does not depend on the folder being usable, so it
        // still answers where the other operations fail.
        EXPECT_EQ(store.checkpointURL(fx::identity()).parent_path(), root_) << c.name;
        EXPECT_TRUE(fs::is_empty(realFolder)) << c.name;
    }
}

TEST_F(CheckpointStoreTest, FailedSavesLeaveNoFolder) {
    auto store = makeStore();
    auto invalid = fx::response();
    // This one changed field is enough for the save to refuse the response.
    invalid.provider.modelVersion = "2";
    try {
        save(store, invalid);
        ADD_FAILURE() << "an invalid answer was saved";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.message(), "The completed transcription part could not be validated for local recovery.");
    }

    auto task = Task<void>::spawn(store.save(fx::response(), fx::identity()), loop_.executor());
    // The loop has not been driven since the save was spawned, so the cancellation is requested
    // before the test lets it go on.
    task.cancel();
    EXPECT_THROW(run(task.value()), CancellationError);
    // Holds for both attempts above: neither the refused response nor the cancelled save may leave
    // an empty folder behind.
    EXPECT_FALSE(fs::exists(root_));
}

}  // namespace
}  // namespace checkpoint_store_tests

}  // namespace zentavo::meeting
