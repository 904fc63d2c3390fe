/*
 * Reproduces two refreshes that overlap on one cache directory and checks that the one finishing
 * last does not replace a newer revision with its older one. Two service instances share a
 * scripted transport. The first takes the older manifest and is held at its logo download, the
 * second takes the newer manifest and runs to its end, and then the first is released. The order
 * matters, because manifests are handed out in the order of the requests.
 */
#include "ZentavoCore/Watermark/TopDonorWatermarkService.h"

#include "ZentavoCore/Watermark/WatermarkTestSupport.h"

#include "Foundation/Concurrency/Completion.h"
#include "Foundation/Concurrency/DrivenLoop.h"
#include "Foundation/Files/AtomicFile.h"
#include "Foundation/Files/RegularFile.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <atomic>
#include <deque>
#include <filesystem>
#include <mutex>

namespace top_donor_watermark_overlap_tests {

using namespace zentavo;
using namespace zentavo::core;
using namespace zentavo::testing;
namespace fs = std::filesystem;

namespace {

// Hands out manifests in order; the first logo download waits until the test lets it finish.
class ScriptedTransport final : public TopDonorHTTPTransport {
public:
    ScriptedTransport(std::deque<Bytes> manifests, Bytes logo) : manifests_(std::move(manifests)), logo_(std::move(logo)) {}

    OneShotEvent releaseFirstLogo;
    // Set by the download and polled by the test, which uses it to learn that the first refresh
    // has reached its logo.
    std::atomic<bool> firstLogoRequested{false};

    asio::awaitable<TopDonorHTTPResponse> get(std::string url, std::size_t, double) override {
        if (url.ends_with("manifest.json")) {
            Bytes manifest;
            {
                // The lock covers the queue access and ends before the coroutine returns. The
                // queue must hold one manifest per request, as front on an empty deque is
                // undefined.
                const std::lock_guard lock(mutex_);
                manifest = manifests_.front();
                manifests_.pop_front();
            }
            co_return TopDonorHTTPResponse{manifest, 200, "application/json"};
        }
        // exchange lets exactly one caller see false and wait. The second refresh passes straight
        // through; if it waited too, the test would never reach the release.
        if (!firstLogoRequested.exchange(true)) co_await releaseFirstLogo.wait();
        co_return TopDonorHTTPResponse{logo_, 200, "image/png"};
    }

private:
    std::mutex mutex_;
    std::deque<Bytes> manifests_;
    Bytes logo_;
};

}  // namespace

TEST(TopDonorWatermarkService, ANewerRevisionSavedDuringARefreshWins) {
    const fs::path cache = fs::temp_directory_path() / ("zentavo-watermark-overlap-" + std::to_string(::getpid()));
    fs::remove_all(cache);
    const Bytes logo = png(64, 64);
    // Both manifests name the same logo, so one set of bytes serves both downloads, and the titles
    // tell them apart.
    Members older = approvedPayload(digestOf(logo), referenceNow, referenceNow.addingTimeInterval(-60));
    set(older, "title", quoted("Older"));
    Members newer = approvedPayload(digestOf(logo), referenceNow, referenceNow);
    set(newer, "title", quoted("Newer"));
    auto transport = std::make_shared<ScriptedTransport>(std::deque<Bytes>{signedManifest(older), signedManifest(newer)}, logo);
    const TopDonorWatermarkConfiguration configuration("https://zentavo.app/api/top-donor/manifest.json",
                                                       publicKeyBase64(), cache, 4);
    TopDonorWatermarkService service(configuration, transport, [] { return referenceNow; });
    // Another instance on the same cache, as a second copy of the application would be.
    TopDonorWatermarkService other(configuration, transport, [] { return referenceNow; });

    DrivenLoop loop;
    std::atomic<bool> firstDone{false};
    // The lambda stays in a named variable because the suspended coroutine still reaches its
    // captures through it.
    auto first = [&]() -> asio::awaitable<void> {
        co_await service.refresh();
        firstDone = true;
    };
    asio::co_spawn(loop.executor(), first(), asio::detached);
    // Without this wait the second refresh could take the older manifest and the overlap would not
    // occur.
    ASSERT_TRUE(loop.runUntil([&] { return transport->firstLogoRequested.load(); }));

    // While the first refresh waits for its logo, the other instance saves the newer revision.
    auto second = [&]() -> asio::awaitable<void> { co_await other.refresh(); };
    loop.runToCompletion(second());
    const Bytes saved = readRegularFile(cache / "manifest.json", 1 << 26);

    transport->releaseFirstLogo.finish();
    ASSERT_TRUE(loop.runUntil([&] { return firstDone.load(); }));
    // Identical bytes show that the late refresh left the newer manifest in place.
    EXPECT_EQ(readRegularFile(cache / "manifest.json", 1 << 26), saved);
    std::optional<TopDonorWatermark> current;
    auto read = [&]() -> asio::awaitable<void> { current = co_await service.currentWatermark(); };
    loop.runToCompletion(read());
    // This instance downloaded the older manifest itself, so reporting "Newer" means it took over
    // what the other one had saved.
    EXPECT_EQ(std::get<TopDonorApprovedDonor>(*current).payload.title, "Newer");
    fs::remove_all(cache);
}

}  // namespace top_donor_watermark_overlap_tests
