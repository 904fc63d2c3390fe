#include "ZentavoCore/Previews/ScreenCaptureSourcePreviewProvider.h"

#include "Foundation/Concurrency/Cancellation.h"
#include "Foundation/Hashing/KeyedHash.h"
#include "ZentavoCore/Capture/ProtectedApplicationFilterPolicy.h"
#include "ZentavoCore/Capture/ScreenCaptureFilterFactory.h"
#include "ZentavoCore/Previews/SourcePreviewSizingPolicy.h"
#include "ZentavoCore/Previews/SourcePreviewWindowCatalogPolicy.h"
#include "ZentavoCore/Selection/DisplayIdentity.h"
#include "ZentavoCore/Selection/Normalization.h"

#include <algorithm>
#include <optional>
#include <set>
#include <unordered_set>

namespace zentavo::core {

namespace {

struct CatalogEntry {
    SourcePreviewWindowDescriptor descriptor;
    ShareableWindow window;
};

// Records the selection's state and catalog entries; gives its on-screen catalog windows, every
// running instance's one after the other.
std::vector<ShareableWindow> recordApplication(const PersistedApplicationSelection& selection, const ShareableContent& content,
                                               const ApplicationProcessIdentity& currentProcess, SourcePreviewBatch& batch,
                                               std::map<std::string, CatalogEntry>& catalog) {
    const auto instances = SourcePreviewWindowCatalogPolicy::resolveApplications(selection, content, currentProcess);
    std::vector<ShareableWindow> visible;
    for (const auto& instance : instances) {
        for (const auto& window : SourcePreviewWindowCatalogPolicy::catalogWindows(instance, content)) {
            if (window.isOnScreen) visible.push_back(window);
            auto descriptor = SourcePreviewWindowCatalogPolicy::windowDescriptor(window, instance, selection.identity);
            std::string id = descriptor.id();
            catalog.insert_or_assign(std::move(id), CatalogEntry{std::move(descriptor), window});
        }
    }
    batch.applicationStates.insert_or_assign(
        selection.identity.id(), SourcePreviewApplicationState(!instances.empty(), static_cast<std::int64_t>(visible.size())));
    return visible;
}

}  // namespace

ScreenCaptureSourcePreviewProvider::ScreenCaptureSourcePreviewProvider(std::shared_ptr<SourcePreviewCapturePlatform> platform,
                                                                       ApplicationProcessIdentity currentProcess)
    : platform_(std::move(platform)), currentProcess_(std::move(currentProcess)) {}

asio::awaitable<SourcePreviewBatch> ScreenCaptureSourcePreviewProvider::capture(SourcePreviewRequest request) {
    // Named before the co_await: GCC 12 destroys a temporary lambda in such a statement twice.
    auto run = [this, request = std::move(request)]() { return pass(request); };
    co_return co_await actor_.call(std::move(run));
}

asio::awaitable<std::optional<ShareableContent>> ScreenCaptureSourcePreviewProvider::listContent() const {
    std::optional<ShareableContent> content;
    try {
        content.emplace(co_await platform_->shareableContent());
    } catch (const std::exception&) {
        content.reset();
    }
    co_return content;
}

asio::awaitable<ScreenCaptureSourcePreviewProvider::Shot> ScreenCaptureSourcePreviewProvider::screenshot(
    platform::CaptureContentFilter filter, platform::CaptureStreamConfiguration configuration,
    platform::CaptureApplicationAdmission admission) const {
    Shot shot;
    try {
        shot.image.emplace(co_await platform_->captureImage(std::move(filter), std::move(configuration), std::move(admission)));
    } catch (const std::exception&) {
        shot.image.reset();
    }
    if (!shot.image) co_return shot;
    // A picture that arrives after the pass was cancelled is dropped, and the step ends.
    if (co_await isCancelled()) {
        shot.image.reset();
        shot.cancelled = true;
    }
    co_return shot;
}

asio::awaitable<SourcePreviewBatch> ScreenCaptureSourcePreviewProvider::pass(SourcePreviewRequest request) const {
    SourcePreviewBatch batch;
    std::optional<ShareableContent> snapshot;
    if (platform_->preflightScreenCaptureAccess()) snapshot = co_await listContent();
    if (snapshot) {
        batch.windowCatalogWasRefreshed = true;
        co_await shootAll(request, *snapshot, batch);
    }
    co_return batch;
}

asio::awaitable<void> ScreenCaptureSourcePreviewProvider::shootAll(const SourcePreviewRequest& request,
                                                                   const ShareableContent& content,
                                                                   SourcePreviewBatch& batch) const {
    // Protected applications stay out of every picture, as they stay out of recordings.
    const ApplicationIdentitySet protectedIdentities(request.protectedApplications.begin(), request.protectedApplications.end());
    // Process numbers are what other applications' windows claim (_NET_WM_PID): keyed.
    IntegerSet<std::int32_t> protectedProcesses;
    for (const auto& application : content.applications) {
        if (ProtectedApplicationFilterPolicy::shouldExclude(application.identity(), protectedIdentities)) {
            protectedProcesses.insert(application.processID);
        }
    }
    // A window's picture is withheld for what the window is named as, as a recording keeps it out:
    // one named as a protected application, or named as nothing by a process that shows one. An
    // ordinary application's window stays in its card though its process also shows a protected
    // one (a browser beside one of its installed web applications).
    const auto withheld = [&](const ShareableApplication& owner) {
        if (ProtectedApplicationFilterPolicy::shouldExclude(owner.identity(), protectedIdentities)) return true;
        return normalizedIdentifier(owner.bundleIdentifier).empty() && protectedProcesses.contains(owner.processID);
    };
    const auto frontToBack = SourcePreviewWindowCatalogPolicy::frontToBackOrder(platform_->frontToBackOnScreenWindowIDs(content));
    // A display's filter names only the protected applications running when the content was
    // read: any other one its picture would show is named and checked first, as in recordings.
    // An application's or a window's picture is screened the same way: the lists name a window by
    // its own evidence alone, while a recording also keeps out what its ancestors or its
    // executable point at, and a picture never shows what a recording would not.
    platform::CaptureApplicationAdmission admission;
    if (!protectedIdentities.empty()) {
        admission = [protectedIdentities](const platform::CaptureShownApplication& shown) {
            return !ProtectedApplicationFilterPolicy::shouldExclude(ApplicationIdentity::reported(shown.bundleIdentifier, shown.name),
                                                                   protectedIdentities);
        };
    }

    // Displays, in request order.
    const DisplayIdentifierLookup displayIdentifier = [this](std::uint32_t id) { return platform_->systemPersistentIdentifier(id); };
    const ScreenCaptureFilterFactory::Context context{content, currentProcess_, displayIdentifier};
    for (const auto& selection : request.displays) {
        if (co_await isCancelled()) break;
        if (!selection.isConnected || !selection.lastKnownDisplayID) continue;
        const std::string saved = normalizedIdentifier(selection.persistentIdentifier);
        if (!DisplayIdentity::isStableHardwareIdentifier(saved)) continue;
        const auto display = std::find_if(content.displays.begin(), content.displays.end(),
                                          [&](const ShareableDisplay& d) { return d.displayID == *selection.lastKnownDisplayID; });
        if (display == content.displays.end()) continue;
        const std::string current = platform_->systemPersistentIdentifier(display->displayID);
        if (!DisplayIdentity::isStableHardwareIdentifier(current) || normalizedIdentifier(current) != saved) continue;
        platform::CaptureContentFilter filter =
            ScreenCaptureFilterFactory::displayFilter(*display, false, request.protectedApplications, context).filter;
        const Size fallback{static_cast<double>(selection.lastKnownPixelWidth), static_cast<double>(selection.lastKnownPixelHeight)};
        auto configuration = SourcePreviewSizingPolicy::makeConfiguration(platform_->filterGeometry(filter, content), fallback, request);
        if (!configuration) continue;
        auto shot = co_await screenshot(std::move(filter), std::move(*configuration), admission);
        if (shot.cancelled) break;
        if (shot.image) batch.displayImages.insert_or_assign(selection.persistentIdentifier, std::move(*shot.image));
    }

    // Applications: state, catalog, then the representative image.
    std::map<std::string, CatalogEntry> catalog;
    for (const auto& selection : request.applications) {
        if (co_await isCancelled()) break;
        const std::string applicationID = selection.identity.id();
        const std::vector<ShareableWindow> visible = recordApplication(selection, content, currentProcess_, batch, catalog);
        if (visible.empty() || !request.applicationImageSelectionIDs.contains(applicationID)) continue;
        const auto chosen = SourcePreviewWindowCatalogPolicy::representativeWindow(visible, frontToBack);
        if (!chosen || !chosen->owningApplication || withheld(*chosen->owningApplication)) continue;
        platform::CaptureContentFilter filter = platform::DesktopIndependentWindow{chosen->windowID, chosen->owningApplication->bundleIdentifier};
        auto configuration =
            SourcePreviewSizingPolicy::makeConfiguration(platform_->filterGeometry(filter, content), chosen->frame.size, request);
        if (!configuration) continue;
        auto shot = co_await screenshot(std::move(filter), std::move(*configuration), admission);
        if (shot.cancelled) break;
        if (shot.image) batch.applicationImages.insert_or_assign(applicationID, std::move(*shot.image));
    }

    // Requested windows, in ascending id order; only windows of this pass's catalog.
    for (const auto& id : request.windowImageSelectionIDs) {
        if (co_await isCancelled()) break;
        const auto entry = catalog.find(id);
        if (entry == catalog.end()) continue;
        const ShareableWindow& window = entry->second.window;
        if (window.owningApplication && withheld(*window.owningApplication)) continue;
        platform::CaptureContentFilter filter = platform::DesktopIndependentWindow{
            window.windowID, window.owningApplication ? window.owningApplication->bundleIdentifier : std::string()};
        auto configuration =
            SourcePreviewSizingPolicy::makeConfiguration(platform_->filterGeometry(filter, content), window.frame.size, request);
        if (!configuration) continue;
        auto shot = co_await screenshot(std::move(filter), std::move(*configuration), admission);
        if (shot.cancelled) break;
        if (shot.image) batch.windowImages.insert_or_assign(id, std::move(*shot.image));
    }

    batch.windows.reserve(catalog.size());
    for (auto& [id, entry] : catalog) batch.windows.push_back(std::move(entry.descriptor));
    std::stable_sort(batch.windows.begin(), batch.windows.end(), SourcePreviewWindowCatalogPolicy::windowDescriptorOrder);
}

}  // namespace zentavo::core
