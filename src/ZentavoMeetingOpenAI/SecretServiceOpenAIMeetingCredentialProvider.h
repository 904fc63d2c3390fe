#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "Platform/Secrets/SecretStore.h"
#include "ZentavoMeetingOpenAI/OpenAIMeetingCredentials.h"

namespace zentavo::meeting::openai {

// A tester's own API key, kept in one item of the system's secret store (never a plain file)
// and read back for every job. Calls on one provider run one at a time; two providers of the
// same item are coordinated only by the store itself.
class SecretServiceOpenAIMeetingCredentialProvider final : public OpenAIMeetingCredentialProviding {
public:
    // Uses the desktop's Secret Service.
    SecretServiceOpenAIMeetingCredentialProvider(std::string service, std::string account);
    SecretServiceOpenAIMeetingCredentialProvider(std::string service, std::string account,
                                                 std::shared_ptr<platform::SecretStore> store);

    [[nodiscard]] OpenAIMeetingCredentialSource source() const override { return OpenAIMeetingCredentialSource::directKeyringTester; }
    [[nodiscard]] const std::string& service() const { return query_.service; }
    [[nodiscard]] const std::string& account() const { return query_.account; }

    // Stores the trimmed key, creating the item or replacing its data. A blank key fails with
    // emptyCredential before the store is touched; store failures are keyringFailure "save" or
    // "update".
    void storeTestingAPIKey(std::string_view key);
    // Removing a missing item is not an error; other failures are keyringFailure "delete".
    void removeTestingAPIKey();
    // Failures are keyringFailure "lookup".
    [[nodiscard]] bool hasTestingAPIKey();
    // No item or data that is not UTF-8: credentialUnavailable; blank data: emptyCredential;
    // other failures: keyringFailure "read".
    [[nodiscard]] OpenAIMeetingBearerCredential credential(std::stop_token stop) override;

private:
    platform::SecretItemQuery query_;
    std::shared_ptr<platform::SecretStore> store_;
    // Serializes this provider's store calls, which are short and synchronous.
    std::mutex mutex_;
};

// The Secret Service store of the meeting AI keys: items in the user's default collection, found
// by their "service" and "account" attributes under the meeting key's schema.
[[nodiscard]] std::shared_ptr<platform::SecretStore> makeSecretServiceStore();

}  // namespace zentavo::meeting::openai
