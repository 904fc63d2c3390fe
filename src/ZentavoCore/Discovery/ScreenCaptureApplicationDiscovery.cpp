/*
 * Collects system readings from the source and passes them to ApplicationDiscoveryRules, which
 * makes the decisions. Each operation has the same two steps: a single job on the shared executor
 * does the blocking reads, then the coroutine resumes with the values and applies the rules. The
 * members are const after construction, so operations share no changing state and each result
 * depends on its arguments and its own readings.
 */
#include "ZentavoCore/Discovery/ScreenCaptureApplicationDiscovery.h"

#include "Foundation/Concurrency/ThreadPool.h"
#include "ZentavoCore/Discovery/ApplicationDiscoveryRules.h"

#include <tuple>
#include <utility>

namespace zentavo::core {

// Delegates to the other constructor, so the members are set in one place.
ScreenCaptureApplicationDiscovery::ScreenCaptureApplicationDiscovery(std::shared_ptr<ApplicationDiscoverySource> source)
    : ScreenCaptureApplicationDiscovery(std::move(source),
                                        ApplicationProcessIdentity::currentProcess(std::nullopt)) {}

ScreenCaptureApplicationDiscovery::ScreenCaptureApplicationDiscovery(std::shared_ptr<ApplicationDiscoverySource> source,
                                                                     ApplicationProcessIdentity currentProcess)
    : source_(std::move(source)), currentProcess_(std::move(currentProcess)) {}

asio::awaitable<std::vector<TrackedApplication>> ScreenCaptureApplicationDiscovery::discoverApplications(
    bool showApplicationsWithoutWindows) {
    return call([this, showApplicationsWithoutWindows]() -> asio::awaitable<std::vector<TrackedApplication>> {
        // Both are round trips to the display server, made off the GUI thread (a session start
        // waited on them there, behind a server busy with the capture).
        auto read = callOn(sharedExecutor(), [source = source_] {
            // The policies go into a local first to fix the order of the reads; as two arguments
            // of one call they could be evaluated in either order.
            auto policies = source->runningApplicationActivationPolicies();
            return std::pair(std::move(policies), source->shareableContent());
        });
        const auto readings = co_await std::move(read);
        // The pair holds the policies first and the content second, while the rules take the
        // content first.
        co_return ApplicationDiscoveryRules::discoverApplications(readings.second, readings.first, currentProcess_,
                                                                  showApplicationsWithoutWindows);
    });
}

asio::awaitable<std::optional<ApplicationCaptureSnapshot>> ScreenCaptureApplicationDiscovery::captureSnapshot(
    ApplicationIdentity identity, std::optional<std::int32_t> preferredProcessIdentifier,
    std::optional<std::uint32_t> pointerDisplayID, std::optional<std::uint32_t> mainDisplayID) {
    // The arguments are captured by value because the coroutine can still be running after this
    // function has returned and its parameters are gone.
    return call([this, identity = std::move(identity), preferredProcessIdentifier, pointerDisplayID,
                             mainDisplayID]() -> asio::awaitable<std::optional<ApplicationCaptureSnapshot>> {
        // All three reads share one job, which keeps them close together in time and costs a
        // single hop to the executor.
        auto read = callOn(sharedExecutor(), [source = source_] {
            auto policies = source->runningApplicationActivationPolicies();
            auto content = source->shareableContent();
            // The other two arguments only move finished locals, so the window order is read last.
            // A window opened or closed in between can appear in one reading and not in the other,
            // so the order and the content need not match exactly.
            return std::tuple(std::move(policies), std::move(content), source->frontToBackOnScreenWindowIDs());
        });
        const auto readings = co_await std::move(read);
        // These names refer into the const tuple, so the readings are not copied again.
        const auto& [policies, content, order] = readings;
        co_return ApplicationDiscoveryRules::captureSnapshot(content, policies, order, identity,
                                                             preferredProcessIdentifier, pointerDisplayID, mainDisplayID,
                                                             displayResolver_);
    });
}

asio::awaitable<std::optional<SelectedWindowCaptureSnapshot>> ScreenCaptureApplicationDiscovery::captureWindowSnapshot(
    SelectedWindowReference reference, std::optional<std::uint32_t> pointerDisplayID, std::optional<std::uint32_t> mainDisplayID) {
    return call([this, reference = std::move(reference), pointerDisplayID,
                             mainDisplayID]() -> asio::awaitable<std::optional<SelectedWindowCaptureSnapshot>> {
        // Finding one chosen window needs neither the activation policies nor the front-to-back
        // order, so only the content is read.
        auto contentRead = callOn(sharedExecutor(), [source = source_] { return source->shareableContent(); });
        const auto content = co_await std::move(contentRead);
        // The recorder's own identity is passed here, as in discoverApplications, whereas
        // captureSnapshot does not use it.
        co_return ApplicationDiscoveryRules::captureWindowSnapshot(content, currentProcess_, reference, pointerDisplayID,
                                                                   mainDisplayID, displayResolver_);
    });
}

}  // namespace zentavo::core
