/*
 * Exports a Studio project in two stages: render() first settles where each asset is read from and
 * which container is written, then passes the whole job to a blocking-work thread. The two helpers
 * are static and work from their arguments alone, so their results can be moved into the job,
 * which never touches this object. Inside the job the plan comes first and the export reads it
 * through the resolver.
 */
#include "ZentavoEditorIntegration/StudioProjectRenderer.h"

#include "Foundation/Concurrency/Blocking.h"
#include "ZentavoEditorIntegration/EditorRenderPlanAdapter.h"
#include "ZentavoEditorRender/Export/RenderExportOperation.h"

#include <algorithm>
#include <cctype>

namespace zentavo::render {

StudioProjectRenderer::StudioProjectRenderer(RenderExportSettings settings, RenderMemoryBudget memoryBudget)
    : settings_(std::move(settings)), memoryBudget_(std::move(memoryBudget)) {}

DictionaryRenderAssetResolver StudioProjectRenderer::resolverFor(const editor::EditorProjectManifest& project,
                                                                 const editor::StudioAssetFiles& files) {
    std::map<std::string, std::filesystem::path> urls;
    std::map<std::string, platform::MediaSourceFile> opened;
    for (const editor::EditorAsset& asset : project.assets()) {
        const auto path = files.paths.find(asset.id());
        if (std::holds_alternative<editor::asset_origin::ProjectFile>(asset.origin())) {
            const auto descriptor = files.opened.find(asset.id());
            // Left out of both maps, the asset makes no trouble here; opening a session that asks
            // for its id throws unresolvedAsset, while a plan that does not use it still exports.
            if (descriptor == files.opened.end()) continue;
            // The path only names the file in errors; reads go to the descriptor.
            const std::filesystem::path name = path != files.paths.end() ? path->second : std::filesystem::path(asset.displayName());
            // An opened file needs this entry too: openSession() looks an id up among the paths
            // first and throws if it is missing there, even when a descriptor exists.
            urls.emplace(asset.id().rawValue(), name);
            opened.emplace(asset.id().rawValue(), platform::MediaSourceFile::adopt(descriptor->second, name));
        } else if (path != files.paths.end()) {
            urls.emplace(asset.id().rawValue(), path->second);
        }
    }
    return DictionaryRenderAssetResolver(std::move(urls), std::move(opened));
}

RenderExportSettings StudioProjectRenderer::settingsFor(const std::filesystem::path& destination, RenderExportSettings settings) {
    std::string extension = destination.extension().string();
    // The cast to unsigned char matters because tolower is undefined for negative values, which a
    // plain char can hold in a non-ASCII name. "Clip.MOV" compares as ".mov".
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    settings.container = extension == ".mov"   ? RenderOutputContainer::mov
                         : extension == ".m4a" ? RenderOutputContainer::m4a
                                               : RenderOutputContainer::mp4;
    // Overwrites whatever the caller gave, in both directions: a set audioOnly is cleared again
    // for ".mp4".
    settings.audioOnly = settings.container == RenderOutputContainer::m4a;
    if (settings.audioOnly) settings.averageVideoBitRate.reset();
    return settings;
}

asio::awaitable<std::filesystem::path> StudioProjectRenderer::render(editor::EditorProjectManifest project,
                                                                     editor::StudioAssetFiles files,
                                                                     std::filesystem::path destination) {
    // Everything the work needs goes with it by value: the descriptors stay open until it ends.
    // The plan is made there too: a large project takes a while to lay out, which must neither
    // hold up the caller's executor nor outlast a cancel.
    auto resolver = resolverFor(project, files);
    // The resolver has to exist before this line, since the project it is built from is moved away
    // here. Settings and budget are copied out of the members.
    auto work = [project = std::move(project), resolver = std::move(resolver), settings = settingsFor(destination, settings_),
                 budget = memoryBudget_, destination](std::stop_token token) {
        const EditorRenderPlan plan = EditorRenderPlanAdapter::makePlan(project, token);
        RenderExportOperation operation(budget);
        return operation.exportPlan(plan, resolver, destination, settings, std::move(token)).outputURL;
    };
    co_return co_await runBlocking(std::move(work));
}

}  // namespace zentavo::render
