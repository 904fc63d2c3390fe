/*
 * Performs one blocking HTTP exchange with libcurl and returns the response or throws. The GET
 * form only rewrites its request into the general one, which judges the address, sets up a new
 * handle and runs the transfer on the calling thread. Meanwhile libcurl calls back with header
 * lines, body bytes and progress, and these callbacks share one Transfer on the sender's stack. A
 * callback can only stop the transfer, so it leaves a flag saying why, and the flags are read
 * before libcurl's own result code.
 */
#include "Platform/Net/HttpClient.h"

#include "Foundation/Concurrency/BlockingCall.h"
#include "Foundation/Text/TextOperations.h"
#include "Platform/Net/NetError.h"
#include "Platform/Net/UrlComponents.h"

#include "Foundation/Error.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>

namespace zentavo::platform {

namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// When the start fails, the exception leaves the once_flag unset, so the next request tries again.
void initializeCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw NetError(NetError::Kind::transferFailed, "the network library could not start");
        }
    });
}

// Maps only A to Z, so comparing schemes and header names does not depend on the locale.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return asciiLower(x) == asciiLower(y);
           });
}

bool isLoopbackHost(std::string_view host) {
    return equalsIgnoringCase(host, "localhost") || host == "[::1]" || host.starts_with("127.");
}

// Whether the address may be requested at all under the policy. libcurl enforces the same
// schemes on every redirect.
bool isPermitted(const std::string& url, HttpSchemePolicy policy) {
    const auto components = UrlComponents::parse(url);
    if (!components || !components->scheme || !components->host || components->host->empty()) return false;
    if (equalsIgnoringCase(*components->scheme, "https")) return true;
    return policy == HttpSchemePolicy::httpsOrLoopbackHttp && equalsIgnoringCase(*components->scheme, "http") &&
           isLoopbackHost(*components->host);
}

// State of one transfer, touched only by libcurl's callbacks on the calling thread.
struct Transfer {
    std::size_t maximumBytes = 0;
    bool truncates = false;
    bool followsRedirects = true;
    std::stop_token stop;

    std::vector<std::uint8_t> body;
    // Why a callback stopped the transfer. Too large and truncated both end in the same libcurl
    // write error, so only these flags tell a failure from a wanted cut.
    bool tooLarge = false;
    bool truncated = false;
    bool cancelled = false;

    // The head of the response being received; a followed redirect or an interim answer
    // starts a new one.
    long status = 0;
    // Unset when the head declares no readable length; the body is then bounded only as it
    // arrives, in onBody.
    std::optional<unsigned long long> declaredLength;
    bool hasLocation = false;
    std::vector<HttpHeaderField> headerFields;
};

// Gets one header line at a time: a status line, a field, or the blank line that ends a head.
// Returning anything but the line's length makes libcurl abort the transfer.
std::size_t onHeader(char* buffer, std::size_t size, std::size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const std::size_t length = size * count;
    const std::string_view line(buffer, length);
    // Whatever an earlier head left is dropped, so after a followed 301 and a 200 the caller sees
    // only the fields of the 200.
    if (line.starts_with("HTTP/")) {
        transfer.status = 0;
        transfer.declaredLength.reset();
        transfer.hasLocation = false;
        transfer.headerFields.clear();
        const std::size_t space = line.find(' ');
        if (space != std::string_view::npos) {
            const std::string_view code = line.substr(space + 1, 3);
            // "HTTP/1.1 404 Not Found" gives 404; without digits after the space the status stays
            // zero.
            std::from_chars(code.data(), code.data() + code.size(), transfer.status);
        }
        return length;
    }
    // The declared length is judged only here, because Location may come after Content-Length and
    // both decide whether this body is the one that counts.
    if (trimmedView(line).empty()) {
        // End of a head. Interim answers and redirects that libcurl follows carry no body for us.
        const bool interim = transfer.status >= 100 && transfer.status < 200;
        const bool followedRedirect =
            transfer.followsRedirects && transfer.status >= 300 && transfer.status < 400 && transfer.hasLocation;
        if (!interim && !followedRedirect && !transfer.truncates && transfer.declaredLength &&
            *transfer.declaredLength > transfer.maximumBytes) {
            transfer.tooLarge = true;
            return 0;  // refuses the body before any byte of it arrives
        }
        return length;
    }
    // Split at the first colon, so a value such as an address keeps its own colons. A line without
    // any is passed over, not treated as an error.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    const std::string_view name = trimmedView(line.substr(0, colon));
    const std::string_view value = trimmedView(line.substr(colon + 1));
    if (!name.empty()) transfer.headerFields.push_back({std::string(name), std::string(value)});
    if (equalsIgnoringCase(name, "content-length")) {
        unsigned long long declared = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), declared);
        if (error == std::errc::result_out_of_range) {
            // A number too big for the type counts as the largest one, so it is refused as too
            // large instead of passing for an undeclared length.
            transfer.declaredLength = std::numeric_limits<unsigned long long>::max();
        } else if (error == std::errc{} && end == value.data() + value.size()) {
            transfer.declaredLength = declared;
        }
    } else if (equalsIgnoringCase(name, "location")) {
        transfer.hasLocation = true;
    }
    return length;
}

std::size_t onBody(char* buffer, std::size_t size, std::size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const std::size_t length = size * count;
    // Cannot wrap below zero, since no insert goes beyond the room left. With a bound of 100 and
    // 90 bytes held, a chunk of 20 finds room for 10: a truncating request keeps those 10 and
    // stops, another keeps none of the chunk and fails. A body that fills the bound exactly is not
    // marked truncated, as only a further byte leads here. libcurl delivers decompressed data, so
    // the bound holds for the unpacked size, whereas Content-Length tells the packed one.
    const std::size_t room = transfer.maximumBytes - transfer.body.size();
    if (length > room) {
        if (transfer.truncates) {
            transfer.body.insert(transfer.body.end(), buffer, buffer + room);
            transfer.truncated = true;
        } else {
            transfer.tooLarge = true;
        }
        return 0;  // ends the transfer
    }
    transfer.body.insert(transfer.body.end(), buffer, buffer + length);
    return length;
}

// libcurl calls this also while no data moves, so a stop request is noticed during a stall. A
// result other than zero aborts the transfer.
int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(context);
    if (transfer.stop.stop_requested()) {
        transfer.cancelled = true;
        return 1;
    }
    return 0;
}

// "text/html; charset=utf-8" gives "text/html". Without a semicolon the whole text is taken, and a
// blank type counts as none.
std::optional<std::string> bareMimeType(const char* contentType) {
    if (contentType == nullptr) return std::nullopt;
    std::string_view type(contentType);
    type = trimmedView(type.substr(0, type.find(';')));
    if (type.empty()) return std::nullopt;
    return std::string(type);
}

// Turns a failed transfer into the exception a caller can tell apart. The flags come first,
// because a stop by our own callback reaches the switch only as a general code. Codes without a
// case end as transferFailed, with the text libcurl left in the error buffer or, if that is empty,
// its standard description.
[[noreturn]] void throwFailure(CURLcode code, const Transfer& transfer, const char* detail) {
    if (transfer.cancelled) throw CancellationError();
    if (transfer.tooLarge) throw NetError(NetError::Kind::responseTooLarge);
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
            // The address was judged before the transfer, so this is either a redirect to a
            // scheme the policy refuses (after a head) or an answer that was not HTTP at all
            // (an HTTP/0.9-style reply, before any head).
            if (transfer.status == 0) throw NetError(NetError::Kind::noResponse);
            throw NetError(NetError::Kind::unsupportedAddress);
        case CURLE_URL_MALFORMAT:
            throw NetError(NetError::Kind::unsupportedAddress);
        case CURLE_OPERATION_TIMEDOUT:
            throw NetError(NetError::Kind::timedOut);
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            throw NetError(NetError::Kind::hostNotFound);
        case CURLE_COULDNT_CONNECT:
            throw NetError(NetError::Kind::connectionFailed);
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            throw NetError(NetError::Kind::connectionLost);
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
            throw NetError(NetError::Kind::secureConnectionFailed);
        case CURLE_TOO_MANY_REDIRECTS:
            throw NetError(NetError::Kind::tooManyRedirects);
        case CURLE_GOT_NOTHING:
            throw NetError(NetError::Kind::emptyResponse);
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
            throw NetError(NetError::Kind::noResponse);
        default:
            break;
    }
    throw NetError(NetError::Kind::transferFailed, (detail != nullptr && detail[0] != '\0') ? detail : curl_easy_strerror(code));
}

using SlistHolder = std::unique_ptr<curl_slist, SlistDeleter>;

// On failure curl_slist_append leaves the old list alone, and the holder still frees it. On
// success it usually returns the same head pointer, so the holder must let go before the reset;
// otherwise reset would free the list it is being given.
void append(SlistHolder& list, const std::string& line) {
    curl_slist* extended = curl_slist_append(list.get(), line.c_str());
    if (extended == nullptr) throw NetError(NetError::Kind::transferFailed, "out of memory");
    static_cast<void>(list.release());
    list.reset(extended);
}

}  // namespace

// Where a field occurs more than once, the first one received is returned.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const HttpHeaderField& field : headerFields) {
        if (equalsIgnoringCase(field.name, name)) return field.value;
    }
    return std::nullopt;
}

HttpResponse httpSend(const HttpRequest& request, std::stop_token stop) {
    // Both checks come before libcurl is touched, so a refused address or a request already
    // cancelled causes no network traffic.
    if (!isPermitted(request.url, request.schemePolicy)) throw NetError(NetError::Kind::unsupportedAddress);
    if (stop.stop_requested()) throw CancellationError();
    initializeCurlOnce();

    const std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle) throw NetError(NetError::Kind::transferFailed, "the network library could not start");
    SlistHolder headers;
    for (const HttpHeaderField& field : request.headerFields) append(headers, field.name + ": " + field.value);
    // A body would otherwise wait for an interim answer some servers never send.
    if (!request.body.empty()) append(headers, "Expect:");

    Transfer transfer;
    transfer.maximumBytes = request.maximumBytes;
    transfer.truncates = request.oversizedBody == HttpOversizedBody::truncate;
    transfer.followsRedirects = request.maximumRedirects > 0;
    transfer.stop = stop;
    // Reserves 64 KiB at most, so a generous bound costs no memory until the bytes arrive.
    transfer.body.reserve(std::min<std::size_t>(request.maximumBytes, 65'536));

    // Redirects may only lead to https, whatever the first address was.
    const char* protocols = request.schemePolicy == HttpSchemePolicy::httpsOnly ? "https" : "http,https";
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* h = handle.get();
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    if (request.method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // The size is given explicitly, so the body may contain zero bytes; libcurl would
        // otherwise measure it as a C string.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        // libcurl does not copy this data: the request's body must stay unchanged until the
        // transfer has ended.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    } else {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, transfer.followsRedirects ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, request.maximumRedirects);
    // Bounds the whole exchange, connecting included; zero or less sets no such bound.
    if (request.timeout.count() > 0) {
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count()));
    }
    if (request.idleTimeout.count() > 0) {
        // Bounds idleness, not the whole exchange: a large upload may take longer than this as
        // long as bytes keep moving. libcurl counts stalls in whole seconds.
        const auto idleSeconds = std::max<long>(1, static_cast<long>((request.idleTimeout.count() + 999) / 1000));
        // Rounded up to whole seconds: 1500 ms become 2, and 1 ms becomes 1. When both timeouts
        // are given, this replaces the connection bound set above.
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, idleSeconds);
        // Fewer than one byte per second for that many seconds ends the transfer as timed out.
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, idleSeconds);
    }
    if (request.acceptsCompressedBodies) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    // Keeps libcurl from taking credentials out of the user's .netrc file.
    curl_easy_setopt(h, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    // Each exchange opens its own connection and closes it afterwards.
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    // Without this libcurl may use signals to time out name lookups, which does not work in a
    // process with several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // libcurl keeps the pointer and not a copy, so the list has to live until the transfer is
    // over.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    // Progress calls are off by default; without this line onProgress would never run and a stop
    // request could not interrupt the transfer.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);

    const ScopedBlockingCall blocking("an HTTP exchange");
    const CURLcode result = curl_easy_perform(h);
    // A stop requested during the exchange wins even if the transfer has just succeeded; its
    // result is then discarded.
    if (stop.stop_requested()) throw CancellationError();
    // Cutting an oversized body short shows up as a write error. It passes as success only when
    // onBody set the flag, and the bytes kept so far are returned.
    if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && transfer.truncated)) throwFailure(result, transfer, errorText);

    // An error status such as 404 is returned like any other response; only the lack of a status
    // is a failure here.
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status <= 0) throw NetError(NetError::Kind::noResponse);
    // The text belongs to the handle, so bareMimeType copies it into a string before the handle is
    // cleaned up on return.
    const char* contentType = nullptr;
    curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType);
    return HttpResponse{std::move(transfer.body), static_cast<int>(status), bareMimeType(contentType),
                        std::move(transfer.headerFields)};
}

HttpResponse httpGet(const HttpGetRequest& request, std::stop_token stop) {
    HttpRequest exchange;
    exchange.url = request.url;
    for (const std::string& line : request.headerFields) {
        // "Accept: text/html" becomes the name "Accept" and the value "text/html"; a line without
        // a colon becomes a name with an empty value.
        const std::size_t colon = line.find(':');
        const std::string_view text(line);
        exchange.headerFields.push_back({std::string(trimmedView(text.substr(0, colon))),
                                         colon == std::string::npos ? std::string() : std::string(trimmedView(text.substr(colon + 1)))});
    }
    exchange.maximumBytes = request.maximumBytes;
    // A bound of zero or less leaves no time at all rather than none.
    exchange.timeout = std::max(request.timeout, std::chrono::milliseconds(1));
    exchange.schemePolicy = request.schemePolicy;
    exchange.maximumRedirects = request.maximumRedirects;
    return httpSend(exchange, std::move(stop));
}

}  // namespace zentavo::platform
