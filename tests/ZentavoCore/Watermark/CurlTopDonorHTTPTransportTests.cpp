/*
 * Runs the curl transport against a local HTTP server and checks what comes back, then checks the
 * configuration that the application builds from its bundle. In the transport tests, download
 * drives one request to its end on a loop of its own and stores either the response or the
 * exception. errorOf then turns a stored exception back into a typed error, so a test can compare
 * its kind. The server's list of requests shows what really went over the wire. The configuration
 * test needs no server, but it depends on files and an environment variable being in place before
 * the configuration is built.
 */
#include "ZentavoCore/Watermark/CurlTopDonorHTTPTransport.h"
#include "ZentavoCore/Watermark/TopDonorManifestValidator.h"
#include "ZentavoCore/Watermark/TopDonorWatermarkError.h"

#include "Support/LoopbackHttpServer.h"

#include "Foundation/Concurrency/DrivenLoop.h"
#include "Foundation/Files/AtomicFile.h"
#include "Platform/Net/NetError.h"
#include "Platform/System/BundleInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace curl_top_donor_http_transport_tests {

using namespace zentavo;
using namespace zentavo::core;
using zentavo::testing::LoopbackHttpServer;

namespace {

// The outcome of one download: the response, or the error it failed with.
struct Outcome {
    // After a finished download exactly one of the two fields is set, because an exception from
    // get skips the assignment.
    std::optional<TopDonorHTTPResponse> response;
    std::exception_ptr error;
};

// The coroutine refers to the locals of this function. That works because runToCompletion returns
// after the coroutine has ended, so nothing outlives the call.
Outcome download(TopDonorHTTPTransport& transport, const std::string& url, std::size_t limit) {
    DrivenLoop loop;
    Outcome outcome;
    auto work = [&]() -> asio::awaitable<void> {
        try {
            outcome.response = co_await transport.get(url, limit, 4);
        } catch (...) {
            // The exception is kept with its dynamic type, so a test can tell a service error from
            // a network error.
            outcome.error = std::current_exception();
        }
    };
    loop.runToCompletion(work());
    return outcome;
}

// Returns a copy of the stored error as E. An error of another type is not caught here and leaves
// the function, and a download without an error ends in the runtime_error, so both fail the
// calling test.
template <class E>
E errorOf(const Outcome& outcome) {
    try {
        if (outcome.error) std::rethrow_exception(outcome.error);
    } catch (const E& error) {
        return error;
    }
    throw std::runtime_error("another outcome");
}

}  // namespace

TEST(CurlTopDonorHTTPTransport, DownloadsWithTheAcceptFieldAndReportsOversizeAsTheServiceError) {
    LoopbackHttpServer server([](const LoopbackHttpServer::Request& request) -> std::optional<std::string> {
        if (request.target == "/big") return LoopbackHttpServer::response(200, "image/png", std::string(2000, 'x'), false);
        return LoopbackHttpServer::response(404, "application/json; charset=utf-8", "{}");
    });
    // The policy must allow plain HTTP on loopback, as the local server has no TLS. The default
    // policy refuses the same address, as the next test shows.
    CurlTopDonorHTTPTransport transport(platform::HttpSchemePolicy::httpsOrLoopbackHttp);

    const Outcome missing = download(transport, server.url("/manifest.json"), 65'536);
    ASSERT_TRUE(missing.response);
    // A 404 counts as a response and not as an error. The content type arrives without its
    // parameter: "application/json; charset=utf-8" becomes "application/json".
    EXPECT_EQ(*missing.response, (TopDonorHTTPResponse{{'{', '}'}, 404, "application/json"}));
    // The leading line break ties the match to the start of a header line.
    EXPECT_NE(server.requests().at(0).head.find("\r\nAccept: application/json,image/png"), std::string::npos);

    // The body has 2000 bytes and the limit is 1000. The caller must see the service's own error
    // type here, not a NetError.
    const Outcome big = download(transport, server.url("/big"), 1000);
    EXPECT_EQ(errorOf<TopDonorWatermarkError>(big).kind(), TopDonorWatermarkError::Kind::responseTooLarge);
}

TEST(CurlTopDonorHTTPTransport, TheApplicationsTransportRefusesPlainHttp) {
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) -> std::optional<std::string> {
        return LoopbackHttpServer::response(200, "application/json", "{}");
    });
    CurlTopDonorHTTPTransport transport;
    const Outcome refused = download(transport, server.url("/manifest.json"), 65'536);
    EXPECT_EQ(errorOf<platform::NetError>(refused).kind(), platform::NetError::Kind::unsupportedAddress);
    // An empty list proves that the address was refused before a request was sent.
    EXPECT_TRUE(server.requests().empty());
}

TEST(TopDonorWatermarkConfiguration, ProductionReadsTheKeyFromTheBundleAndCachesInTheDataFolder) {
    // The process id keeps test processes that run at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("zentavo-watermark-bundle-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    writeFileAtomically(folder / "Info.json", std::string_view(R"({"ZentavoTopDonorPublicKey": "MFkwEw=="})"));
    writeFileAtomically(folder / "NumberKey.json", std::string_view(R"({"ZentavoTopDonorPublicKey": 7})"));

    // XDG_DATA_HOME has to be set before this call, since the cache directory expected below lies
    // under it.
    const auto configured = TopDonorWatermarkConfiguration::production(platform::BundleInfo::load(folder / "Info.json"));
    EXPECT_EQ(configured.manifestURL, "https://zentavo.app/api/top-donor/manifest.json");
    EXPECT_EQ(configured.publicKeySPKIDERBase64, "MFkwEw==");
    EXPECT_EQ(configured.cacheDirectory, folder / "data" / "Zentavo" / "TopDonor");
    EXPECT_EQ(configured.requestTimeout, 4);
    EXPECT_TRUE(TopDonorManifestValidator::isPinnedManifestURL(configured.manifestURL));

    // A key of the wrong JSON type is treated as absent and does not make loading fail.
    EXPECT_EQ(TopDonorWatermarkConfiguration::production(platform::BundleInfo::load(folder / "NumberKey.json"))
                  .publicKeySPKIDERBase64,
              std::nullopt);
    ::unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(folder);
}

}  // namespace curl_top_donor_http_transport_tests
