/*
 * Tests the HTTP layer under the meeting AI client in two parts. The transport tests send real
 * requests to a loopback server whose handler supplies the raw answer, then check what went over
 * the wire and which error or response came back. The translator and retry tests need no network:
 * they build responses from header fields alone and check the resulting failure code, retry
 * advice, message and diagnostic code. The transport returns every HTTP status as a plain
 * response, and turning a status into a failure is left to the translator.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ZentavoMeetingOpenAI/CurlOpenAIMeetingHTTPTransport.h"
#include "ZentavoMeetingOpenAI/HTTPFailureTranslator.h"
#include "Support/LoopbackHttpServer.h"

using namespace zentavo;
using namespace zentavo::meeting;
using namespace zentavo::meeting::openai;
using zentavo::testing::LoopbackHttpServer;

namespace {

// The loopback server speaks plain http, which the transport refuses by default, so the flag is
// needed here. The byte count is the most that is kept of a response body.
CurlOpenAIMeetingHTTPTransport loopbackTransport(std::size_t maximumBytes = 10'000'001) {
    return CurlOpenAIMeetingHTTPTransport({.allowLoopbackHttp = true, .maximumResponseBytes = maximumBytes});
}

OpenAIHTTPRequest post(const std::string& url, std::string body) {
    OpenAIHTTPRequest request;
    request.url = url;
    request.method = "POST";
    request.body.assign(body.begin(), body.end());
    request.timeoutSeconds = 5;
    request.setHeader("Content-Type", "application/json");
    // Set by hand from the byte count, so the transport must not add a second length field of its
    // own.
    request.setHeader("Content-Length", std::to_string(body.size()));
    request.setHeader("Authorization", "Bearer k");
    return request;
}

// The status stays 0 because the code under test takes it as a separate argument or reads only the
// fields.
OpenAIHTTPResponse withFields(std::vector<OpenAIHTTPHeaderField> fields) { return OpenAIHTTPResponse{0, std::move(fields), {}}; }

}  // namespace

TEST(CurlTransport, PostsBodyAndHeadersUnchangedAndReturnsEveryStatus) {
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
        return LoopbackHttpServer::jsonResponse(500, R"({"error":1})", "X-Request-ID: abc\r\n");
    });
    auto transport = loopbackTransport();
    // The accented letter takes two bytes in UTF-8, so the body is 10 + 200,000 = 200,010 bytes. A
    // length counted in characters would be one short.
    const std::string body = std::string("{\"a\":\"\xC3\xA9\"}") + std::string(200'000, 'x');
    const OpenAIHTTPResponse response = transport.data(post(server.origin() + "/v1/responses", body), {});

    EXPECT_EQ(response.statusCode, 500);
    EXPECT_EQ(std::string(response.body.begin(), response.body.end()), R"({"error":1})");
    // The server sent the name in mixed case, so this also shows that header lookup ignores case.
    EXPECT_EQ(response.header("x-request-id"), "abc");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, body);
    EXPECT_TRUE(requests[0].head.starts_with("POST /v1/responses HTTP/1.1\r\n"));
    // The leading line break ties the match to the start of a header line, so the text cannot
    // match inside another field.
    EXPECT_NE(requests[0].head.find("\r\nAuthorization: Bearer k"), std::string::npos);
    EXPECT_NE(requests[0].head.find("\r\nContent-Length: " + std::to_string(body.size())), std::string::npos);
    // One length field only, no cookie and no waiting for an interim answer.
    EXPECT_EQ(requests[0].head.find("Content-Length"), requests[0].head.rfind("Content-Length"));
    // libcurl can add this field by itself for larger uploads and then wait for a 100 answer
    // before it sends the body.
    EXPECT_EQ(requests[0].head.find("Expect:"), std::string::npos);
    EXPECT_EQ(requests[0].head.find("Cookie"), std::string::npos);
}

TEST(CurlTransport, RedirectIsAnsweredNotFollowed) {
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
        // Following this would mean a connection to port 1 instead of the 302 the test expects
        // back.
        return LoopbackHttpServer::jsonResponse(302, "", "Location: http://127.0.0.1:1/elsewhere\r\nSet-Cookie: a=b\r\n");
    });
    auto transport = loopbackTransport();
    EXPECT_EQ(transport.data(post(server.origin() + "/", "{}"), {}).statusCode, 302);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(CurlTransport, FailuresBecomeTransportConditions) {
    using C = OpenAIHTTPTransportError::Code;
    // Each case gets its own transport, so no connection carries over from one to the next. A call
    // that throws no transport error gives unknown, which none of the cases expects.
    const auto codeOf = [](CurlOpenAIMeetingHTTPTransport transport, const OpenAIHTTPRequest& request) {
        try {
            static_cast<void>(transport.data(request, {}));
        } catch (const OpenAIHTTPTransportError& error) {
            return error.code();
        }
        return C::unknown;
    };
    // The answer has no HTTP status line, so it cannot be read as a response.
    LoopbackHttpServer garbage([](const LoopbackHttpServer::Request&) { return std::string("SSH-2.0-not-http\r\n\r\nhello"); });
    EXPECT_EQ(codeOf(loopbackTransport(), post(garbage.origin() + "/", "{}")), C::badServerResponse);

    // Plain http is for loopback peers only, and only when asked for.
    EXPECT_EQ(codeOf(CurlOpenAIMeetingHTTPTransport(), post(garbage.origin() + "/", "{}")), C::unsupportedURL);
    // The loopback flag does not open plain http to other hosts.
    EXPECT_EQ(codeOf(loopbackTransport(), post("http://example.com/", "{}")), C::unsupportedURL);

    int closedPort = 0;
    {
        // The inner scope ends this server before the request is made, which leaves a port number
        // that was valid a moment ago and now has no listener. The port follows the last colon,
        // since the scheme contains one as well.
        LoopbackHttpServer gone([](const LoopbackHttpServer::Request&) { return std::string(); });
        closedPort = std::stoi(gone.origin().substr(gone.origin().rfind(':') + 1));
    }
    EXPECT_EQ(codeOf(loopbackTransport(), post("http://127.0.0.1:" + std::to_string(closedPort) + "/", "{}")), C::cannotConnectToHost);

    LoopbackHttpServer silent([](const LoopbackHttpServer::Request&) { return std::nullopt; });
    auto request = post(silent.origin() + "/", "{}");
    // Shortens the 5 seconds set by the helper. The server accepts the request but never answers,
    // so only the timeout can end the call.
    request.timeoutSeconds = 1;
    EXPECT_EQ(codeOf(loopbackTransport(), request), C::timedOut);
}

TEST(CurlTransport, StopEndsAWaitingExchange) {
    LoopbackHttpServer silent([](const LoopbackHttpServer::Request&) { return std::nullopt; });
    auto transport = loopbackTransport();
    std::stop_source stop;
    // Waits until the server has recorded the request, so the stop arrives while the transport is
    // waiting for an answer and not before it has sent anything.
    std::thread stopper([&] {
        while (silent.requests().empty()) std::this_thread::yield();
        stop.request_stop();
    });
    auto request = post(silent.origin() + "/", "{}");
    // Long enough that the stop ends the call well before the timeout, which would raise a
    // different error.
    request.timeoutSeconds = 60;
    EXPECT_THROW(static_cast<void>(transport.data(request, stop.get_token())), CancellationError);
    // The check above does not leave the test when it fails, so this join is still reached.
    // Destroying a thread that was not joined would end the whole process.
    stopper.join();
}

TEST(CurlTransport, OversizedAnswerIsCutOneByteAboveTheLimit) {
    const std::string big(50'000, 'z');
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::jsonResponse(200, big); });
    auto transport = loopbackTransport(1001);
    // An oversized body is cut, not turned into an error, and the status survives. For a limit of
    // 1000 the transport keeps 1001 bytes, so a caller can tell a body that is too large from one
    // of exactly 1000.
    const auto response = transport.data(post(server.origin() + "/", "{}"), {});
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.body.size(), 1001u);
}

TEST(HTTPFailureTranslator, StatusTable) {
    using C = MeetingProcessingFailureCode;
    const ProviderDescriptor descriptor{"openai-responses", "m", std::nullopt};
    struct Case {
        int status;
        std::vector<OpenAIHTTPHeaderField> fields;
        C code;
        RetryDisposition retry;
        std::string message;
    };
    const std::vector<OpenAIHTTPHeaderField> hint2{{"Retry-After", "2"}};
    const std::vector<OpenAIHTTPHeaderField> hint120{{"retry-after", "120"}};
    const std::vector<OpenAIHTTPHeaderField> date{{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}};
    const std::string rejected = "The meeting AI provider rejected the request.";
    const std::string unavailable = "The meeting AI provider is temporarily unavailable.";
    // Retry-After counts only for 429 and 503: "2" becomes 2000 ms and "120" becomes 120000 ms,
    // while 500 and 502 ignore it and 401 and 403 are never retried. A date gives no delay, so
    // that 429 may retry at once. The pair 599 and 600 marks the upper edge of the server error
    // range. Statuses with no rule of their own, even 200, count as a rejected request.
    const std::vector<Case> cases = {
        {401, hint2, C::authentication, RetryDisposition::never(), "Meeting AI authentication was rejected."},
        {403, hint2, C::authorization, RetryDisposition::never(), "Meeting AI access is not authorized."},
        {408, {}, C::network, RetryDisposition::immediate(), "The meeting AI request timed out."},
        {409, {}, C::providerUnavailable, RetryDisposition::immediate(), "The meeting AI provider reported a temporary conflict."},
        {429, hint2, C::rateLimited, RetryDisposition::after(2000), "The meeting AI provider is rate limited."},
        {429, date, C::rateLimited, RetryDisposition::immediate(), "The meeting AI provider is rate limited."},
        {503, hint120, C::providerUnavailable, RetryDisposition::after(120000), unavailable},
        {502, hint120, C::providerUnavailable, RetryDisposition::immediate(), unavailable},
        {500, hint2, C::providerUnavailable, RetryDisposition::immediate(), unavailable},
        {599, {}, C::providerUnavailable, RetryDisposition::immediate(), unavailable},
        {600, {}, C::invalidInput, RetryDisposition::never(), rejected},
        {404, {}, C::invalidInput, RetryDisposition::never(), rejected},
        {400, {}, C::invalidInput, RetryDisposition::never(), rejected},
        {302, {}, C::invalidInput, RetryDisposition::never(), rejected},
        {200, {}, C::invalidInput, RetryDisposition::never(), rejected},
    };
    for (const Case& c : cases) {
        const auto failure = HTTPFailureTranslator::failure(c.status, withFields(c.fields), descriptor);
        EXPECT_EQ(failure.code(), c.code) << c.status;
        EXPECT_EQ(failure.retryDisposition(), c.retry) << c.status;
        EXPECT_EQ(failure.message(), c.message) << c.status;
        EXPECT_EQ(failure.provider(), descriptor);
        // With no request identifier among the fields, the code ends at the status.
        EXPECT_EQ(failure.diagnosticCode(), "openai.http." + std::to_string(c.status));
    }
}

// The identifier is filtered before it joins the code: letters, digits, underscore, dot and hyphen
// stay, while slashes, spaces and non-ASCII bytes are dropped.
TEST(HTTPFailureTranslator, RequestIdentifierInDiagnosticCode) {
    const ProviderDescriptor descriptor{"p", "m", std::nullopt};
    const auto codeFor = [&](std::vector<OpenAIHTTPHeaderField> fields) {
        return HTTPFailureTranslator::failure(429, withFields(std::move(fields)), descriptor).diagnosticCode().value();
    };
    EXPECT_EQ(codeFor({{"x-request-id", "abc/123"}}), "openai.http.429.abc123");
    EXPECT_EQ(codeFor({{"X-REQUEST-ID", "abc/def ghi"}}), "openai.http.429.abcdefghi");
    // Nothing is left after filtering, so the separating dot is left out too.
    EXPECT_EQ(codeFor({{"x-request-id", " / /"}}), "openai.http.429");
    EXPECT_EQ(codeFor({{"x-request-id", "req_\xC3\xA9.1-2"}}), "openai.http.429.req_.1-2");
    // The identifier is capped at 128 characters, which bounds the length of the code.
    EXPECT_EQ(codeFor({{"x-request-id", std::string(300, 'a')}}), "openai.http.429." + std::string(128, 'a'));
}

TEST(OpenAIHTTPRetryAfter, ReadsSecondsOnly) {
    // Values are seconds, turned into whole milliseconds by cutting the fraction: "0.0009" is 0.9
    // ms and gives 0. Negative, non-finite or padded text gives no value. "1e400" is too large for
    // a double and is refused, whereas "1e300" is finite but exceeds the 64-bit range once
    // converted, so it is held at the maximum.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"5", 5000},   {"1.5", 1500},        {"0", 0},           {"-0", 0},           {"0.0009", 0},
        {"-1", {}},    {"soon", {}},         {" 5", {}},         {"5 ", {}},          {"", {}},
        {"inf", {}},   {"nan", {}},          {"1e400", {}},      {"1e300", INT64_MAX}, {"Wed, 21 Oct 2015 07:28:00 GMT", {}},
    };
    for (const auto& [field, expected] : cases) {
        EXPECT_EQ(OpenAIHTTPRetryAfter::milliseconds(withFields({{"Retry-After", field}})), expected) << field;
    }
    // A missing header gives the same empty result as an unreadable one, so callers handle a
    // single case.
    EXPECT_EQ(OpenAIHTTPRetryAfter::milliseconds(withFields({})), std::nullopt);
}
