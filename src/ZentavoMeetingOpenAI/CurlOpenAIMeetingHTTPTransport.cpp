#include "ZentavoMeetingOpenAI/CurlOpenAIMeetingHTTPTransport.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "Platform/Net/HttpClient.h"
#include "Platform/Net/NetError.h"

namespace zentavo::meeting::openai {

namespace {

using Code = OpenAIHTTPTransportError::Code;

Code codeFor(platform::NetError::Kind kind) {
    using Kind = platform::NetError::Kind;
    switch (kind) {
        case Kind::unsupportedAddress: return Code::unsupportedURL;
        case Kind::timedOut: return Code::timedOut;
        case Kind::hostNotFound: return Code::cannotFindHost;
        case Kind::connectionFailed: return Code::cannotConnectToHost;
        // A server that closes without answering is a connection lost on the way, which may
        // pass; one that answers with something other than HTTP will answer the same again.
        case Kind::connectionLost:
        case Kind::emptyResponse: return Code::networkConnectionLost;
        case Kind::noResponse: return Code::badServerResponse;
        case Kind::secureConnectionFailed: return Code::secureConnectionFailed;
        case Kind::responseTooLarge:
        case Kind::tooManyRedirects:
        case Kind::transferFailed: break;
    }
    return Code::unknown;
}

}  // namespace

CurlOpenAIMeetingHTTPTransport::CurlOpenAIMeetingHTTPTransport() : CurlOpenAIMeetingHTTPTransport(Options{}) {}

CurlOpenAIMeetingHTTPTransport::CurlOpenAIMeetingHTTPTransport(Options options) : options_(options) {}

OpenAIHTTPResponse CurlOpenAIMeetingHTTPTransport::data(const OpenAIHTTPRequest& request, std::stop_token stop) {
    if (stop.stop_requested()) throw CancellationError();
    platform::HttpRequest exchange;
    exchange.url = request.url;
    exchange.method = request.method;
    for (const auto& field : request.headerFields) exchange.headerFields.push_back({field.name, field.value});
    exchange.body = request.body;
    exchange.maximumBytes = options_.maximumResponseBytes;
    exchange.oversizedBody = platform::HttpOversizedBody::truncate;
    // The request's time-out bounds idleness, not the whole exchange: a 25 MB upload or a long
    // analysis may take longer than it as long as bytes keep moving.
    exchange.idleTimeout = std::chrono::seconds(static_cast<long long>(std::max(1.0, std::ceil(request.timeoutSeconds))));
    exchange.schemePolicy =
        options_.allowLoopbackHttp ? platform::HttpSchemePolicy::httpsOrLoopbackHttp : platform::HttpSchemePolicy::httpsOnly;
    exchange.maximumRedirects = 0;
    exchange.acceptsCompressedBodies = true;

    platform::HttpResponse response;
    try {
        response = platform::httpSend(exchange, std::move(stop));
    } catch (const platform::NetError& error) {
        throw OpenAIHTTPTransportError(codeFor(error.kind()), error.message());
    }
    OpenAIHTTPResponse answer;
    answer.statusCode = response.statusCode;
    for (auto& field : response.headerFields) answer.headerFields.push_back({std::move(field.name), std::move(field.value)});
    answer.body = std::move(response.body);
    return answer;
}

}  // namespace zentavo::meeting::openai
