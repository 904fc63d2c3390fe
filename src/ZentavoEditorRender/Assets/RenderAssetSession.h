#pragma once

#include "Platform/Media/MediaFileReader.h"

#include <atomic>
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
// Files its resolver opened already (assets inside a project folder, opened beneath it) are
// read through their descriptors, never looked up by path again.
class RenderAssetSession {
public:
    explicit RenderAssetSession(std::map<std::string, std::filesystem::path> urlsByAssetID,
                                std::function<void()> release = [] {},
                                std::map<std::string, platform::MediaSourceFile> openedFiles = {});
    // Closes the session if nobody did.
    ~RenderAssetSession();
    RenderAssetSession(const RenderAssetSession&) = delete;
    RenderAssetSession& operator=(const RenderAssetSession&) = delete;

    [[nodiscard]] const std::map<std::string, std::filesystem::path>& urlsByAssetID() const { return urlsByAssetID_; }

    // Throws RenderAssetResolutionError::unresolvedAsset for an id the session lacks. Keeps
    // answering after the session was closed: the map never changes.
    [[nodiscard]] const std::filesystem::path& url(const std::string& assetID) const;
    // The asset's file: the one opened already, else its path opened now. Throws as url()
    // does, or MediaError (io) when the file cannot be opened.
    [[nodiscard]] platform::MediaSourceFile file(const std::string& assetID) const;

    // Runs the release work once, outside the lock, on the calling thread; later calls do nothing.
    void close();

    // Ends every read of the session's files that is running or starts later, promptly and
    // with an error: the export's cancel() stops a probe or a decode this way. Never undone.
    void stopReading() { readStop_->store(true); }
    // How the session's files are read: with the session's stop, under the media layer's own
    // bounds (the same picture size the import's probe allows). Every read shares the
    // session's probes, so a file is probed once however many assets name it.
    [[nodiscard]] platform::MediaReadPolicy readPolicy() const;

    // How many different files the session's assets are: the names of one file (hard links,
    // one path given twice) count once. Looks at each file without opening it; one that cannot
    // be looked at counts as a file of its own, and fails when it is read.
    [[nodiscard]] std::size_t distinctFileCount() const;

private:
    const std::map<std::string, std::filesystem::path> urlsByAssetID_;
    const std::map<std::string, platform::MediaSourceFile> openedFiles_;
    std::mutex lock_;
    std::function<void()> releaseAction_;  // guarded by lock_; empty once taken
    std::shared_ptr<std::atomic<bool>> readStop_ = std::make_shared<std::atomic<bool>>(false);
    const std::shared_ptr<platform::MediaProbeCache> probes_;
};

// How media are read for a render, ended early through `stop`. A picture is bounded as at its
// import (MediaReadPolicy::defaultMaximumPixels): what a project took in, its export reads, and
// nothing larger.
[[nodiscard]] platform::MediaReadPolicy mediaReadPolicy(std::shared_ptr<const std::atomic<bool>> stop);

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
    // Files opened already, by id; their sessions read these instead of the paths.
    std::map<std::string, platform::MediaSourceFile> openedFiles;

    explicit DictionaryRenderAssetResolver(std::map<std::string, std::filesystem::path> urls,
                                           std::map<std::string, platform::MediaSourceFile> opened = {})
        : urlsByAssetID(std::move(urls)), openedFiles(std::move(opened)) {}

    // Throws RenderAssetResolutionError::unresolvedAsset with the first missing id (in the
    // set's order); the session holds only the requested ids.
    [[nodiscard]] std::shared_ptr<RenderAssetSession> openSession(const std::set<std::string>& assetIDs) const override;
};

}  // namespace zentavo::render
