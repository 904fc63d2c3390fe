/*
 * Exercises the credential provider and the raw item store beneath it against a live keyring, so
 * both tests first check an environment flag and go to the rig macro when it is not set. The first
 * test drives the provider through store, read, replace and remove. The second writes bytes
 * through the store itself, then hands that same store to a provider. Random account names keep
 * items from an earlier run from affecting the result.
 */
#include "rigs/RigRequirement.h"
#include <gtest/gtest.h>

#include <cstdlib>

#include "Foundation/Uuid/Uuid.h"
#include "ZentavoMeetingOpenAI/SecretServiceOpenAIMeetingCredentialProvider.h"

using namespace zentavo;
using namespace zentavo::meeting::openai;

namespace {

// Only the exact value "1" counts, so "true" or an empty value means no rig. The null test must
// come first, because building a string_view from a null pointer is undefined.
bool haveRig() {
    const char* flag = std::getenv("ZENTAVO_SECRET_SERVICE");
    return flag != nullptr && std::string_view(flag) == "1";
}

}  // namespace

TEST(SecretServiceStore, KeepsTheTesterKeyInTheKeyring) {
    if (!haveRig()) ZENTAVO_MISSING_RIG() << "runs under the private keyring (meeting_openai_secret_service_keyring)";
    const std::string account = "tester-" + Uuid::random().lowercaseString();
    SecretServiceOpenAIMeetingCredentialProvider provider("com.zentavo.tests", account);
    EXPECT_FALSE(provider.hasTestingAPIKey());
    EXPECT_THROW(static_cast<void>(provider.credential({})), OpenAIMeetingCredentialError);

    provider.storeTestingAPIKey("  abc  ");
    EXPECT_TRUE(provider.hasTestingAPIKey());
    EXPECT_EQ(provider.credential({}).bearerToken(), "abc");
    provider.storeTestingAPIKey("second key");
    // A new provider for the same item sees what the first stored.
    EXPECT_EQ(SecretServiceOpenAIMeetingCredentialProvider("com.zentavo.tests", account).credential({}).bearerToken(),
              "second key");
    EXPECT_FALSE(
        SecretServiceOpenAIMeetingCredentialProvider("com.zentavo.tests", account + "-other").hasTestingAPIKey());

    // The second removal finds no item and must still not throw.
    provider.removeTestingAPIKey();
    provider.removeTestingAPIKey();
    EXPECT_FALSE(provider.hasTestingAPIKey());
}

TEST(SecretServiceStore, ItemDataIsReadBackByteForByte) {
    if (!haveRig()) ZENTAVO_MISSING_RIG() << "runs under the private keyring (meeting_openai_secret_service_keyring)";
    const auto store = makeSecretServiceStore();
    const platform::SecretItemQuery query{"com.zentavo.tests", "raw-" + Uuid::random().lowercaseString()};
    // 0xff never occurs in UTF-8 and 0x00 would end a C string, so an exact round trip shows that
    // the data is not handled as text.
    const std::vector<std::uint8_t> bytes{0xff, 0x00, 0x41};
    // Updating a missing item reports it and creates nothing, so the add below starts from an
    // empty slot.
    EXPECT_EQ(store->update(query, bytes), platform::SecretStatus::itemNotFound);
    ASSERT_EQ(store->add(query, bytes, platform::SecretAccessibility::whenUnlockedThisDeviceOnly), platform::SecretStatus::success);
    const auto read = store->read(query);
    EXPECT_EQ(read.status, platform::SecretStatus::success);
    EXPECT_EQ(read.data, bytes);
    // The bytes are present but are not valid UTF-8, and the provider reports that as an
    // unavailable credential, not as a keyring failure.
    SecretServiceOpenAIMeetingCredentialProvider provider(query.service, query.account, store);
    try {
        static_cast<void>(provider.credential({}));
        FAIL();
    } catch (const OpenAIMeetingCredentialError& error) {
        EXPECT_EQ(error, OpenAIMeetingCredentialError::credentialUnavailable());
    }
    EXPECT_EQ(store->remove(query), platform::SecretStatus::success);
    EXPECT_EQ(store->remove(query), platform::SecretStatus::itemNotFound);
}
