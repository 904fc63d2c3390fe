#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace zentavo::platform {

// Which addresses a request may reach. Plain http is for loopback services only (tests, local
// development); everything that leaves the machine goes over https, redirects included.
enum class HttpSchemePolicy {
    httpsOnly,
    httpsOrLoopbackHttp,
};

struct HttpGetRequest {
    std::string url;
    std::vector<std::string> headerFields;  // "Name: value"
    std::size_t maximumBytes = 0;            // the body may have exactly this many bytes
    std::chrono::milliseconds timeout{0};    // for the whole exchange, redirects included
    HttpSchemePolicy schemePolicy = HttpSchemePolicy::httpsOnly;
    long maximumRedirects = 5;
};

struct HttpResponse {
    std::vector<std::uint8_t> body;
    int statusCode = 0;                   // of the final response, after followed redirects
    std::optional<std::string> mimeType;  // the Content-Type without parameters; absent when not sent

    friend bool operator==(const HttpResponse&, const HttpResponse&) = default;
};

// One bounded GET without any cache or cookies. Redirects are followed (over https only), and
// every status the server ends with, 304 and 5xx included, is a response. The body is refused
// as soon as the server declares more than `maximumBytes` or sends more, so memory never holds
// more than the limit. A stop request ends the transfer within about a second with
// CancellationError. Other failures throw NetError.
[[nodiscard]] HttpResponse httpGet(const HttpGetRequest& request, std::stop_token stop = {});

}  // namespace zentavo::platform
