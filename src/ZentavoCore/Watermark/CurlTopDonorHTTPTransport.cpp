/*
 * Turns one blocking GET of the platform client into an awaitable call. The limits and the scheme
 * policy fixed at construction go into a request, runBlocking runs the download, and the outcome
 * comes back as a response or as an error in the service's own terms.
 */
#include "ZentavoCore/Watermark/CurlTopDonorHTTPTransport.h"

#include "Foundation/Concurrency/Blocking.h"
#include "Platform/Net/NetError.h"
#include "ZentavoCore/Watermark/TopDonorWatermarkError.h"

#include <chrono>
#include <cmath>

namespace zentavo::core {

asio::awaitable<TopDonorHTTPResponse> CurlTopDonorHTTPTransport::get(std::string url, std::size_t maximumBytes,
                                                                     double timeoutSeconds) {
    platform::HttpGetRequest request;
    request.url = std::move(url);
    request.headerFields = {"Accept: application/json,image/png"};
    request.maximumBytes = maximumBytes;
    // Rounding up keeps a short timeout from becoming zero: 0.0004 s gives 1 ms. Zero, negative,
    // infinite and NaN values also give 1 ms, and the finite check has to come before the cast to
    // an integer.
    request.timeout = std::chrono::milliseconds(
        std::isfinite(timeoutSeconds) && timeoutSeconds > 0 ? static_cast<long long>(std::ceil(timeoutSeconds * 1000)) : 1);
    request.schemePolicy = schemePolicy_;
    // The closure owns the request, so nothing in it refers to the caller's arguments while the
    // download runs.
    auto download = [request = std::move(request)](std::stop_token stop) {
        try {
            return platform::httpGet(request, std::move(stop));
        } catch (const platform::NetError& error) {
            if (error.kind() == platform::NetError::Kind::responseTooLarge) {
                throw TopDonorWatermarkError(TopDonorWatermarkError::Kind::responseTooLarge);
            }
            if (error.kind() == platform::NetError::Kind::noResponse || error.kind() == platform::NetError::Kind::emptyResponse) {
                throw TopDonorWatermarkError(TopDonorWatermarkError::Kind::invalidEnvelope);
            }
            // Other network failures keep their own type for the caller.
            throw;
        }
    };
    platform::HttpResponse response = co_await runBlocking(std::move(download));
    co_return TopDonorHTTPResponse{std::move(response.body), response.statusCode, std::move(response.mimeType)};
}

}  // namespace zentavo::core
