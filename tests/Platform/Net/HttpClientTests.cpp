/*
 * Runs httpGet and httpSend against a loopback HTTP server started inside each test, so statuses,
 * limits and failures are checked over a real connection. The server answers through a lambda that
 * receives the request and returns the raw response text, or an empty optional where the test
 * needs a server that stays silent. A response the client accepts comes back as an HttpResponse
 * whatever its status, a refusal is thrown as a NetError, and a stop request surfaces as a
 * CancellationError. Several tests then read server.requests() to see what really went over the
 * wire.
 */
#include "Platform/Net/HttpClient.h"
#include "Platform/Net/NetError.h"

#include "Support/LoopbackHttpServer.h"

#include "Foundation/Error.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <thread>

using namespace zentavo::platform;
using zentavo::testing::LoopbackHttpServer;
using namespace std::chrono_literals;

namespace {

// The scheme policy is what lets these requests through at all: the server's address is plain
// http, which httpsOnly refuses with unsupportedAddress. Tests that need another limit, timeout or
// policy change the returned request before sending it.
HttpGetRequest loopbackRequest(const std::string& url, std::size_t maximumBytes = 65'536) {
    HttpGetRequest request;
    request.url = url;
    request.headerFields = {"Accept: application/json,image/png"};
    request.maximumBytes = maximumBytes;
    request.timeout = 10s;
    request.schemePolicy = HttpSchemePolicy::httpsOrLoopbackHttp;
    return request;
}

// Turns the thrown NetError into a value that EXPECT_EQ can compare. An exception of another type
// is not caught here and fails the calling test.
NetError::Kind failureKind(const HttpGetRequest& request, std::stop_token stop = {}) {
    try {
        static_cast<void>(httpGet(request, stop));
    } catch (const NetError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no NetError for " << request.url;
    // No test here expects transferFailed, so a request that wrongly succeeds also fails the
    // caller's comparison.
    return NetError::Kind::transferFailed;
}

}  // namespace

TEST(HttpClient, ReturnsEveryFinalStatusWithItsBodyAndBareMimeType) {
    LoopbackHttpServer server([](const LoopbackHttpServer::Request& request) -> std::optional<std::string> {
        if (request.target == "/missing") return LoopbackHttpServer::response(404, "text/plain", "gone");
        if (request.target == "/same") return LoopbackHttpServer::response(304, "", "");
        return LoopbackHttpServer::response(200, "application/json; charset=utf-8", "{\"a\":1}");
    });

    const HttpResponse ok = httpGet(loopbackRequest(server.url("/manifest.json")));
    // The header fields are compared with themselves, which leaves the server free to send what it
    // likes while body, status and MIME type must match exactly. The MIME type drops ";
    // charset=utf-8", but the header below keeps it.
    EXPECT_EQ(ok, (HttpResponse{{'{', '"', 'a', '"', ':', '1', '}'}, 200, "application/json", ok.headerFields}));
    EXPECT_EQ(ok.header("content-type"), "application/json; charset=utf-8");
    const HttpResponse missing = httpGet(loopbackRequest(server.url("/missing")));
    EXPECT_EQ(missing, (HttpResponse{{'g', 'o', 'n', 'e'}, 404, "text/plain", missing.headerFields}));
    const HttpResponse same = httpGet(loopbackRequest(server.url("/same")));
    EXPECT_EQ(same.statusCode, 304);
    // The server was given an empty content type, and the result must be absent, not an empty
    // string.
    EXPECT_EQ(same.mimeType, std::nullopt);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    // The leading line break ties the match to the start of a header line.
    EXPECT_NE(requests[0].head.find("\r\nAccept: application/json,image/png"), std::string::npos);
    EXPECT_TRUE(requests[0].head.starts_with("GET /manifest.json HTTP/1.1"));
}

TEST(HttpClient, BoundsTheBodyByDeclaredAndReceivedLength) {
    struct Case {
        std::size_t bodyBytes;
        bool declared;
        bool accepted;
    };
    // The limit is inclusive: 65'536 bytes pass and 65'537 fail. Each size runs with and without a
    // declared length, because without one the client can only count the bytes as they arrive.
    const Case cases[] = {
        {65'536, true, true}, {65'536, false, true}, {65'537, true, false}, {65'537, false, false}, {0, true, true}};
    for (const Case& c : cases) {
        const std::string body(c.bodyBytes, 'x');
        // The handler borrows body by reference, so body is declared first and outlives the
        // server.
        LoopbackHttpServer server([&](const LoopbackHttpServer::Request&) -> std::optional<std::string> {
            return LoopbackHttpServer::response(200, "application/json", body, c.declared);
        });
        const auto request = loopbackRequest(server.url("/m"), 65'536);
        if (c.accepted) {
            EXPECT_EQ(httpGet(request).body.size(), c.bodyBytes);
        } else {
            EXPECT_EQ(failureKind(request), NetError::Kind::responseTooLarge) << c.bodyBytes << " " << c.declared;
        }
    }
}

TEST(HttpClient, RefusesAnOversizedDeclaredBodyAtTheHead) {
    // The server declares too much and then sends nothing: only the head can have been judged.
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) -> std::optional<std::string> {
        // The declared length is one byte more than the 524'288 the request allows.
        return std::string("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 524289\r\n\r\n");
    });
    EXPECT_EQ(failureKind(loopbackRequest(server.url("/logo.png"), 524'288)), NetError::Kind::responseTooLarge);
}

TEST(HttpClient, AStalledServerTimesOut) {
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) { return std::optional<std::string>(); });
    auto request = loopbackRequest(server.url("/stall"));
    // Replaces the 10 s default so the test ends quickly.
    request.timeout = 300ms;
    EXPECT_EQ(failureKind(request), NetError::Kind::timedOut);
}

TEST(HttpClient, AStopRequestEndsTheTransfer) {
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) { return std::optional<std::string>(); });
    std::stop_source stop;
    // Waits until the server has seen the request, so the stop hits a transfer under way and not
    // one that has yet to begin. Declared after the server and the stop source, the thread is
    // joined before either is destroyed.
    std::jthread stopper([&] {
        while (server.requests().empty()) std::this_thread::yield();
        stop.request_stop();
    });
    auto request = loopbackRequest(server.url("/stall"));
    // Long enough that the stop, not the timeout, ends the transfer.
    request.timeout = 60s;
    EXPECT_THROW(static_cast<void>(httpGet(request, stop.get_token())), zentavo::CancellationError);
}

TEST(HttpClient, ReachesTheNetworkOnlyOverHttps) {
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request& request) -> std::optional<std::string> {
        if (request.target == "/hop") {
            // The target is on this same server and would answer 200, so a client that followed
            // the redirect would show up as a success and as a second recorded request.
            return LoopbackHttpServer::response(302, "text/plain", "", true, "Location: /final\r\n");
        }
        return LoopbackHttpServer::response(200, "application/json", "{}");
    });
    auto httpsOnly = loopbackRequest(server.url("/final"));
    httpsOnly.schemePolicy = HttpSchemePolicy::httpsOnly;
    EXPECT_EQ(failureKind(httpsOnly), NetError::Kind::unsupportedAddress);
    // All of these are refused even under the looser loopback policy: plain http to a remote host,
    // other schemes even with a loopback host or a local path, text that is no URL, and https
    // without a host.
    for (const char* url : {"http://example.com/m.json", "ftp://127.0.0.1/m.json", "file:///etc/passwd", "not a url",
                            "https:///no-host"}) {
        EXPECT_EQ(failureKind(loopbackRequest(url)), NetError::Kind::unsupportedAddress) << url;
    }
    // A redirect may not lead to plain http, not even on the loopback interface.
    EXPECT_EQ(failureKind(loopbackRequest(server.url("/hop"))), NetError::Kind::unsupportedAddress);
    // Only /hop arrived. The httpsOnly request was refused before it reached the server, and
    // /final was never asked for.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpClient, AClosedPortFailsToConnect) {
    std::string url;
    {
        // The server is destroyed at the end of this scope, which leaves a URL whose port nobody
        // listens on.
        LoopbackHttpServer server([](const LoopbackHttpServer::Request&) { return std::optional<std::string>(); });
        url = server.url("/m");
    }
    EXPECT_EQ(failureKind(loopbackRequest(url)), NetError::Kind::connectionFailed);
}

// The kinds callers act on differently: a closed connection may pass, an answer that is not HTTP
// will come again.
TEST(HttpClient, AnswersWithoutHttpAreToldApart) {
    // An optional holding an empty string is an answer of zero bytes, unlike the empty optional
    // that stalls the client in the timeout test.
    LoopbackHttpServer empty([](const LoopbackHttpServer::Request&) { return std::optional<std::string>(std::string()); });
    EXPECT_EQ(failureKind(loopbackRequest(empty.url("/m"))), NetError::Kind::emptyResponse);
    LoopbackHttpServer garbage([](const LoopbackHttpServer::Request&) {
        // The blank line makes this look like a complete head, but it does not start with an HTTP
        // status line.
        return std::optional<std::string>("SSH-2.0-not-http\r\n\r\nhello");
    });
    EXPECT_EQ(failureKind(loopbackRequest(garbage.url("/m"))), NetError::Kind::noResponse);
}

TEST(HttpClient, SendsAnyMethodWithItsBodyAndCanKeepTheStartOfALargeAnswer) {
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) -> std::optional<std::string> {
        return LoopbackHttpServer::response(302, "text/plain", std::string(5'000, 'z'), true, "Location: /elsewhere\r\nX-Id: 7\r\n");
    });
    HttpRequest request;
    request.url = server.url("/upload");
    request.method = "POST";
    request.headerFields = {{"Content-Type", "application/json"}, {"Authorization", "Bearer k"}};
    request.body = {'{', '}'};
    request.maximumBytes = 100;
    // With truncate the 5'000-byte answer yields its first 100 bytes instead of failing with
    // responseTooLarge.
    request.oversizedBody = HttpOversizedBody::truncate;
    request.idleTimeout = 5s;
    request.schemePolicy = HttpSchemePolicy::httpsOrLoopbackHttp;
    // With no redirects allowed the 302 itself is the result, not an error, and its Location is
    // not followed.
    request.maximumRedirects = 0;
    const HttpResponse response = httpSend(request);
    EXPECT_EQ(response.statusCode, 302);
    EXPECT_EQ(response.body, std::vector<std::uint8_t>(100, 'z'));
    // Sent as X-Id and looked up as x-id: the case of a header name must not matter.
    EXPECT_EQ(response.header("x-id"), "7");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].head.starts_with("POST /upload HTTP/1.1\r\n"));
    EXPECT_NE(requests[0].head.find("\r\nAuthorization: Bearer k\r\n"), std::string::npos);
    // An Expect header would ask the server for a go-ahead before the body is sent.
    EXPECT_EQ(requests[0].head.find("Expect:"), std::string::npos);
    EXPECT_EQ(requests[0].body, "{}");
}
