/*
 * Runs the workspace document store against real files in a temporary folder, covering saving,
 * loading, refusals and cancellation. Note serves as the stored document type, supplying the
 * encoding, decoding and validation that the store calls on. The fixture drives the store's
 * asynchronous operations to completion on its own loop, so each test reads as plain sequential
 * code. Errors are caught and returned as values, letting a test compare both their case and their
 * exact message. Many checks also read the file's bytes back, to show what a save or a failure
 * left on disk.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "Foundation/Concurrency/DrivenLoop.h"
#include "Foundation/Concurrency/Task.h"
#include "Foundation/Files/AtomicFile.h"
#include "Foundation/Json/Json.h"
#include "Foundation/Time/Date.h"
#include "ZentavoWorkspace/AtomicWorkspaceDocumentStore.h"

namespace zentavo::workspace {
namespace {

namespace fs = std::filesystem;

// Equality covers every field, so comparing a loaded note with the saved one checks the whole
// round trip.
struct Note {
    std::string title;
    std::string path;
    Date createdAt;
    double weight = 1;

    friend bool operator==(const Note&, const Note&) = default;
    void encode(json::Encoder& encoder) const {
        // The order of these calls does not decide the order in the file: the saved text has its
        // keys sorted, with createdAt first.
        encoder.encode("title", title);
        encoder.encode("path", path);
        encoder.encode("createdAt", createdAt);
        encoder.encode("weight", weight);
    }
    static Note decode(const json::Decoder& decoder) {
        Note note{decoder.decode<std::string>("title"), decoder.decode<std::string>("path"), decoder.decode<Date>("createdAt"),
                  decoder.decode<double>("weight")};
        // A rule that valid JSON can still break. The text of this exception ends up inside the
        // store's own error message.
        if (note.title.empty()) throw std::invalid_argument("A note needs a title.");
        return note;
    }
};

// Reads in binary so that comparisons are made on exact bytes. A file that cannot be opened gives
// an empty string.
std::string fileText(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

class AtomicWorkspaceDocumentStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep tests that run at the same time out of each other's
        // folders.
        folder_ = fs::temp_directory_path() / ("zentavo-workspace-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process id and test may have left.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Returns what the store reports: true when the file was written, false when it already held
    // the same bytes. Errors from the operation come out of this call.
    bool save(const Note& note, const DocumentURL& url) { return loop_.runToCompletion(store_.save(note, url)); }
    Note load(const DocumentURL& url) { return loop_.runToCompletion(store_.load<Note>(url)); }

    // Only store errors are caught; any other exception goes on and fails the test. When nothing
    // is thrown, the failure is recorded and a placeholder error is returned, so the caller's own
    // checks still run.
    template <typename Body>
    WorkspaceDocumentStoreError failure(Body body) {
        try {
            body();
        } catch (const WorkspaceDocumentStoreError& error) {
            return error;
        }
        ADD_FAILURE() << "expected a store error";
        return WorkspaceDocumentStoreError(WorkspaceDocumentStoreError::EncodingFailed{"none"});
    }

    fs::path folder_;
    DrivenLoop loop_;
    AtomicWorkspaceDocumentStore store_{std::make_shared<LocalWorkspaceFileManager>()};
    // The fractions .25 and 0.5 are exact in binary, so both the file text and the equality after
    // loading can be checked without a tolerance.
    const Note note_{"Launch video", "Media/intro.mov", Date{1'765'000'000.25}, 0.5};
};

TEST_F(AtomicWorkspaceDocumentStoreTest, WritesCanonicalJsonOnceAndSkipsUnchangedDocuments) {
    const auto url = DocumentURL::fileURL(folder_ / "project.json");
    EXPECT_TRUE(save(note_, url));
    // The canonical form has sorted keys, two-space indents, a space on both sides of the colon,
    // unescaped slashes and no final newline.
    EXPECT_EQ(fileText(url.path()),
              "{\n  \"createdAt\" : 1765000000.25,\n  \"path\" : \"Media/intro.mov\",\n  \"title\" : \"Launch video\",\n"
              "  \"weight\" : 0.5\n}");

    // Backdate the file so an unwanted rewrite would show in its modification time.
    const auto backdated = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(url.path(), backdated);
    EXPECT_FALSE(save(note_, url));
    EXPECT_EQ(fs::last_write_time(url.path()), backdated);
    EXPECT_EQ(load(url), note_);  // the fractional date comes back as the same instant

    // The same document in another layout is replaced by the canonical bytes.
    writeFileAtomically(url.path(), json::encode(note_, {.dateStrategy = json::DateStrategy::secondsSince1970}));
    // Unchanged means equal bytes, not equal content: the compact text decodes to the same note
    // and is still rewritten. The next save then finds the canonical form and skips.
    EXPECT_TRUE(save(note_, url));
    EXPECT_FALSE(save(note_, url));
    Note changed = note_;
    changed.weight = 2;
    EXPECT_TRUE(save(changed, url));
    EXPECT_EQ(load(url), changed);
}

TEST_F(AtomicWorkspaceDocumentStoreTest, RefusesDestinationsItCannotUse) {
    const fs::path missingFolder = folder_ / "gone";
    // Saving does not create a missing parent folder; the check below confirms that none appeared.
    const auto missing = failure([&] { save(note_, DocumentURL::fileURL(missingFolder / "p.json")); });
    EXPECT_EQ(missing.message(), "The workspace folder is unavailable: " + missingFolder.string() + ".");
    EXPECT_FALSE(fs::exists(missingFolder));

    // A parent that is a file is no folder either.
    writeFileAtomically(folder_ / "plain", std::string("x"));
    EXPECT_TRUE(std::holds_alternative<WorkspaceDocumentStoreError::ParentDirectoryUnavailable>(
        failure([&] { save(note_, DocumentURL::fileURL(folder_ / "plain" / "p.json")); }).errorCase()));

    fs::create_directory(folder_ / "folder.json");
    EXPECT_EQ(failure([&] { save(note_, DocumentURL::fileURL(folder_ / "folder.json")); }).message(),
              "The workspace document path is a directory: " + (folder_ / "folder.json").string() + ".");

    // The address is checked on both saving and loading, with the same message.
    const auto web = DocumentURL::parse("https://example.com/project.json");
    EXPECT_EQ(failure([&] { save(note_, web); }).message(), "Workspace documents must use a local file URL.");
    EXPECT_EQ(failure([&] { load(web); }).message(), "Workspace documents must use a local file URL.");

    // An empty path (a stored recent project "") is refused like any address that is no file.
    const auto empty = DocumentURL::fileURL("");
    EXPECT_EQ(failure([&] { save(note_, empty); }).message(), "Workspace documents must use a local file URL.");
    EXPECT_EQ(failure([&] { load(empty); }).message(), "Workspace documents must use a local file URL.");
}

TEST_F(AtomicWorkspaceDocumentStoreTest, FailuresLeaveTheFileAsItWas) {
    const auto url = DocumentURL::fileURL(folder_ / "project.json");
    EXPECT_TRUE(save(note_, url));
    const std::string before = fileText(url.path());

    Note unencodable = note_;
    // JSON has no way to write infinity, so encoding fails, and this must happen before the file
    // is touched.
    unencodable.weight = std::numeric_limits<double>::infinity();
    const auto encoding = failure([&] { save(unencodable, url); });
    EXPECT_TRUE(std::holds_alternative<WorkspaceDocumentStoreError::EncodingFailed>(encoding.errorCase()));
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // The reason that follows the prefix is left open.
    EXPECT_EQ(encoding.message().rfind("The workspace document could not be encoded: ", 0), 0u);
    EXPECT_EQ(fileText(url.path()), before);

    if (::geteuid() != 0) {  // permissions do not stop the superuser
        ::chmod(folder_.c_str(), 0500);
        // Mode 0500 allows reading the folder but not adding entries to it. Overwriting the
        // existing file in place would still be possible, so the refusal shows that a save goes
        // through a new entry in the folder.
        Note changed = note_;
        changed.title = "Other";
        const auto writing = failure([&] { save(changed, url); });
        ::chmod(folder_.c_str(), 0700);
        // The folder is writable again before any check runs, so TearDown can remove it whatever
        // the outcome.
        EXPECT_EQ(writing.message(), "The workspace document could not be saved at " + url.path().string() + ": Permission denied");
        EXPECT_EQ(fileText(url.path()), before);
    }
}

TEST_F(AtomicWorkspaceDocumentStoreTest, LoadingReportsReadAndDecodeFailures) {
    const auto absent = DocumentURL::fileURL(folder_ / "absent.json");
    const auto reading = failure([&] { load(absent); });
    EXPECT_TRUE(std::holds_alternative<WorkspaceDocumentStoreError::ReadingFailed>(reading.errorCase()));
    EXPECT_EQ(reading.message(), "The workspace document could not be read at " + absent.path().string() +
                                     ": No such file or directory");

    const auto url = DocumentURL::fileURL(folder_ / "broken.json");
    // The text stops after ten characters, where a value is due, so the error is placed at column
    // 11, one past the end.
    writeFileAtomically(url.path(), std::string("{\"title\": "));
    const auto malformed = failure([&] { load(url); });
    EXPECT_TRUE(std::holds_alternative<WorkspaceDocumentStoreError::DecodingFailed>(malformed.errorCase()));
    EXPECT_EQ(malformed.message().rfind("The workspace document at " + url.path().string() +
                                            " is invalid: The data couldn\u2019t be read because it isn\u2019t in the correct "
                                            "format. The given data was not valid JSON at line 1, column 11: ",
                                        0),
              0u)
        << malformed.message();

    // The document type's own validation is reported the same way.
    writeFileAtomically(url.path(), std::string(R"({"title":"","path":"a","createdAt":0,"weight":1})"));
    EXPECT_EQ(failure([&] { load(url); }).message(),
              "The workspace document at " + url.path().string() + " is invalid: A note needs a title.");
}

// Hostile documents are refused for their size before any value is built: a file beyond the
// store's limit is not read, and one within it holding more than a project ever needs (most of
// it under a member the project does not know) is measured and refused.
TEST_F(AtomicWorkspaceDocumentStoreTest, RefusesDocumentsTooLargeToOpen) {
    const auto url = DocumentURL::fileURL(folder_ / "hostile.json");
    // Loads whatever the file holds at the time of the call, so each case must write its document
    // first.
    const auto expectTooLarge = [&](const std::string& reason) {
        const auto refused = failure([&] { load(url); });
        EXPECT_TRUE(std::holds_alternative<WorkspaceDocumentStoreError::TooLarge>(refused.errorCase()));
        EXPECT_EQ(refused.message(), "The workspace document at " + url.path().string() + " is too large to open: " + reason + ".");
    };
    {
        // The temporary stream closes at the end of this statement, so the two bytes are on disk
        // before the file is stretched to one byte past the limit.
        std::ofstream(url.path()) << "{}";
        fs::resize_file(url.path(), AtomicWorkspaceDocumentStore::maximumDocumentBytes + 1);  // sparse
        expectTooLarge("it is larger than 64 MB");
    }
    const auto& bounds = AtomicWorkspaceDocumentStore::documentBounds;
    // Completes a valid note and closes the object, so the unknown member placed before it is the
    // only reason for a refusal.
    const std::string known = R"("title":"T","path":"a","createdAt":0,"weight":1})";
    std::string zeros = R"({"unknown":[0)";
    // Together with the zero already in the text this makes maximumValues + 1 zeros, so the
    // array's elements alone pass the bound.
    for (std::size_t i = 0; i < bounds.maximumValues; ++i) zeros += ",0";
    writeFileAtomically(url.path(), zeros + "]," + known);
    // The object, its key and the array are values 1 to 3; the first zero (column 13) is the 4th.
    const std::size_t firstRefused = 13 + 2 * (bounds.maximumValues + 1 - 4);
    expectTooLarge("it holds more than " + std::to_string(bounds.maximumValues) + " values (line 1, column " +
                   std::to_string(firstRefused) + ")");

    // The string is one byte too long and properly closed. Column 12 is its opening quote, so the
    // error points at the start of the string, not at the byte that passed the limit.
    writeFileAtomically(url.path(), R"({"unknown":")" + std::string(bounds.maximumStringBytes + 1, 'x') + "\"," + known);
    expectTooLarge("it holds a string longer than " + std::to_string(bounds.maximumStringBytes) + " bytes (line 1, column 12)");

    // Within the value bound and the file's size, but each string costs many times its bytes
    // once parsed and read.
    const std::string unit = "\"" + std::string(16, 'x') + "\"";
    std::string objects = R"({"unknown":[)" + unit;
    // Starts at 1 because the text already holds one string, giving maximumValues / 2 in all. That
    // leaves room under the value bound for the object, the keys and the remaining members.
    for (std::size_t i = 1; i < bounds.maximumValues / 2; ++i) objects += "," + unit;
    writeFileAtomically(url.path(), objects + "]," + known);
    const auto refused = failure([&] { load(url); });
    EXPECT_TRUE(std::holds_alternative<WorkspaceDocumentStoreError::TooLarge>(refused.errorCase()));
    // Only the message up to the column is compared; where the memory estimate passes its limit is
    // not pinned down.
    EXPECT_EQ(refused.message().rfind("The workspace document at " + url.path().string() +
                                          " is too large to open: it holds values that would take more than 256 MB of memory (line 1, column ",
                                      0),
              0u)
        << refused.message();

    // The same members within the bounds are stepped over as before.
    writeFileAtomically(url.path(), R"({"unknown":[0,{},0.5,"x"],)" + known);
    EXPECT_EQ(load(url).title, "T");
}

TEST(DocumentURL, ParsesLocalFilesAndOtherAddresses) {
    // The path is filled in even when the address is not a local file. The scheme is matched
    // without regard to case, and localhost counts as this machine while another host does not.
    // Percent escapes are decoded except %00, which stays as written because a path cannot contain
    // a null character.
    const struct {
        std::string text;
        bool isFile;
        std::string path;
    } cases[] = {
        {"file:///tmp/a%20b.json", true, "/tmp/a b.json"},
        {"FILE://localhost/tmp/x.json", true, "/tmp/x.json"},
        {"/tmp/plain.json", true, "/tmp/plain.json"},
        {"file://server/share/x.json", false, "/share/x.json"},
        {"https://example.com/p.json?x=1", false, "/p.json"},
        {"mailto:someone@example.com", false, "someone@example.com"},
        {"file:///tmp/a%00b.json", true, "/tmp/a%00b.json"},
        {"", false, ""},  // an empty path names no file
    };
    for (const auto& c : cases) {
        const auto url = DocumentURL::parse(c.text);
        EXPECT_EQ(url.isFileURL(), c.isFile) << c.text;
        EXPECT_EQ(url.path().string(), c.path) << c.text;
    }
    EXPECT_EQ(DocumentURL::parse("/tmp/a/b.json").deletingLastPathComponent().path(), fs::path("/tmp/a"));
    // A relative path is resolved against the current directory, so the stored path is absolute.
    EXPECT_EQ(DocumentURL::fileURL("relative.json").path(), fs::current_path() / "relative.json");
    // The explicit length of 8 keeps the embedded null and the b after it; without it the string
    // would end at /tmp/a and be accepted.
    EXPECT_FALSE(DocumentURL::fileURL(std::string("/tmp/a\0b", 8)).isFileURL());
}

// Cancelling the task that opens a document ends the reading part-way; the file is left as it was.
TEST_F(AtomicWorkspaceDocumentStoreTest, ACancelledLoadEndsAndLeavesTheFile) {
    const auto url = DocumentURL::fileURL(folder_ / "large.json");
    std::string text = R"({"unknown":[0)";
    // Makes 200,001 zeros in all, which is still within the store's bounds, as the load below
    // shows.
    for (int i = 0; i < 200'000; ++i) text += ",0";
    text += R"(],"title":"T","path":"a","createdAt":0,"weight":1})";
    writeFileAtomically(url.path(), text);
    // Loading once without cancelling proves the document is acceptable, so the exception further
    // down can only come from the cancellation.
    EXPECT_EQ(load(url).title, "T");

    const auto task = Task<Note>::spawn(store_.load<Note>(url), loop_.executor());
    // Cancellation is requested before the result is awaited. It surfaces as CancellationError and
    // is not wrapped in a store error.
    task.cancel();
    EXPECT_THROW((void)loop_.runToCompletion(task.value()), CancellationError);
    EXPECT_EQ(fileText(url.path()), text);
}

}  // namespace
}  // namespace zentavo::workspace
