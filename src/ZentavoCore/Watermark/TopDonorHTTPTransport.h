#pragma once

#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentavo::core {

struct TopDonorHTTPResponse {
    std::vector<std::uint8_t> data;  // never more than the request's byte limit
    int statusCode = 0;
    std::optional<std::string> mimeType;  // without parameters
    friend bool operator==(const TopDonorHTTPResponse&, const TopDonorHTTPResponse&) = default;
};

// The one network seam of the Top Donor service. Status codes and MIME types are handed back
// unjudged. Fails with TopDonorWatermarkError (responseTooLarge, invalidEnvelope when there
// is no HTTP response) or with the network layer's own error.
class TopDonorHTTPTransport {
public:
    virtual ~TopDonorHTTPTransport() = default;
    virtual asio::awaitable<TopDonorHTTPResponse> get(std::string url, std::size_t maximumBytes, double timeoutSeconds) = 0;

protected:
    TopDonorHTTPTransport() = default;
    TopDonorHTTPTransport(const TopDonorHTTPTransport&) = default;
    TopDonorHTTPTransport& operator=(const TopDonorHTTPTransport&) = default;
};

}  // namespace zentavo::core
