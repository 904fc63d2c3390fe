#pragma once

#include "Platform/Net/HttpClient.h"
#include "ZentavoCore/Watermark/TopDonorHTTPTransport.h"

namespace zentavo::core {

// Downloads over the platform's HTTP client: one GET with "Accept: application/json,image/png",
// no cache, bounded in size and time, https only (plain http only to loopback addresses when
// built for tests). Cancelling the awaiting task ends the download.
class CurlTopDonorHTTPTransport final : public TopDonorHTTPTransport {
public:
    explicit CurlTopDonorHTTPTransport(platform::HttpSchemePolicy schemePolicy = platform::HttpSchemePolicy::httpsOnly)
        : schemePolicy_(schemePolicy) {}

    asio::awaitable<TopDonorHTTPResponse> get(std::string url, std::size_t maximumBytes, double timeoutSeconds) override;

private:
    platform::HttpSchemePolicy schemePolicy_;
};

}  // namespace zentavo::core
