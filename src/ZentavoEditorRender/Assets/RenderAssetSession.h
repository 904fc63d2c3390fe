#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace zentavo::render {

// The files of one export's assets. Shared by everything that renders the export; the export
// closes it exactly once when it ends, which runs the release work its resolver handed in.
class RenderAssetSession {
public:
    explicit RenderAssetSession(std::map<std::string, std::filesystem::path> urlsByAssetID,
                                std::function<void()> release = [] {});
    // Closes the session if nobody did.
    ~RenderAssetSession();
    RenderAssetSession(const RenderAssetSession&) = delete;
    RenderAssetSession& operator=(const RenderAssetSession&) = delete;

    [[nodiscard]] const std::map<std::string, std::filesystem::path>& urlsByAssetID() const { return urlsByAssetID_; }

    // Throws RenderAssetResolutionError::unresolvedAsset for an id the session lacks. Keeps
    // answering after the session was closed: the map never changes.
    [[nodiscard]] const std::filesystem::path& url(const std::string& assetID) const;

    // Runs the release work once, outside the lock, on the calling thread; later calls do nothing.
    void close();

private:
    const std::map<std::string, std::filesystem::path> urlsByAssetID_;
    std::mutex lock_;
    std::function<void()> releaseAction_;  // guarded by lock_; empty once taken
};

// Opens a session for the asset ids one export needs.
class RenderAssetResolving {
public:
    virtual ~RenderAssetResolving() = default;
    // Throws when an id cannot be resolved; the error is the resolver's own.
    [[nodiscard]] virtual std::shared_ptr<RenderAssetSession> openSession(const std::set<std::string>& assetIDs) const = 0;
};

// Resolves ids through a fixed map. Touches no file: readability shows when the media is read.
struct DictionaryRenderAssetResolver final : RenderAssetResolving {
    std::map<std::string, std::filesystem::path> urlsByAssetID;

    explicit DictionaryRenderAssetResolver(std::map<std::string, std::filesystem::path> urls)
        : urlsByAssetID(std::move(urls)) {}

    // Throws RenderAssetResolutionError::unresolvedAsset with the first missing id (in the
    // set's order); the session holds only the requested ids.
    [[nodiscard]] std::shared_ptr<RenderAssetSession> openSession(const std::set<std::string>& assetIDs) const override;
};

}  // namespace zentavo::render
