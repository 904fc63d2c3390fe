/*
 * Runs the folder and file commands on the main actor. Quick checks and dialogs happen inline,
 * while slow disk work goes through runBlocking inside a coroutine that then returns to the main
 * actor to publish its result. A folder reaches the recording settings by two routes, restored
 * from the defaults or newly chosen and written to them first, and both end in c_.setSettings with
 * a copy of the current settings in which only the path differs. A coroutine may outlast this
 * object, so each checks the model's lifetime after a wait before touching a member.
 */
#include "ZentavoApp/Model/OutputFolderActions.h"

#include "Foundation/Concurrency/ActorAssert.h"
#include "Foundation/Concurrency/Blocking.h"
#include "Foundation/Concurrency/MainActor.h"
#include "Foundation/Files/AtomicFile.h"
#include "Platform/System/UserDefaults.h"
#include "ZentavoCore/Settings/ProductInfo.h"

#include <unistd.h>

#include <ctime>
#include <system_error>

namespace zentavo::app {

namespace {

// The chosen folder is kept by its path, and access is whatever the file system grants, so
// "holding access" reduces to checking it.
bool isWritableFolder(const std::filesystem::path& folder) {
    std::error_code error;
    // The error_code overload turns a missing or unreadable path into false instead of an
    // exception. Creating a file in a directory needs both write and search permission, so a
    // folder with only one of them is refused.
    return std::filesystem::is_directory(folder, error) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string filenameTimestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    // Dots replace the colons of the time, which some file systems refuse in names: 14:05:09 local
    // time becomes 14.05.09. With a four-digit year the text takes 19 characters and a terminator,
    // well within the buffer.
    std::strftime(text, sizeof text, "%Y-%m-%d %H.%M.%S", &local);
    return text;
}

}  // namespace

void OutputFolderActions::restoreOutputFolderAccess() {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    const auto stored = c_.defaults->stringValue(outputFolderBookmarkKey);
    // With no folder stored, the current settings stand and no error is shown.
    if (!stored) return;
    const std::filesystem::path folder(*stored);
    std::error_code error;
    // A relative path is refused because its meaning would depend on the working directory of each
    // launch.
    if (stored->empty() || !folder.is_absolute() || !std::filesystem::exists(folder, error)) {
        presentError(std::string("Zentavo could not restore access to the output folder. Choose it again in Settings."));
        return;
    }
    // An existing path that is a plain file also ends here, since the check demands a directory.
    if (!isWritableFolder(folder)) {
        presentError(
            std::string("Zentavo could not restore write access to the output folder. Choose it again in Settings."));
        return;
    }
    core::RecordingSettings next = c_.sources.settings();
    next.outputFolderPath = folder.string();
    c_.setSettings(std::move(next));
}

void OutputFolderActions::chooseOutputFolder() {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    if (!c_.platform.chooseFolder) return;
    const auto chosen = c_.platform.chooseFolder("Choose Recording Folder", c_.sources.settings().outputFolderPath);
    // No choice leaves both the settings and the defaults as they were.
    if (!chosen) return;
    if (!isWritableFolder(*chosen)) {
        presentError(std::string("The system did not grant write access to that folder. Choose another location."));
        return;
    }
    c_.defaults->setValue(outputFolderBookmarkKey, chosen->string());
    // The folder is taken once the stored defaults hold it, since the next launch restores it
    // from there; the write waits on the disk off the GUI thread.
    const ModelLifetime lifetime = c_.lifetime;
    // The worker captures this pointer and not the object, so the defaults must outlive the write
    // even if the model goes first.
    platform::UserDefaults* defaults = c_.defaults;
    const std::string folder = chosen->string();
    spawnOnMain([this, lifetime, defaults, folder]() -> asio::awaitable<void> {
        auto write = [defaults](std::stop_token) { return defaults->flush(); };
        const bool written = co_await runBlocking(std::move(write));
        if (!isAlive(lifetime)) co_return;
        if (!written) {
            presentError(std::string("The folder was selected, but persistent access could not be saved: ") +
                         "the settings file could not be written.");
            co_return;
        }
        // Read after the wait, so settings changed during the write are kept.
        core::RecordingSettings next = c_.sources.settings();
        next.outputFolderPath = folder;
        c_.setSettings(std::move(next));
    });
}

void OutputFolderActions::openRecordingsFolder() {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    const std::filesystem::path folder(c_.sources.settings().outputFolderPath);
    std::error_code error;
    // An existing folder is no error and missing parents are created too, so the command works
    // before anything has been recorded.
    std::filesystem::create_directories(folder, error);
    if (error) {
        presentError("Zentavo could not create the recordings folder: " + error.message());
        return;
    }
    if (!c_.platform.openFolder || !c_.platform.openFolder(folder)) {
        presentError("The system could not open the recordings folder at " + folder.string() + ".");
    }
}

void OutputFolderActions::openLastRecording() {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    if (c_.output.lastRecordingURL_ && c_.platform.openFile) c_.platform.openFile(*c_.output.lastRecordingURL_);
}

void OutputFolderActions::moveAbandonedRecordingToTrash(const std::filesystem::path& file) {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    const ModelLifetime lifetime = c_.lifetime;
    // Moving a file may cross file systems (a copy of a whole recording): off the GUI thread.
    auto moveToTrash = c_.platform.moveToTrash;
    spawnOnMain([this, lifetime, moveToTrash, file]() -> asio::awaitable<void> {
        std::optional<std::string> failure;
        try {
            // Thrown so that a missing trash takes the same path as a failed move.
            if (!moveToTrash) throw std::runtime_error("no trash is available");
            auto trash = [moveToTrash, file](std::stop_token) { moveToTrash(file); };
            co_await runBlocking(std::move(trash));
        } catch (const std::exception& error) {
            failure = error.what();
        }
        if (!isAlive(lifetime)) co_return;
        if (failure) {
            presentError("Zentavo could not move the incomplete recording to Trash: " + *failure);
            co_return;
        }
        // Copied after the move, so a list refreshed meanwhile is not overwritten with an old one.
        // If the file has already left the list, erasing changes nothing.
        auto remaining = c_.output.abandonedRecordings_;
        std::erase(remaining, file);
        c_.output.publish(c_.output.abandonedRecordings_, std::move(remaining));
    });
}

std::string OutputFolderActions::diagnosticsFileName() {
    return std::string(core::ProductInfo::diagnosticsFilePrefix) + " " + filenameTimestamp() + ".txt";
}

void OutputFolderActions::exportDiagnostics() {
    ZENTAVO_ASSERT_ON_ACTOR(MainActor());
    const ModelLifetime lifetime = c_.lifetime;
    auto coordinator = c_.coordinator;
    spawnOnMain([this, lifetime, coordinator]() -> asio::awaitable<void> {
        // Taken before the dialog opens: it describes the moment of the command.
        const std::string report = co_await coordinator->diagnosticsReport();
        if (!isAlive(lifetime) || !c_.platform.chooseSaveFile) co_return;
        const auto target = c_.platform.chooseSaveFile(diagnosticsFileName());
        if (!target) co_return;
        std::optional<std::string> failure;
        try {
            // The closure owns its copies of the path and the report, and the view points into
            // that copy for as long as the write runs.
            auto write = [path = *target, report](std::stop_token) { writeFileAtomically(path, std::string_view(report)); };
            co_await runBlocking(std::move(write));
        } catch (const std::exception& error) {
            failure = error.what();
        }
        if (failure && isAlive(lifetime)) presentError(std::move(*failure));
    });
}

}  // namespace zentavo::app
