/*
 * Carries a recording from a random name in a working folder to a dated name in the output folder.
 * The public coroutines wrap their work in a lambda and hand it to the actor's call(), while the
 * private helpers do the work itself. Finalizing keeps a fixed order: the temporary file must
 * exist, the validator must accept it, and then the output folder is created and the file moved.
 * The failures handled along the way become OutputFileError, with the paths involved.
 */
#include "Foundation/Error.h"
#include "ZentavoCore/Recording/OutputFileManager.h"

#include "Foundation/Files/FileError.h"
#include "Foundation/Files/FileMove.h"
#include "Foundation/Files/XdgFolders.h"
#include "Foundation/Formatting/DateFormatting.h"
#include "Foundation/Text/TextOperations.h"
#include "Foundation/Uuid/Uuid.h"
#include "ZentavoCore/Recording/FFmpegRecordingAssetValidator.h"
#include "ZentavoCore/Settings/RecordingSettings.h"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <utility>

namespace zentavo::core {
namespace fs = std::filesystem;

namespace {

std::string describe(const std::exception_ptr& error) { return errorMessage(error, "Unknown error."); }

// The validator's outcome as a value, so the caller decides what to wrap it in.
asio::awaitable<std::exception_ptr> validationOutcome(std::shared_ptr<RecordingAssetValidating> validator,
                                                      std::shared_ptr<const RecordingAssetValidationRequest> request) {
    // Stays null when validate() returns normally, which the caller reads as success.
    std::exception_ptr failure;
    try {
        co_await validator->validate(*request);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return failure;
}

// symlink_status does not follow links, so a link whose target is gone still counts as taken.
bool occupied(const fs::path& path) {
    std::error_code ignored;
    return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}

}  // namespace

// The arguments of one finalize() call. The lambda and the coroutine share it by pointer, so
// references into it stay valid while validation is suspended.
struct OutputFileManager::FinalizeJob {
    fs::path temporaryURL;
    RecordingSettings settings;
    Size expectedCanvasSize;
    Date date;
};

// A null validator is replaced here, so finalizeOnActor() can use assetValidator_ without a check.
OutputFileManager::OutputFileManager(std::optional<fs::path> temporaryRoot,
                                     std::shared_ptr<RecordingAssetValidating> assetValidator)
    : assetValidator_(assetValidator ? std::move(assetValidator)
                                     : std::make_shared<FFmpegRecordingAssetValidator>()) {
    if (temporaryRoot) {
        temporaryRoot_ = std::move(*temporaryRoot);
    } else {
        temporaryRoot_ = xdg::dataHome().value_or(xdg::temporaryFolder()) / "Zentavo" / "Incomplete";
    }
}

asio::awaitable<fs::path> OutputFileManager::makeTemporaryRecordingURL() {
    auto operation = [this] { return makeTemporaryRecordingURLNow(); };
    co_return co_await call(std::move(operation));
}

fs::path OutputFileManager::makeTemporaryRecordingURLNow() const {
    std::error_code error;
    // An existing folder is no error, so this runs for each new recording and also restores a root
    // deleted in the meantime.
    fs::create_directories(temporaryRoot_, error);
    if (error) {
        throw OutputFileError::cannotCreateDirectory(temporaryRoot_, error.message());
    }
    return temporaryRoot_ / (Uuid::random().uuidString() + ".mp4");
}

asio::awaitable<fs::path> OutputFileManager::finalize(fs::path temporaryURL, RecordingSettings settings,
                                                      Size expectedCanvasSize, Date date) {
    // Named before the co_await statement: GCC 12 destroys a temporary lambda there twice.
    auto job = std::make_shared<const FinalizeJob>(
        FinalizeJob {std::move(temporaryURL), std::move(settings), expectedCanvasSize, date});
    // The lambda holds a plain pointer to the manager, which must stay alive until the awaited
    // work has ended.
    auto operation = [this, job] { return finalizeOnActor(job); };
    co_return co_await call(std::move(operation));
}

asio::awaitable<fs::path> OutputFileManager::finalizeOnActor(std::shared_ptr<const FinalizeJob> job) {
    const fs::path& temporaryURL = job->temporaryURL;
    std::error_code statusError;
    // With an error code exists() does not throw: a path that cannot be examined gives false and
    // is reported as missing too.
    if (!fs::exists(temporaryURL, statusError)) {
        throw OutputFileError::temporaryFileMissing(temporaryURL);
    }

    // One flag covers both sources: microphone alone gives true, both off gives false, and then
    // the file is expected to have no audio track.
    const bool expectsAudio = job->settings.capturesSystemAudio || job->settings.capturesMicrophone;
    auto request = std::make_shared<const RecordingAssetValidationRequest>(
        RecordingAssetValidationRequest {temporaryURL, job->expectedCanvasSize, expectsAudio});
    const auto failure = co_await validationOutcome(assetValidator_, request);
    if (failure) {
        // The original exception goes along with its text, so a caller can still get at the exact
        // validation error.
        throw OutputFileError::validationFailed(temporaryURL, describe(failure), failure);
    }
    co_return publish(*job);
}

fs::path OutputFileManager::publish(const FinalizeJob& job) const {
    const fs::path folder(job.settings.outputFolderPath);
    std::error_code folderError;
    // An empty setting is reported as a missing directory, without asking the file system to
    // create anything.
    if (folder.empty()) {
        folderError = std::make_error_code(std::errc::no_such_file_or_directory);
    } else {
        fs::create_directories(folder, folderError);
    }
    if (folderError) {
        throw OutputFileError::cannotCreateDirectory(folder, folderError.message());
    }

    // This only looks for a free name. Another process may take it before the move, so the move
    // itself must refuse to replace a file.
    const fs::path destination = uniqueDestination(folder, job.date);
    try {
        moveFileWithoutReplacing(job.temporaryURL, destination);
    } catch (const FileError& error) {
        throw OutputFileError::finalizationFailed(job.temporaryURL, destination, error.description(),
                                                  std::current_exception());
    }
    return destination;
}

asio::awaitable<std::vector<fs::path>> OutputFileManager::abandonedRecordings() {
    auto operation = [this] { return abandonedRecordingsNow(); };
    co_return co_await call(std::move(operation));
}

std::vector<fs::path> OutputFileManager::abandonedRecordingsNow() const {
    std::vector<fs::path> recordings;
    std::error_code error;
    // Looks at the root's direct entries without descending into subfolders.
    fs::directory_iterator entries(temporaryRoot_, error);
    if (error) {
        return {};
    }
    for (const auto& entry : entries) {
        const auto name = entry.path().filename().string();
        if (name.empty() || name.front() == '.') {
            continue;
        }
        if (asciiLowercased(entry.path().extension().string()) == ".mp4") {
            recordings.push_back(entry.path());
        }
    }
    // Directory iteration has no defined order; sorting by name makes the result repeatable.
    std::stable_sort(recordings.begin(), recordings.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() < b.filename().string();
    });
    return recordings;
}

std::string OutputFileManager::baseName(Date date) {
    // The fixed locale keeps the AM/PM form whatever the user's language is. Names are exact to
    // the second, so two recordings in one second share a base and need the numbering.
    return "Recording " + formatDate(date, "yyyy-MM-dd 'at' h.mm.ss a", "en_US_POSIX");
}

fs::path OutputFileManager::uniqueDestination(const fs::path& folder, Date date) const {
    const std::string base = baseName(date);
    fs::path candidate = folder / (base + ".mp4");
    // Numbering starts at 2, as the plain name counts as the first. With the plain name and " 2"
    // taken, the loop tries " 3" and returns it.
    for (std::int64_t number = 2; occupied(candidate); ++number) {
        candidate = folder / (base + " " + std::to_string(number) + ".mp4");
    }
    return candidate;
}

std::string OutputFileManager::uniqueFilename(const std::string& base, const std::string& extension,
                                              const std::set<std::string>& existing) {
    std::string name = base + "." + extension;
    // Set lookup is exact, so letter case counts: "A.mp4" does not block "a.mp4".
    for (std::int64_t number = 2; existing.contains(name); ++number) {
        name = base + " " + std::to_string(number) + "." + extension;
    }
    return name;
}

}  // namespace zentavo::core
