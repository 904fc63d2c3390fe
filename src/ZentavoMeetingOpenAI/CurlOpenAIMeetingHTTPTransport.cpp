#include "ZentavoMeetingOpenAI/CurlOpenAIMeetingHTTPTransport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <mutex>

#include "Platform/Net/UrlComponents.h"

namespace zentavo::meeting::openai {

namespace {

using Code = OpenAIHTTPTransportError::Code;

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Exchange {
    std::stop_token stop;
    std::size_t maximumBytes = 0;
    bool truncated = false;
    OpenAIHTTPResponse response;
};

std::size_t receiveBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto& exchange = *static_cast<Exchange*>(context);
    const std::size_t length = size * count;
    auto& body = exchange.response.body;
    const std::size_t room = exchange.maximumBytes - std::min(exchange.maximumBytes, body.size());
    body.insert(body.end(), data, data + std::min(room, length));
    if (length > room) {
        exchange.truncated = true;
        return 0;  // ends the transfer; the kept bytes already show the answer is too large
    }
    return length;
}

std::string trimmedField(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return std::string(text);
}

std::size_t receiveHeader(char* data, std::size_t size, std::size_t count, void* context) {
    auto& exchange = *static_cast<Exchange*>(context);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        // A new head (after a 100 Continue, for example) replaces what came before.
        exchange.response.headerFields.clear();
    } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
        exchange.response.headerFields.push_back({trimmedField(line.substr(0, colon)), trimmedField(line.substr(colon + 1))});
    }
    return length;
}

int progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Exchange*>(context)->stop.stop_requested() ? 1 : 0;
}

Code codeFor(CURLcode result) {
    switch (result) {
        case CURLE_OPERATION_TIMEDOUT: return Code::timedOut;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return Code::cannotFindHost;
        case CURLE_COULDNT_CONNECT: return Code::cannotConnectToHost;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM: return Code::networkConnectionLost;
        // The address was checked before the transfer, so a protocol complaint here is curl
        // refusing an answer that is not HTTP (an HTTP/0.9-style reply).
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING: return Code::badServerResponse;
        case CURLE_SSL_CONNECT_ERROR: return Code::secureConnectionFailed;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE: return Code::serverCertificateUntrusted;
        case CURLE_URL_MALFORMAT: return Code::unsupportedURL;
        default: return Code::unknown;
    }
}

bool isLoopbackHost(const std::string& host) {
    std::string lower = host;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower == "127.0.0.1" || lower == "[::1]" || lower == "localhost";
}

// Which protocols this address may use, or nothing when it may not be requested at all.
const char* allowedProtocols(const std::string& url, bool allowLoopbackHttp) {
    const auto components = platform::UrlComponents::parse(url);
    if (!components || !components->scheme || !components->host || components->host->empty()) return nullptr;
    std::string scheme = *components->scheme;
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (scheme == "https") return "https";
    if (scheme == "http" && allowLoopbackHttp && isLoopbackHost(*components->host)) return "http";
    return nullptr;
}

void initializeCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

CurlOpenAIMeetingHTTPTransport::CurlOpenAIMeetingHTTPTransport() : CurlOpenAIMeetingHTTPTransport(Options{}) {}

CurlOpenAIMeetingHTTPTransport::CurlOpenAIMeetingHTTPTransport(Options options) : options_(options) {}

OpenAIHTTPResponse CurlOpenAIMeetingHTTPTransport::data(const OpenAIHTTPRequest& request, std::stop_token stop) {
    if (stop.stop_requested()) throw CancellationError();
    const char* protocols = allowedProtocols(request.url, options_.allowLoopbackHttp);
    if (protocols == nullptr) throw OpenAIHTTPTransportError(Code::unsupportedURL, "address refused");
    initializeCurlOnce();

    const std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) throw OpenAIHTTPTransportError(Code::unknown, "curl_easy_init failed");
    CURL* handle = easy.get();

    std::unique_ptr<curl_slist, ListDeleter> headers;
    const auto addHeader = [&headers](const std::string& line) {
        curl_slist* extended = curl_slist_append(headers.get(), line.c_str());
        if (extended == nullptr) throw OpenAIHTTPTransportError(Code::unknown, "out of memory");
        static_cast<void>(headers.release());
        headers.reset(extended);
    };
    for (const auto& field : request.headerFields) addHeader(field.name + ": " + field.value);
    // Large uploads would otherwise wait for an interim answer some servers never send.
    addHeader("Expect:");

    Exchange exchange;
    exchange.stop = stop;
    exchange.maximumBytes = options_.maximumResponseBytes;

    // The request's time-out bounds idleness, not the whole exchange: a 25 MB upload or a long
    // analysis may take longer than it as long as bytes keep moving.
    const long idleSeconds = static_cast<long>(std::max(1.0, std::ceil(request.timeoutSeconds)));

    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, idleSeconds);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, idleSeconds);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    if (request.method == "POST") {
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
    } else if (request.method != "GET") {
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &receiveBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &receiveHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &exchange);

    const CURLcode result = curl_easy_perform(handle);
    if (stop.stop_requested()) throw CancellationError();
    if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && exchange.truncated)) {
        throw OpenAIHTTPTransportError(codeFor(result), curl_easy_strerror(result));
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (status <= 0) {
        // Whatever answered was not HTTP; what it sent is not kept.
        throw OpenAIHTTPTransportError(Code::badServerResponse, "no HTTP response");
    }
    exchange.response.statusCode = static_cast<int>(status);
    return std::move(exchange.response);
}

}  // namespace zentavo::meeting::openai
