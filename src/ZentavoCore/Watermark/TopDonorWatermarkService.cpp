/*
 * Keeps the current watermark in step with the cache folder and the web service. A refresh reads
 * the cache, fetches and verifies the manifest, then the logo if there is a donor, and saves both
 * before adopting them in memory. Asking for the current watermark reads the cache at most once
 * and otherwise answers from memory. Both run through the actor's call, but a refresh gives way
 * while it waits for the network, so it looks at the cache and the revision again before saving.
 */
#include "ZentavoCore/Watermark/TopDonorWatermarkService.h"

#include "Foundation/Files/AtomicFile.h"
#include "Foundation/Files/FileError.h"
#include "Foundation/Files/RegularFile.h"
#include "Foundation/Json/Json.h"
#include "Platform/Net/UrlComponents.h"
#include "Platform/System/Logger.h"
#include "ZentavoCore/Watermark/PngImageInfo.h"

#include <system_error>

namespace zentavo::core {

namespace {

// Cache files are readable by their owner only.
constexpr mode_t cacheFileMode = 0600;

const platform::Logger& log() {
    static const platform::Logger logger("com.zentavo.recorder", "TopDonor");
    return logger;
}

// The whole cache file when it has at most `limit` bytes. Anything else (missing, a link, a
// FIFO, larger or growing past the limit) is no cache at all.
std::optional<std::vector<std::uint8_t>> readBoundedFile(const std::filesystem::path& path, std::size_t limit) {
    try {
        return readRegularFile(path, limit);
    } catch (const FileError&) {
        return std::nullopt;
    }
}

// Any other status is handled as a donor and therefore needs a logo.
bool isFallback(const TopDonorManifestPayload& payload) { return payload.status == "fallback"; }

}  // namespace

// The validator copies the configuration_ member, since the parameter has already been moved from.
// This relies on configuration_ being declared before validator_.
TopDonorWatermarkService::TopDonorWatermarkService(TopDonorWatermarkConfiguration configuration,
                                                   std::shared_ptr<TopDonorHTTPTransport> transport, Clock now,
                                                   asio::any_io_executor executor)
    : Actor(std::move(executor)),
      configuration_(std::move(configuration)),
      transport_(std::move(transport)),
      validator_(configuration_),
      now_(std::move(now)) {}

asio::awaitable<TopDonorWatermark> TopDonorWatermarkService::currentWatermark() {
    auto operation = [this] { return currentWatermarkNow(); };
    co_return co_await call(std::move(operation));
}

asio::awaitable<void> TopDonorWatermarkService::refresh() {
    auto operation = [this]() -> asio::awaitable<void> {
        try {
            // Transport, verification and cache-writing exceptions all end here, leaving the
            // watermark in memory as it was before the failed step.
            co_await refreshOnActor();
        } catch (const std::exception& error) {
            // Without a verified donor the recording carries the product's mark; nobody else
            // needs to hear about it.
            log().info(std::string("Top Donor refresh ended: ") + error.what());
        }
    };
    co_await call(std::move(operation));
}

TopDonorWatermark TopDonorWatermarkService::currentWatermarkNow() {
    const Date t = now_();
    if (!didLoadCache_) synchronizeWithCache(t);
    // A payload is already out of date at the very instant of validUntil. Both members are cleared
    // together, while the highest revision stays, so expiry does not let an older manifest back
    // in.
    if (currentPayload_ && currentPayload_->validUntil <= t) {
        current_.reset();
        currentPayload_.reset();
    }
    return current_.value_or(TopDonorZentavoFallback{});
}

asio::awaitable<void> TopDonorWatermarkService::refreshOnActor() {
    // One clock reading serves the whole refresh, including the checks made after the downloads.
    const Date t = now_();
    // Done before the request so that the rollback guard knows the cached revision even in a newly
    // started process.
    synchronizeWithCache(t);

    const TopDonorHTTPResponse manifest = co_await transport_->get(
        configuration_.manifestURL, TopDonorWatermarkConfiguration::manifestMaximumBytes, configuration_.requestTimeout);
    if (manifest.statusCode != 200) co_return;
    auto [envelope, payload] = validator_.validateEnvelope(manifest.data, manifest.mimeType, t);
    if (isRolledBack(payload)) co_return;

    if (isFallback(payload)) {
        // The manifest request was a wait too, so an overlapping refresh may have moved the
        // revision on.
        synchronizeWithCache(t);
        if (isRolledBack(payload)) co_return;
        // Saving comes first: if writing throws, the new watermark is not adopted.
        saveCache(envelope, std::nullopt);
        adopt(TopDonorZentavoFallback{}, payload);
        co_return;
    }

    // An address that cannot be parsed ends the refresh before a request is made.
    if (!platform::UrlComponents::parse(payload.logoUrl)) co_return;
    TopDonorHTTPResponse logo = co_await transport_->get(payload.logoUrl, TopDonorWatermarkConfiguration::logoMaximumBytes,
                                                         configuration_.requestTimeout);
    if (logo.statusCode != 200) co_return;
    validator_.validateLogo(logo.data, logo.mimeType, payload);
    // A refresh that overlapped this one may have saved a newer revision while we waited.
    synchronizeWithCache(t);
    if (isRolledBack(payload)) co_return;
    // Must come before the next line, which moves the logo bytes away.
    saveCache(envelope, logo.data);
    adopt(TopDonorApprovedDonor{payload, std::move(logo.data)}, payload);
}

// Takes over the cached watermark only if it is newer than the one in memory. The flag is set
// before loading, so a missing or refused cache is not read again for each currentWatermark call;
// refreshes still read it.
void TopDonorWatermarkService::synchronizeWithCache(Date now) {
    didLoadCache_ = true;
    auto cached = loadCachedWatermark(now);
    if (!cached) return;
    // Recorded even when the cached copy is not adopted, so the guard covers every revision
    // verified here.
    recordHighestRevision(cached->second.revisionAt);
    if (currentPayload_ && cached->second.revisionAt <= currentPayload_->revisionAt) return;
    current_ = std::move(cached->first);
    currentPayload_ = std::move(cached->second);
}

void TopDonorWatermarkService::recordHighestRevision(Date revision) {
    if (!highestRevisionAt_ || revision > *highestRevisionAt_) highestRevisionAt_ = revision;
}

// Equal revisions pass, so the same manifest can be fetched and saved again. With 12 as the
// highest, 11 is refused and 12 accepted; before any revision is known, nothing is refused.
bool TopDonorWatermarkService::isRolledBack(const TopDonorManifestPayload& payload) const {
    return highestRevisionAt_ && payload.revisionAt < *highestRevisionAt_;
}

void TopDonorWatermarkService::adopt(TopDonorWatermark watermark, const TopDonorManifestPayload& payload) {
    current_ = std::move(watermark);
    currentPayload_ = payload;
    recordHighestRevision(payload.revisionAt);
}

// Reads the manifest first, because its verified payload decides whether a logo is needed at all.
// Cached files go through the same validator as downloads, and any exception means there is no
// usable cache.
std::optional<TopDonorWatermarkService::Adopted> TopDonorWatermarkService::loadCachedWatermark(Date now) const {
    try {
        const auto manifest = readBoundedFile(configuration_.cacheDirectory / manifestFileName,
                                              TopDonorWatermarkConfiguration::manifestMaximumBytes);
        if (!manifest) return std::nullopt;
        auto [envelope, payload] = validator_.validateEnvelope(*manifest, std::string("application/json"), now);
        std::optional<Adopted> adopted(std::in_place);
        if (isFallback(payload)) {
            adopted->first.emplace<TopDonorZentavoFallback>();
            adopted->second = std::move(payload);
            return adopted;
        }

        auto logo = readBoundedFile(configuration_.cacheDirectory / logoFileName,
                                    TopDonorWatermarkConfiguration::logoMaximumBytes);
        // A donor manifest without its logo is dropped as a whole, not turned into a fallback.
        if (!logo) return std::nullopt;
        // The file's own first bytes say what it is; the cache does not record a type.
        const std::optional<std::string> mimeType =
            PngImageInfo::hasSignature(*logo) ? std::optional<std::string>("image/png") : std::nullopt;
        validator_.validateLogo(*logo, mimeType, payload);
        // The payload is copied here and moved only on the next line; the other order would store
        // an emptied one.
        adopted->first.emplace<TopDonorApprovedDonor>(TopDonorApprovedDonor{payload, std::move(*logo)});
        adopted->second = std::move(payload);
        return adopted;
    } catch (const std::exception& error) {
        log().info(std::string("Top Donor cache not used: ") + error.what());
        return std::nullopt;
    }
}

void TopDonorWatermarkService::saveCache(const TopDonorSignedEnvelope& envelope,
                                         const std::optional<std::vector<std::uint8_t>>& logoData) const {
    // The two files are replaced one after the other, not as a unit. If the work stops in between,
    // a new manifest can sit beside an old logo; the digest check on loading then refuses a logo
    // that does not match.
    std::filesystem::create_directories(configuration_.cacheDirectory);
    writeFileAtomically(configuration_.cacheDirectory / manifestFileName, json::encode(envelope, {.sortedKeys = true}),
                        cacheFileMode);
    if (logoData) {
        writeFileAtomically(configuration_.cacheDirectory / logoFileName, std::span<const std::uint8_t>(*logoData),
                            cacheFileMode);
    } else {
        // A failed removal does no harm, since loading a fallback manifest returns before it looks
        // at the logo file.
        std::error_code ignored;
        std::filesystem::remove(configuration_.cacheDirectory / logoFileName, ignored);
    }
}

}  // namespace zentavo::core
