#include "ZentavoEditorRender/Assets/RenderAssetSession.h"

#include "ZentavoEditorRender/Assets/RenderAssetResolutionError.h"

namespace zentavo::render {

RenderAssetSession::RenderAssetSession(std::map<std::string, std::filesystem::path> urlsByAssetID,
                                       std::function<void()> release)
    : urlsByAssetID_(std::move(urlsByAssetID)), releaseAction_(std::move(release)) {}

RenderAssetSession::~RenderAssetSession() { close(); }

const std::filesystem::path& RenderAssetSession::url(const std::string& assetID) const {
    const auto found = urlsByAssetID_.find(assetID);
    if (found == urlsByAssetID_.end()) throw RenderAssetResolutionError::unresolvedAsset(assetID);
    return found->second;
}

void RenderAssetSession::close() {
    std::function<void()> action;
    {
        const std::lock_guard guard(lock_);
        action = std::move(releaseAction_);
        releaseAction_ = nullptr;
    }
    if (action) action();
}

std::shared_ptr<RenderAssetSession> DictionaryRenderAssetResolver::openSession(
    const std::set<std::string>& assetIDs) const {
    std::map<std::string, std::filesystem::path> urls;
    for (const std::string& id : assetIDs) {
        const auto found = urlsByAssetID.find(id);
        if (found == urlsByAssetID.end()) throw RenderAssetResolutionError::unresolvedAsset(id);
        urls.emplace(id, found->second);
    }
    return std::make_shared<RenderAssetSession>(std::move(urls));
}

}  // namespace zentavo::render
