#pragma once

#include "Foundation/Concurrency/Actor.h"
#include "Foundation/Time/Date.h"
#include "ZentavoCore/Watermark/TopDonorHTTPTransport.h"
#include "ZentavoCore/Watermark/TopDonorManifestValidator.h"
#include "ZentavoCore/Watermark/TopDonorWatermarkConfiguration.h"
#include "ZentavoCore/Watermark/TopDonorWatermarkProviding.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace zentavo::core {

// Decides which watermark a new recording carries. Keeps the last verified manifest and logo in
// memory and in a cache folder ("manifest.json", "logo.bin"), which is verified again each time
// it is read; fetches fresh ones on refresh(); and refuses a manifest whose revision is older
// than the newest one it has verified (the rollback guard).
class TopDonorWatermarkService final : public Actor, public TopDonorWatermarkProviding {
public:
    using Clock = std::function<Date()>;  // must be callable from any thread

    static constexpr const char* manifestFileName = "manifest.json";
    static constexpr const char* logoFileName = "logo.bin";

    // Reads and fetches nothing yet.
    TopDonorWatermarkService(TopDonorWatermarkConfiguration configuration,
                             std::shared_ptr<TopDonorHTTPTransport> transport, Clock now = &Date::now,
                             asio::any_io_executor executor = sharedExecutor());

    asio::awaitable<TopDonorWatermark> currentWatermark() override;
    asio::awaitable<void> refresh() override;

private:
    using Adopted = std::pair<TopDonorWatermark, TopDonorManifestPayload>;

    TopDonorWatermark currentWatermarkNow();
    asio::awaitable<void> refreshOnActor();
    void synchronizeWithCache(Date now);
    void recordHighestRevision(Date revision);
    [[nodiscard]] bool isRolledBack(const TopDonorManifestPayload& payload) const;
    void adopt(TopDonorWatermark watermark, const TopDonorManifestPayload& payload);
    [[nodiscard]] std::optional<Adopted> loadCachedWatermark(Date now) const;
    void saveCache(const TopDonorSignedEnvelope& envelope, const std::optional<std::vector<std::uint8_t>>& logoData) const;

    const TopDonorWatermarkConfiguration configuration_;
    const std::shared_ptr<TopDonorHTTPTransport> transport_;
    const TopDonorManifestValidator validator_;
    const Clock now_;

    std::optional<TopDonorWatermark> current_;
    std::optional<TopDonorManifestPayload> currentPayload_;  // present exactly when current_ is
    std::optional<Date> highestRevisionAt_;                  // never lowered
    bool didLoadCache_ = false;
};

}  // namespace zentavo::core
