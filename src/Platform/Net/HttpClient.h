#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace zentavo::platform {

// Which addresses a request may reach. Plain http is for loopback services only (tests, local
// development); everything that leaves the machine goes over https, redirects included.
enum class HttpSchemePolicy {
    httpsOnly,
    httpsOrLoopbackHttp,
};

struct HttpHeaderField {
    std::string name;
    std::string value;
    friend bool operator==(const HttpHeaderField&, const HttpHeaderField&) = default;
};

// What happens to a body above the request's limit.
enum class HttpOversizedBody {
    refuse,    // NetError responseTooLarge, judged from the declared length where there is one
    truncate,  // the first `maximumBytes` bytes are the body and the transfer ends there
};

// One exchange with any method.
struct HttpRequest {
    std::string url;
    std::string method = "GET";
    std::vector<HttpHeaderField> headerFields;  // sent in this order
    std::vector<std::uint8_t> body;             // sent with POST and other methods that carry one
    std::size_t maximumBytes = 0;
    HttpOversizedBody oversizedBody = HttpOversizedBody::refuse;
    // Zero means no bound: the whole exchange (redirects included), and the longest the
    // exchange may stay without a byte moving (connecting included).
    std::chrono::milliseconds timeout{0};
    std::chrono::milliseconds idleTimeout{0};
    HttpSchemePolicy schemePolicy = HttpSchemePolicy::httpsOnly;
    // 0: a redirect is answered as the 3xx it is, so nothing the request carries (a bearer
    // token) travels to another address.
    long maximumRedirects = 5;
    bool acceptsCompressedBodies = false;  // gzip, deflate and the rest, decoded before the limit applies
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
    std::vector<HttpHeaderField> headerFields;  // of the final response, trimmed, in the order received

    // The first field of that name, compared without regard to case.
    [[nodiscard]] std::optional<std::string> header(std::string_view name) const;

    friend bool operator==(const HttpResponse&, const HttpResponse&) = default;
};

// One bounded GET without any cache or cookies. Redirects are followed (over https only), and
// every status the server ends with, 304 and 5xx included, is a response. The body is refused
// as soon as the server declares more than `maximumBytes` or sends more, so memory never holds
// more than the limit. A stop request ends the transfer within about a second with
// CancellationError. Other failures throw NetError.
[[nodiscard]] HttpResponse httpGet(const HttpGetRequest& request, std::stop_token stop = {});

// One exchange without any cache, cookies or stored credentials, on a connection of its own.
// Every status is a response. A stop request ends the transfer within about a second with
// CancellationError; other failures throw NetError.
[[nodiscard]] HttpResponse httpSend(const HttpRequest& request, std::stop_token stop = {});

}  // namespace zentavo::platform
