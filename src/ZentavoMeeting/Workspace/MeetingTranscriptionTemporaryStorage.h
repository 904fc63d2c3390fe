#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

namespace zentavo::meeting {

// A folder of prepared audio parts that exists only while a transcription needs it. It is
// removed exactly once: by the first cleanup(), from any thread, or else when released.
class MeetingTranscriptionTemporaryStorage {
public:
    // Takes charge of an existing folder.
    explicit MeetingTranscriptionTemporaryStorage(std::filesystem::path rootURL);
    // A new private (0700) folder with a unique name in the temporary folder. Throws FileError.
    [[nodiscard]] static std::shared_ptr<MeetingTranscriptionTemporaryStorage> create();
    ~MeetingTranscriptionTemporaryStorage();
    MeetingTranscriptionTemporaryStorage(const MeetingTranscriptionTemporaryStorage&) = delete;
    MeetingTranscriptionTemporaryStorage& operator=(const MeetingTranscriptionTemporaryStorage&) = delete;

    [[nodiscard]] const std::filesystem::path& rootURL() const { return rootURL_; }

    // Removes the folder and everything in it; later calls return at once. A folder that is
    // already gone, or a file that cannot be removed, is not an error and is not retried.
    void cleanup();

private:
    std::filesystem::path rootURL_;
    std::mutex lock_;
    bool cleaned_ = false;  // guarded by lock_
};

}  // namespace zentavo::meeting
