#include "ZentavoMeeting/Workspace/MeetingTranscriptionTemporaryStorage.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

#include "Foundation/Files/FileError.h"
#include "Foundation/Files/XdgFolders.h"

namespace zentavo::meeting {

MeetingTranscriptionTemporaryStorage::MeetingTranscriptionTemporaryStorage(std::filesystem::path rootURL)
    : rootURL_(std::move(rootURL)) {}

std::shared_ptr<MeetingTranscriptionTemporaryStorage> MeetingTranscriptionTemporaryStorage::create() {
    std::string pattern = (xdg::temporaryFolder() / "zentavo-transcription-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw FileError("create folder", pattern, errno);
    return std::make_shared<MeetingTranscriptionTemporaryStorage>(std::filesystem::path(pattern));
}

MeetingTranscriptionTemporaryStorage::~MeetingTranscriptionTemporaryStorage() { cleanup(); }

void MeetingTranscriptionTemporaryStorage::cleanup() {
    {
        const std::lock_guard guard(lock_);
        if (cleaned_) return;
        cleaned_ = true;
    }
    // Outside the lock: removing many audio files takes a while, and a second caller only
    // needs to learn that someone else does it.
    std::error_code ignored;
    std::filesystem::remove_all(rootURL_, ignored);
}

}  // namespace zentavo::meeting
