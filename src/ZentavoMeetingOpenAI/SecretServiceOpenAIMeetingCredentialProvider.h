#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "ZentavoMeetingOpenAI/OpenAIMeetingCredentials.h"
#include "ZentavoMeetingOpenAI/OpenAIMeetingSecretStore.h"

namespace zentavo::meeting::openai {

// A tester's own API key, kept in one item of the system's secret store (never a plain file)
// and read back for every job. Calls on one provider run one at a time; two providers of the
// same item are coordinated only by the store itself.
class SecretServiceOpenAIMeetingCredentialProvider final : public OpenAIMeetingCredentialProviding {
public:
    // Uses the desktop's Secret Service.
    SecretServiceOpenAIMeetingCredentialProvider(std::string service, std::string account);
    SecretServiceOpenAIMeetingCredentialProvider(std::string service, std::string account,
                                                 std::shared_ptr<OpenAIMeetingSecretStore> store);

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
    OpenAIMeetingSecretItemQuery query_;
    std::shared_ptr<OpenAIMeetingSecretStore> store_;
    // Serializes this provider's store calls, which are short and synchronous.
    std::mutex mutex_;
};

// The Secret Service store over libsecret: items in the user's default collection, found by
// their "service" and "account" attributes.
[[nodiscard]] std::shared_ptr<OpenAIMeetingSecretStore> makeSecretServiceStore();

}  // namespace zentavo::meeting::openai
