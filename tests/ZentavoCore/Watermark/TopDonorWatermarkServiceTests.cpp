/*
 * Runs the watermark service through download, verification, caching and relaunch without a real
 * network. A test puts signed manifests and logos into a table transport, drives the service's
 * coroutines to their end on a local loop, then checks the returned variant and the files in the
 * cache folder. Services built by the fixture share its transport, folder and settable clock but
 * not their memory, so building a second one acts as a relaunch that has only the cached files to
 * go on. Answers have to be in the table before refresh runs.
 */
#include "ZentavoCore/Watermark/TopDonorWatermarkService.h"
#include "ZentavoCore/Watermark/TopDonorWatermarkError.h"

#include "ZentavoCore/Watermark/WatermarkTestSupport.h"

#include "Foundation/Concurrency/DrivenLoop.h"
#include "Foundation/Files/AtomicFile.h"
#include "Foundation/Files/RegularFile.h"
#include "Platform/Net/NetError.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>

namespace top_donor_watermark_service_tests {

using namespace zentavo;
using namespace zentavo::core;
using namespace zentavo::testing;
namespace fs = std::filesystem;

namespace {

const std::string manifestURL = "https://zentavo.app/api/top-donor/manifest.json";
const std::string logoURL = "https://zentavo.app/api/top-donor/assets/donor-42.png";

// Answers from a table by address; an address without an answer fails like a dead network.
class TableTransport final : public TopDonorHTTPTransport {
public:
    void answer(const std::string& url, TopDonorHTTPResponse response) {
        const std::lock_guard lock(mutex_);
        // A later answer for the same address replaces the earlier one, which lets a test publish
        // a new manifest between two refreshes.
        answers_[url] = std::move(response);
    }
    [[nodiscard]] int requestCount() const { return requests_.load(); }

    asio::awaitable<TopDonorHTTPResponse> get(std::string url, std::size_t maximumBytes, double timeout) override {
        // Counted before the lookup, so a request that ends in an exception counts too.
        ++requests_;
        // The manifest may take up to 65,536 bytes and any other address, here the logo, up to
        // 524,288. The time-out is the 4 seconds that configuration() passes.
        EXPECT_EQ(maximumBytes, url == manifestURL ? 65'536u : 524'288u);
        EXPECT_EQ(timeout, 4.0);
        std::optional<TopDonorHTTPResponse> response;
        {
            // The answer is copied out under the lock, and the lock is released before the
            // coroutine returns or throws.
            const std::lock_guard lock(mutex_);
            if (const auto it = answers_.find(url); it != answers_.end()) response = it->second;
        }
        if (!response) throw platform::NetError(platform::NetError::Kind::connectionFailed);
        co_return *response;
    }

private:
    std::mutex mutex_;
    std::map<std::string, TopDonorHTTPResponse> answers_;
    std::atomic<int> requests_{0};
};

// Gives a test its own folder, transport, clock and loop. The folder name joins the process id and
// the test name, so test processes running at the same time do not share a cache.
class TopDonorWatermarkServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("zentavo-watermark-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier process with the same id may have left. The cache folder is
        // deliberately not created here, because several tests check that the service did not
        // create it either.
        fs::remove_all(folder_);
        cache_ = folder_ / "Zentavo" / "TopDonor";
    }
    void TearDown() override { fs::remove_all(folder_); }

    TopDonorWatermarkConfiguration configuration(std::optional<std::string> key = publicKeyBase64()) const {
        return TopDonorWatermarkConfiguration(manifestURL, std::move(key), cache_, 4);
    }

    // Builds a service with nothing in memory over the fixture's current transport and cache
    // folder. The clock lambda holds `this` and reads now_ on each call, so moving now_ affects
    // services already built, and a service must not outlive the fixture.
    std::unique_ptr<TopDonorWatermarkService> service(std::optional<std::string> key = publicKeyBase64()) {
        return std::make_unique<TopDonorWatermarkService>(configuration(std::move(key)), transport_,
                                                          [this] { return Date{now_.load()}; });
    }

    TopDonorWatermark current(TopDonorWatermarkService& s) {
        std::optional<TopDonorWatermark> result;
        // The coroutine reaches `result` and `s` through the lambda object, not through copies of
        // its own, so that object has to live until runToCompletion returns.
        auto work = [&]() -> asio::awaitable<void> { result = co_await s.currentWatermark(); };
        loop_.runToCompletion(work());
        return *result;
    }
    void refresh(TopDonorWatermarkService& s) {
        auto work = [&]() -> asio::awaitable<void> { co_await s.refresh(); };
        loop_.runToCompletion(work());
    }

    void serveManifest(const Members& payload, int status = 200) {
        transport_->answer(manifestURL, {signedManifest(payload), status, "application/json"});
    }
    void serveLogo(const Bytes& logo, int status = 200) { transport_->answer(logoURL, {logo, status, "image/png"}); }

    // The read limit is 67,108,864 bytes (1 << 26), far above the size of the files cached here.
    Bytes cached(const char* name) const { return readRegularFile(cache_ / name, 1 << 26); }

    static bool isDonor(const TopDonorWatermark& w) { return std::holds_alternative<TopDonorApprovedDonor>(w); }
    static bool isFallback(const TopDonorWatermark& w) { return std::holds_alternative<TopDonorZentavoFallback>(w); }

    DrivenLoop loop_;
    fs::path folder_;
    fs::path cache_;
    std::shared_ptr<TableTransport> transport_ = std::make_shared<TableTransport>();
    std::atomic<double> now_{referenceNow.timeIntervalSince1970};
    const Bytes logo_ = png(96, 64);
};

}  // namespace

// The table is empty, so the manifest request throws connectionFailed. The refresh has to absorb
// that and leave no cache folder behind.
TEST_F(TopDonorWatermarkServiceTest, FirstLaunchWithoutNetworkOrCacheShowsTheProductMark) {
    const auto s = service();
    refresh(*s);
    EXPECT_TRUE(isFallback(current(*s)));
    EXPECT_FALSE(fs::exists(cache_));
}

TEST_F(TopDonorWatermarkServiceTest, AnApprovedDonorIsCachedAndReadBackWithoutDownloading) {
    serveManifest(approvedPayload(digestOf(logo_)));
    serveLogo(logo_);
    const auto s = service();
    refresh(*s);
    const TopDonorWatermark donor = current(*s);
    ASSERT_TRUE(isDonor(donor));
    EXPECT_EQ(std::get<TopDonorApprovedDonor>(donor).logoData, logo_);
    EXPECT_EQ(std::get<TopDonorApprovedDonor>(donor).payload.displayName, "Ada Lovelace");
    EXPECT_EQ(cached("logo.bin"), logo_);
    const std::string manifest = textOf(cached("manifest.json"));
    // The served envelope starts with schemaVersion, so this prefix shows that the cached manifest
    // is written out anew with its own member order, not copied byte for byte.
    EXPECT_TRUE(manifest.starts_with("{\"algorithm\":\"ECDSA_P256_SHA256_P1363\",\"keyId\":")) << manifest;
    EXPECT_EQ(fs::status(cache_ / "manifest.json").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // Taken after the first service has finished. An unchanged count below proves that the
    // relaunched service got the donor from disk alone.
    const int downloads = transport_->requestCount();
    const auto relaunched = service();
    EXPECT_EQ(current(*relaunched), donor);
    EXPECT_EQ(transport_->requestCount(), downloads);
    EXPECT_EQ(videoWatermarkLogo(donor)->donorId, "donor-42");
    EXPECT_EQ(videoWatermarkLogo(TopDonorZentavoFallback{}), std::nullopt);
}

TEST_F(TopDonorWatermarkServiceTest, AFallbackManifestReplacesTheDonorAndRemovesTheLogo) {
    serveManifest(approvedPayload(digestOf(logo_)));
    serveLogo(logo_);
    const auto s = service();
    refresh(*s);
    ASSERT_TRUE(isDonor(current(*s)));

    // The donor's revision defaults to referenceNow, so this one is 60 seconds newer and passes
    // the rollback guard.
    serveManifest(fallbackPayload(referenceNow, referenceNow.addingTimeInterval(60)));
    refresh(*s);
    EXPECT_TRUE(isFallback(current(*s)));
    EXPECT_FALSE(fs::exists(cache_ / "logo.bin"));
    // The fallback manifest itself stays cached. The new service below therefore finds the
    // fallback on disk and does not bring the donor back.
    EXPECT_NE(textOf(cached("manifest.json")).find("\"schemaVersion\":1"), std::string::npos);
    EXPECT_TRUE(isFallback(current(*service())));
}

TEST_F(TopDonorWatermarkServiceTest, TheRollbackGuardKeepsTheNewestRevision) {
    // Ten minutes before the clock's time, which leaves room to go one second further back later
    // in the test.
    const Date revision = referenceNow.addingTimeInterval(-600);
    Members first = approvedPayload(digestOf(logo_), referenceNow, revision);
    serveManifest(first);
    serveLogo(logo_);
    refresh(*service());
    const Bytes firstCache = cached("manifest.json");

    // The same revision again (with other content) is accepted and saved again.
    Members same = first;
    set(same, "title", quoted("Top Donor, again"));
    serveManifest(same);
    const auto s = service();
    refresh(*s);
    EXPECT_NE(cached("manifest.json"), firstCache);
    EXPECT_EQ(std::get<TopDonorApprovedDonor>(current(*s)).payload.title, "Top Donor, again");

    // One second older is ignored, by this service and by a new one that learns the revision
    // from the cache.
    const Bytes newest = cached("manifest.json");
    // Revised 601 seconds before referenceNow against the 600 of the cached one, the smallest step
    // back that whole-second stamps can show.
    Members older = approvedPayload(digestOf(logo_), referenceNow, revision.addingTimeInterval(-1));
    set(older, "title", quoted("Rolled back"));
    serveManifest(older);
    refresh(*s);
    const auto relaunched = service();
    // Nobody has asked this service for a watermark yet, so the guard cannot rely on an earlier
    // currentWatermark() call having loaded the cache.
    refresh(*relaunched);
    EXPECT_EQ(cached("manifest.json"), newest);
    EXPECT_EQ(std::get<TopDonorApprovedDonor>(current(*s)).payload.title, "Top Donor, again");
    EXPECT_EQ(std::get<TopDonorApprovedDonor>(current(*relaunched)).payload.title, "Top Donor, again");
}

TEST_F(TopDonorWatermarkServiceTest, AnExpiredManifestGivesWayToTheProductMark) {
    serveManifest(approvedPayload(digestOf(logo_)));
    serveLogo(logo_);
    const auto s = service();
    refresh(*s);
    ASSERT_TRUE(isDonor(current(*s)));

    // Exactly seven days on, the very second of validUntil, so the end of the validity period is
    // exclusive. No refresh follows: the donor held in memory has to be checked against the clock
    // when it is asked for.
    now_ = referenceNow.addingTimeInterval(86'400 * 7).timeIntervalSince1970;  // validUntil
    EXPECT_TRUE(isFallback(current(*s)));
    // Expiry only hides the donor. Both files stay, and a new service has to refuse them by their
    // dates.
    EXPECT_TRUE(fs::exists(cache_ / "manifest.json"));
    EXPECT_TRUE(fs::exists(cache_ / "logo.bin"));
    EXPECT_TRUE(isFallback(current(*service())));
}

TEST_F(TopDonorWatermarkServiceTest, FailedDownloadsAndRefusedManifestsChangeNothing) {
    // As long as a hex SHA-256 but not the digest of logo_, so the refusal has to come from
    // comparing the two.
    Members wrongDigest = approvedPayload(std::string(64, '0'));
    struct Case {
        const char* name;
        std::function<void()> serve;
        std::optional<std::string> key;
    };
    const Case cases[] = {
        {"manifest not modified", [&] { serveManifest(approvedPayload(digestOf(logo_)), 304); }, publicKeyBase64()},
        {"manifest server error", [&] { serveManifest(approvedPayload(digestOf(logo_)), 500); }, publicKeyBase64()},
        {"logo missing", [&] { serveManifest(approvedPayload(digestOf(logo_))); serveLogo(logo_, 404); }, publicKeyBase64()},
        {"logo of another digest", [&] { serveManifest(wrongDigest); serveLogo(logo_); }, publicKeyBase64()},
        {"logo sent as JPEG",
         [&] {
             serveManifest(approvedPayload(digestOf(logo_)));
             transport_->answer(logoURL, {logo_, 200, "image/jpeg"});
         },
         publicKeyBase64()},
        {"no verification key", [&] { serveManifest(approvedPayload(digestOf(logo_))); serveLogo(logo_); }, std::nullopt},
    };
    for (const Case& c : cases) {
        // The order matters: serve() writes into whichever transport_ is current, and service()
        // hands that same one to the service. A fresh table also keeps an answer of one case from
        // reaching the next. The cache folder needs no clearing, since no case may create it.
        transport_ = std::make_shared<TableTransport>();
        c.serve();
        const auto s = service(c.key);
        refresh(*s);
        EXPECT_TRUE(isFallback(current(*s))) << c.name;
        EXPECT_FALSE(fs::exists(cache_)) << c.name;
    }
}

TEST_F(TopDonorWatermarkServiceTest, ADamagedCachedLogoCountsAsNoCache) {
    serveManifest(approvedPayload(digestOf(logo_)));
    serveLogo(logo_);
    refresh(*service());
    // Flips one bit, first in the first byte and then in the middle, leaving the length unchanged.
    // Each round starts from the intact logo_, so the damage does not add up, and a new service is
    // forced to check the file instead of its memory.
    for (const std::size_t at : {std::size_t{0}, logo_.size() / 2}) {
        Bytes damaged = logo_;
        damaged[at] ^= 0x01;  // at 0 the file also loses its PNG signature
        writeFileAtomically(cache_ / "logo.bin", std::span<const std::uint8_t>(damaged));
        EXPECT_TRUE(isFallback(current(*service()))) << at;
    }
}

// The cache folder is the user's: a link put in place of the logo is not followed (the good logo
// it points to is not taken), and a FIFO nobody writes to must not stall the service.
TEST_F(TopDonorWatermarkServiceTest, ACachedLogoThatIsALinkOrAFifoCountsAsNoCache) {
    serveManifest(approvedPayload(digestOf(logo_)));
    serveLogo(logo_);
    refresh(*service());
    const fs::path logo = cache_ / "logo.bin";
    // The bytes behind the link still match the manifest's digest, so only the link itself can be
    // the reason for refusing them.
    fs::rename(logo, folder_ / "good-logo.bin");
    fs::create_symlink(folder_ / "good-logo.bin", logo);
    EXPECT_TRUE(isFallback(current(*service())));

    // Removes the link and not its target, which frees the name for the FIFO. Opening a FIFO for
    // reading normally blocks until a writer appears, so a service that did so would hang this
    // test.
    fs::remove(logo);
    ASSERT_EQ(::mkfifo(logo.c_str(), 0600), 0);
    EXPECT_TRUE(isFallback(current(*service())));
}

TEST_F(TopDonorWatermarkServiceTest, ACacheThatCannotBeWrittenLeavesMemoryAsItWas) {
    fs::create_directories(cache_.parent_path());
    // A regular file stands where the cache folder belongs, so the folder cannot be created. The
    // download itself is good, which shows that a donor is not shown from memory when saving it
    // has failed.
    writeFileAtomically(cache_, std::string_view("not a folder"));
    serveManifest(approvedPayload(digestOf(logo_)));
    serveLogo(logo_);
    const auto s = service();
    refresh(*s);
    EXPECT_TRUE(isFallback(current(*s)));
}

TEST(TopDonorWatermarkConfiguration, ClampsTheTimeOut) {
    // Pairs of given and stored seconds. The range is 1 to 8 with both ends included: -5 becomes
    // 1, 8.5 becomes 8 and 2.5 stays. NaN compares false with everything, so it needs a rule of
    // its own and becomes 1.
    const std::pair<double, double> cases[] = {{0, 1}, {1, 1}, {-5, 1}, {std::nan(""), 1}, {2.5, 2.5}, {8, 8}, {8.5, 8}};
    for (const auto& [given, stored] : cases) {
        EXPECT_EQ(TopDonorWatermarkConfiguration("u", std::nullopt, "/c", given).requestTimeout, stored) << given;
    }
}

}  // namespace top_donor_watermark_service_tests
