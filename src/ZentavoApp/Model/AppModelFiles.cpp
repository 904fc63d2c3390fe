/*
 * Carries out the commands that work on folders and files: the output folder, the last and
 * abandoned recordings, and the diagnostics report. The chosen folder lives in two places, the
 * defaults entry and the settings; restoreOutputFolderAccess copies the first into the second once
 * it has proved writable. Dialogs, opening and the trash go through hooks in `c_.platform` that
 * may be empty, so they are tested before the call.
 */
#include "ZentavoApp/Model/AppModel.h"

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
    // Creating a file in a folder needs search permission as well as write permission, hence both
    // bits. A path that cannot be examined counts as not writable instead of throwing.
    return std::filesystem::is_directory(folder, error) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string filenameTimestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    // Local time in whole seconds, with dots instead of colons: two names made within the same
    // second are equal. The 19 characters and the terminator fit the buffer.
    std::strftime(text, sizeof text, "%Y-%m-%d %H.%M.%S", &local);
    return text;
}

}  // namespace

void AppModel::restoreOutputFolderAccess() {
    const auto stored = c_.defaults->stringValue(outputFolderBookmarkKey);
    if (!stored) return;
    const std::filesystem::path folder(*stored);
    std::error_code error;
    // A relative path would depend on the working directory, so it is refused like an empty or
    // missing one; the settings then keep their folder.
    if (stored->empty() || !folder.is_absolute() || !std::filesystem::exists(folder, error)) {
        setPresentedError(std::string("Zentavo could not restore access to the output folder. Choose it again in Settings."));
        return;
    }
    if (!isWritableFolder(folder)) {
        setPresentedError(
            std::string("Zentavo could not restore write access to the output folder. Choose it again in Settings."));
        return;
    }
    core::RecordingSettings next = sources_.settings_;
    next.outputFolderPath = folder.string();
    setSettings(std::move(next));
}

void AppModel::chooseOutputFolder() {
    if (!c_.platform.chooseFolder) return;
    const auto chosen = c_.platform.chooseFolder("Choose Recording Folder", sources_.settings_.outputFolderPath);
    if (!chosen) return;
    if (!isWritableFolder(*chosen)) {
        setPresentedError(std::string("The system did not grant write access to that folder. Choose another location."));
        return;
    }
    // The entry is written before the settings change: if it cannot be saved, the settings keep
    // the old folder.
    c_.defaults->setValue(outputFolderBookmarkKey, chosen->string());
    if (!c_.defaults->lastWriteSucceeded()) {
        setPresentedError(std::string("The folder was selected, but persistent access could not be saved: ") +
                          "the settings file could not be written.");
        return;
    }
    core::RecordingSettings next = sources_.settings_;
    next.outputFolderPath = chosen->string();
    setSettings(std::move(next));
}

void AppModel::openRecordingsFolder() {
    const std::filesystem::path folder(sources_.settings_.outputFolderPath);
    std::error_code error;
    // A folder that already exists is no error here.
    std::filesystem::create_directories(folder, error);
    if (error) {
        setPresentedError("Zentavo could not create the recordings folder: " + error.message());
        return;
    }
    if (!c_.platform.openFolder || !c_.platform.openFolder(folder)) {
        setPresentedError("The system could not open the recordings folder at " + folder.string() + ".");
    }
}

void AppModel::openLastRecording() {
    if (output_.lastRecordingURL_ && c_.platform.openFile) c_.platform.openFile(*output_.lastRecordingURL_);
}

void AppModel::moveAbandonedRecordingToTrash(const std::filesystem::path& file) {
    try {
        // Thrown inside the try so that a missing hook is reported like a failed move.
        if (!c_.platform.moveToTrash) throw std::runtime_error("no trash is available");
        c_.platform.moveToTrash(file);
    } catch (const std::exception& error) {
        setPresentedError("Zentavo could not move the incomplete recording to Trash: " + std::string(error.what()));
        return;
    }
    // Works on a copy because publish compares the new value with the field: erasing in the field
    // itself would make them equal, and no view would hear of it.
    auto remaining = output_.abandonedRecordings_;
    std::erase(remaining, file);
    output_.publish(output_.abandonedRecordings_, std::move(remaining));
}

std::string AppModel::diagnosticsFileName() {
    return std::string(core::ProductInfo::diagnosticsFilePrefix) + " " + filenameTimestamp() + ".txt";
}

void AppModel::exportDiagnostics() {
    const std::weak_ptr<AppModel*> weak = lifetime_;
    auto coordinator = c_.coordinator;
    spawnOnMain([weak, coordinator]() -> asio::awaitable<void> {
        // Taken before the dialog opens: it describes the moment of the command.
        const std::string report = co_await coordinator->diagnosticsReport();
        // The model is looked up only now, since the report needs nothing but the coordinator and
        // the wait may outlast the model.
        auto self = weak.lock();
        if (!self || *self == nullptr) co_return;
        AppModel* model = *self;
        if (!model->c_.platform.chooseSaveFile) co_return;
        const auto target = model->c_.platform.chooseSaveFile(diagnosticsFileName());
        if (!target) co_return;
        try {
            writeFileAtomically(*target, std::string_view(report));
        } catch (const std::exception& error) {
            model->setPresentedError(std::string(error.what()));
        }
    });
}

}  // namespace zentavo::app
