/*
 * Maps an export's asset ids to files and holds what all its readers share: one stop flag, one
 * probe cache and the files opened beforehand. A resolver copies just the requested entries into a
 * session, so the session does not depend on the resolver afterwards. The maps are const and read
 * without locking; the lock guards the release action alone.
 */
#include "ZentavoEditorRender/Assets/RenderAssetSession.h"

#include "Platform/Media/MediaProbeCache.h"
#include "ZentavoEditorRender/Assets/RenderAssetResolutionError.h"

#include <sys/stat.h>

#include <utility>
#include <variant>

namespace zentavo::render {

RenderAssetSession::RenderAssetSession(std::map<std::string, std::filesystem::path> urlsByAssetID,
                                       std::function<void()> release,
                                       std::map<std::string, platform::MediaSourceFile> openedFiles)
    : urlsByAssetID_(std::move(urlsByAssetID)), openedFiles_(std::move(openedFiles)), releaseAction_(std::move(release)),
      probes_(std::make_shared<platform::MediaProbeCache>()) {}

RenderAssetSession::~RenderAssetSession() { close(); }

// The reference points into the session's own map, so it is valid only while the session lives.
const std::filesystem::path& RenderAssetSession::url(const std::string& assetID) const {
    const auto found = urlsByAssetID_.find(assetID);
    if (found == urlsByAssetID_.end()) throw RenderAssetResolutionError::unresolvedAsset(assetID);
    return found->second;
}

platform::MediaSourceFile RenderAssetSession::file(const std::string& assetID) const {
    // Opened files go first, so an id found in both maps never has its path touched. Any other id
    // is opened afresh on each call.
    if (const auto found = openedFiles_.find(assetID); found != openedFiles_.end()) return found->second;
    return platform::MediaSourceFile::open(url(assetID));
}

void RenderAssetSession::close() {
    std::function<void()> action;
    {
        const std::lock_guard guard(lock_);
        action = std::move(releaseAction_);
        // A moved-from std::function may still hold something, so it is emptied explicitly. Of two
        // threads closing at once, the second then finds nothing to run.
        releaseAction_ = nullptr;
    }
    // Running it with the lock released lets the action call close() itself without deadlocking on
    // the non-recursive mutex.
    if (action) action();
}

platform::MediaReadPolicy RenderAssetSession::readPolicy() const {
    // The policy shares the flag instead of copying its value, so stopReading() also reaches
    // policies handed out earlier.
    platform::MediaReadPolicy policy = mediaReadPolicy(readStop_);
    policy.probes = probes_;
    return policy;
}

std::size_t RenderAssetSession::distinctFileCount() const {
    using Identity = std::pair<dev_t, ino_t>;
    // Identities and paths never compare equal in the variant. Two hard links to one file plus one
    // missing path give 2; two ids with the same missing path add one entry.
    std::set<std::variant<Identity, std::filesystem::path>> files;
    for (const auto& [id, url] : urlsByAssetID_) {
        struct stat status {};
        const auto opened = openedFiles_.find(id);
        const bool known = opened != openedFiles_.end() ? ::fstat(opened->second.fd(), &status) == 0
                                                         : ::stat(url.c_str(), &status) == 0;
        if (known) {
            files.emplace(Identity{status.st_dev, status.st_ino});
        } else {
            files.emplace(url);
        }
    }
    return files.size();
}

platform::MediaReadPolicy mediaReadPolicy(std::shared_ptr<const std::atomic<bool>> stop) {
    platform::MediaReadPolicy policy;
    policy.stop = std::move(stop);
    return policy;
}

std::shared_ptr<RenderAssetSession> DictionaryRenderAssetResolver::openSession(
    const std::set<std::string>& assetIDs) const {
    std::map<std::string, std::filesystem::path> urls;
    std::map<std::string, platform::MediaSourceFile> opened;
    for (const std::string& id : assetIDs) {
        const auto found = urlsByAssetID.find(id);
        if (found == urlsByAssetID.end()) throw RenderAssetResolutionError::unresolvedAsset(id);
        urls.emplace(id, found->second);
        if (const auto file = openedFiles.find(id); file != openedFiles.end()) opened.emplace(id, file->second);
    }
    return std::make_shared<RenderAssetSession>(std::move(urls), [] {}, std::move(opened));
}

}  // namespace zentavo::render
