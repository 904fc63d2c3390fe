/*
 * Checks how meeting credentials are trimmed, redacted, stored and fetched, without a keyring or a
 * network. An in-memory store stands in for the keyring and a callback stands in for the token
 * broker, and both count their calls so that a test can prove a provider did not reach them. The
 * keyring tests share one store between the test and its providers, which lets them plant items
 * and set failures behind the provider's back. The broker tests cover the second credential
 * source, where nothing is stored.
 */
#include <gtest/gtest.h>

#include <map>

#include "Foundation/Concurrency/Cancellation.h"
#include "ZentavoMeetingOpenAI/SecretServiceOpenAIMeetingCredentialProvider.h"

using namespace zentavo;
using namespace zentavo::meeting::openai;
namespace Status = platform::SecretStatus;

namespace {

// Keeps items in memory and can be told to fail a given operation.
class MemorySecretStore final : public platform::SecretStore {
public:
    struct Item {
        std::vector<std::uint8_t> data;
        platform::SecretAccessibility accessibility;
    };
    // Keyed by service and account together, so the same account under two services gives two
    // items.
    std::map<std::pair<std::string, std::string>, Item> items;
    // An operation with no entry here behaves normally. Assigning a new map replaces the earlier
    // failures, so tests can switch from one failing operation to another.
    std::map<std::string, std::int32_t> failing;  // operation name to status
    // Counts attempts, including those that are told to fail.
    int calls = 0;

    // Never creates an item, and leaves the accessibility of an existing one as it was.
    std::int32_t update(const platform::SecretItemQuery& q, const std::vector<std::uint8_t>& data) override {
        if (auto status = failure("update")) return *status;
        auto found = items.find(key(q));
        if (found == items.end()) return Status::itemNotFound;
        found->second.data = data;
        return Status::success;
    }
    // Overwrites an item that already exists instead of reporting a duplicate, so the fake alone
    // does not reveal an add made where an update was due.
    std::int32_t add(const platform::SecretItemQuery& q, const std::vector<std::uint8_t>& data,
                     platform::SecretAccessibility accessibility) override {
        if (auto status = failure("add")) return *status;
        items[key(q)] = {data, accessibility};
        return Status::success;
    }
    std::int32_t remove(const platform::SecretItemQuery& q) override {
        if (auto status = failure("remove")) return *status;
        // Erasing by key returns the number removed, 0 or 1, which selects the status.
        return items.erase(key(q)) ? Status::success : Status::itemNotFound;
    }
    std::int32_t lookup(const platform::SecretItemQuery& q) override {
        if (auto status = failure("lookup")) return *status;
        return items.contains(key(q)) ? Status::success : Status::itemNotFound;
    }
    platform::SecretReadResult read(const platform::SecretItemQuery& q) override {
        if (auto status = failure("read")) return {*status, std::nullopt};
        auto found = items.find(key(q));
        if (found == items.end()) return {Status::itemNotFound, std::nullopt};
        return {Status::success, found->second.data};
    }

private:
    static std::pair<std::string, std::string> key(const platform::SecretItemQuery& q) { return {q.service, q.account}; }
    // Runs first in each operation, so the call is counted and a planned failure returns before
    // the items are read or changed. An empty result means carry on.
    std::optional<std::int32_t> failure(const std::string& operation) {
        ++calls;
        auto found = failing.find(operation);
        return found == failing.end() ? std::nullopt : std::optional(found->second);
    }
};

// Ignores the stop token, so a cancellation seen through this broker must come from the provider.
// The count goes up before the answer runs, so an answer that throws is counted too.
class FixedBroker final : public OpenAIMeetingServerTokenBroker {
public:
    explicit FixedBroker(std::function<std::string()> answer) : answer_(std::move(answer)) {}
    std::string accessToken(std::stop_token) override {
        ++calls;
        return answer_();
    }
    int calls = 0;

private:
    std::function<std::string()> answer_;
};

using CredError = OpenAIMeetingCredentialError;

}  // namespace

TEST(BearerCredential, TrimsAndRedacts) {
    const OpenAIMeetingBearerCredential credential("  sk-abc \n", OpenAIMeetingCredentialSource::serverIssuedAccessToken);
    EXPECT_EQ(credential.bearerToken(), "sk-abc");
    EXPECT_EQ(credential.description(), "<redacted serverIssuedAccessToken credential>");
    EXPECT_EQ(credential.debugDescription(), credential.description());
    // Text that trims to nothing is refused at construction, so no credential object can hold a
    // blank token.
    EXPECT_THROW(OpenAIMeetingBearerCredential(" \n\t ", OpenAIMeetingCredentialSource::directKeyringTester), CredError);
    EXPECT_EQ(CredError::keyringFailure("update", -1).message(), "The keyring update failed (status -1).");
    EXPECT_EQ(CredError::emptyCredential().message(), "The meeting AI credential is empty.");
    EXPECT_EQ(CredError::credentialUnavailable().message(), "No meeting AI credential is configured.");
    EXPECT_EQ(fromStoredValue<OpenAIMeetingCredentialSource>(std::string_view("directKeyringTester")),
              OpenAIMeetingCredentialSource::directKeyringTester);
    // An unknown stored name gives an empty result, not an error or a default source.
    EXPECT_EQ(fromStoredValue<OpenAIMeetingCredentialSource>(std::string_view("other")), std::nullopt);
}

TEST(SecretServiceCredentialProvider, StoresReadsReplacesAndRemoves) {
    auto store = std::make_shared<MemorySecretStore>();
    SecretServiceOpenAIMeetingCredentialProvider provider("svc", "acct", store);
    EXPECT_FALSE(provider.hasTestingAPIKey());
    EXPECT_THROW(static_cast<void>(provider.credential({})), CredError);

    provider.storeTestingAPIKey("  abc  ");
    // This reference points into the map and dies when the item is erased, so it must not be used
    // after the removal below.
    const auto& item = store->items.at({"svc", "acct"});
    // The key is trimmed before it is stored, not merely when it is read back.
    EXPECT_EQ(item.data, (std::vector<std::uint8_t>{'a', 'b', 'c'}));
    EXPECT_EQ(item.accessibility, platform::SecretAccessibility::whenUnlockedThisDeviceOnly);
    EXPECT_TRUE(provider.hasTestingAPIKey());
    EXPECT_EQ(provider.credential({}).bearerToken(), "abc");
    EXPECT_EQ(provider.credential({}).source(), OpenAIMeetingCredentialSource::directKeyringTester);

    provider.storeTestingAPIKey("xyz");
    // A second provider on the same store sees the new key, so the value lives in the store and
    // not in the provider that wrote it.
    EXPECT_EQ(SecretServiceOpenAIMeetingCredentialProvider("svc", "acct", store).credential({}).bearerToken(), "xyz");

    provider.removeTestingAPIKey();
    provider.removeTestingAPIKey();
    EXPECT_FALSE(provider.hasTestingAPIKey());
    try {
        static_cast<void>(provider.credential({}));
        FAIL();
    } catch (const CredError& error) {
        EXPECT_EQ(error, CredError::credentialUnavailable());
    }
}

TEST(SecretServiceCredentialProvider, Failures) {
    // Turns a thrown credential error into a value that can be compared. A call that throws
    // nothing gives nullopt, which matches no expected error, and other exception types escape and
    // fail the test.
    const auto errorOf = [](const std::function<void()>& call) -> std::optional<CredError> {
        try {
            call();
        } catch (const CredError& error) {
            return error;
        }
        return std::nullopt;
    };
    auto store = std::make_shared<MemorySecretStore>();
    SecretServiceOpenAIMeetingCredentialProvider provider("svc", "acct", store);

    EXPECT_EQ(errorOf([&] { provider.storeTestingAPIKey(" \n"); }), CredError::emptyCredential());
    // A blank key is rejected before the store is touched, so it cannot replace a good one.
    EXPECT_EQ(store->calls, 0);

    // The store is empty, so the save has to reach add. Its failure is reported under the name
    // "save", just as a failing remove is reported as "delete" further down.
    store->failing = {{"add", -61}};
    EXPECT_EQ(errorOf([&] { provider.storeTestingAPIKey("k"); }), CredError::keyringFailure("save", -61));
    // The failed add left the store empty, yet the update status is what comes back. This pins the
    // order: update is tried first and add follows only when the item is missing. With add first,
    // this call would succeed.
    store->failing = {{"update", -1}};
    EXPECT_EQ(errorOf([&] { provider.storeTestingAPIKey("k"); }), CredError::keyringFailure("update", -1));
    store->failing = {{"remove", -5}};
    EXPECT_EQ(errorOf([&] { provider.removeTestingAPIKey(); }), CredError::keyringFailure("delete", -5));
    store->failing = {{"lookup", -7}};
    EXPECT_EQ(errorOf([&] { static_cast<void>(provider.hasTestingAPIKey()); }), CredError::keyringFailure("lookup", -7));
    store->failing = {{"read", -9}};
    EXPECT_EQ(errorOf([&] { static_cast<void>(provider.credential({})); }), CredError::keyringFailure("read", -9));
    store->failing.clear();

    // Planted directly, because storing through the provider takes text. These two bytes are not
    // valid UTF-8.
    store->items[{"svc", "acct"}] = {{0xff, 0xfe}, platform::SecretAccessibility::whenUnlockedThisDeviceOnly};
    EXPECT_EQ(errorOf([&] { static_cast<void>(provider.credential({})); }), CredError::credentialUnavailable());
    // A lone space is valid text but trims to nothing, so a stored blank is reported as empty and
    // not as unavailable.
    store->items[{"svc", "acct"}].data = {' '};
    EXPECT_EQ(errorOf([&] { static_cast<void>(provider.credential({})); }), CredError::emptyCredential());

    std::stop_source stop;
    stop.request_stop();
    // The token is already stopped, and the unchanged count proves that the provider checks it
    // before reading the store.
    const int before = store->calls;
    EXPECT_THROW(static_cast<void>(provider.credential(stop.get_token())), CancellationError);
    EXPECT_EQ(store->calls, before);
}

TEST(ServerIssuedCredentialProvider, AsksTheBrokerEveryTime) {
    auto broker = std::make_shared<FixedBroker>([] { return std::string(" tok "); });
    ServerIssuedOpenAIMeetingCredentialProvider provider(broker);
    EXPECT_EQ(provider.credential({}).bearerToken(), "tok");
    EXPECT_EQ(provider.credential({}).description(), "<redacted serverIssuedAccessToken credential>");
    // Two credentials cost two broker calls, so tokens are not cached between requests.
    EXPECT_EQ(broker->calls, 2);

    ServerIssuedOpenAIMeetingCredentialProvider blank(std::make_shared<FixedBroker>([] { return std::string("\n"); }));
    EXPECT_THROW(static_cast<void>(blank.credential({})), CredError);
    // The broker's own exception reaches the caller unchanged and is not wrapped in a credential
    // error.
    ServerIssuedOpenAIMeetingCredentialProvider failing(
        std::make_shared<FixedBroker>([]() -> std::string { throw std::runtime_error("broker down"); }));
    EXPECT_THROW(static_cast<void>(failing.credential({})), std::runtime_error);

    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(static_cast<void>(provider.credential(stop.get_token())), CancellationError);
    // Still 2, because a stopped token ends the call before the broker is asked.
    EXPECT_EQ(broker->calls, 2);
}
