#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Foundation/Error.h"

namespace zentavo::meeting::openai {

struct OpenAIHTTPHeaderField {
    std::string name;
    std::string value;
    friend bool operator==(const OpenAIHTTPHeaderField&, const OpenAIHTTPHeaderField&) = default;
};

// One request as handed to the transport. Header fields go out in this order.
struct OpenAIHTTPRequest {
    std::string url;
    std::string method = "GET";
    std::vector<OpenAIHTTPHeaderField> headerFields;
    std::vector<std::uint8_t> body;
    double timeoutSeconds = 60;  // the longest the exchange may stay idle

    // Replaces every field of that name (compared without regard to case), or appends one.
    void setHeader(std::string_view name, std::string value);
    [[nodiscard]] std::optional<std::string> header(std::string_view name) const;

    friend bool operator==(const OpenAIHTTPRequest&, const OpenAIHTTPRequest&) = default;
};

// The head and the complete body of one HTTP answer, whatever its status.
struct OpenAIHTTPResponse {
    int statusCode = 0;
    std::vector<OpenAIHTTPHeaderField> headerFields;
    std::vector<std::uint8_t> body;

    // The first field of that name, compared without regard to case.
    [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
};

// Why an exchange produced no HTTP answer. The codes follow the usual URL-loading conditions,
// so the retry executor can tell a passing network condition from a permanent one.
class OpenAIHTTPTransportError final : public Error {
public:
    enum class Code {
        unknown,
        cancelled,
        badURL,
        unsupportedURL,
        timedOut,
        cannotFindHost,
        cannotConnectToHost,
        networkConnectionLost,
        dnsLookupFailed,
        notConnectedToInternet,
        internationalRoamingOff,
        callIsActive,
        dataNotAllowed,
        resourceUnavailable,
        backgroundSessionWasDisconnected,
        badServerResponse,
        secureConnectionFailed,
        serverCertificateUntrusted,
    };

    explicit OpenAIHTTPTransportError(Code code, std::string detail = {}) : code_(code), detail_(std::move(detail)) {}

    [[nodiscard]] Code code() const { return code_; }
    // What the HTTP stack said, for logs; never shown to users.
    [[nodiscard]] const std::string& detail() const { return detail_; }
    [[nodiscard]] std::string message() const override;

private:
    Code code_;
    std::string detail_;
};

// The one network seam of the OpenAI providers: a single HTTP exchange, with no status check,
// no retry and no size rule of its own. Must accept concurrent calls from any thread. Throws
// CancellationError when `stop` is triggered, OpenAIHTTPTransportError (or another error of the
// HTTP stack) when there is no answer.
class OpenAIMeetingHTTPTransport {
public:
    virtual ~OpenAIMeetingHTTPTransport() = default;
    virtual OpenAIHTTPResponse data(const OpenAIHTTPRequest& request, std::stop_token stop) = 0;
};

}  // namespace zentavo::meeting::openai
