/*
 * Keeps one API key in the secret store and turns the store's status codes into typed credential
 * errors. Saving, removing, checking and reading all use the same service and account pair, and
 * each holds the provider's lock during its store calls. The key passes through
 * OpenAIMeetingBearerCredential both before it is saved and after it is read, so the checks of
 * that type apply in both directions.
 */
#include "ZentavoMeetingOpenAI/SecretServiceOpenAIMeetingCredentialProvider.h"

#include "Foundation/Concurrency/Cancellation.h"
#include "Foundation/Text/Unicode.h"
#include "Platform/Secrets/SecretServiceStore.h"

namespace zentavo::meeting::openai {

namespace Status = platform::SecretStatus;

std::shared_ptr<platform::SecretStore> makeSecretServiceStore() {
    // The schema name is stored with every item already saved; it never changes.
    return platform::makeSecretServiceStore({"com.zentavo.MeetingAICredential", "Zentavo meeting AI key"});
}

SecretServiceOpenAIMeetingCredentialProvider::SecretServiceOpenAIMeetingCredentialProvider(std::string service,
                                                                                           std::string account)
    : SecretServiceOpenAIMeetingCredentialProvider(std::move(service), std::move(account), makeSecretServiceStore()) {}

SecretServiceOpenAIMeetingCredentialProvider::SecretServiceOpenAIMeetingCredentialProvider(
    std::string service, std::string account, std::shared_ptr<platform::SecretStore> store)
    : query_{std::move(service), std::move(account)}, store_(std::move(store)) {}

void SecretServiceOpenAIMeetingCredentialProvider::storeTestingAPIKey(std::string_view key) {
    // Built before the lock is taken, so a rejected key never reaches the store. The bytes saved
    // below come from this object, not from the raw argument, which is how the trimmed form gets
    // stored.
    const OpenAIMeetingBearerCredential credential(key, source());
    const std::vector<std::uint8_t> data(credential.bearerToken().begin(), credential.bearerToken().end());
    const std::lock_guard lock(mutex_);
    // Update goes first and add runs only when there is no item. On a first save update gives
    // itemNotFound and add creates the item; on the next save update succeeds and add is skipped.
    const std::int32_t updated = store_->update(query_, data);
    if (updated == Status::itemNotFound) {
        const std::int32_t added = store_->add(query_, data, platform::SecretAccessibility::whenUnlockedThisDeviceOnly);
        if (added != Status::success) throw OpenAIMeetingCredentialError::keyringFailure("save", added);
        return;
    }
    if (updated != Status::success) throw OpenAIMeetingCredentialError::keyringFailure("update", updated);
}

void SecretServiceOpenAIMeetingCredentialProvider::removeTestingAPIKey() {
    const std::lock_guard lock(mutex_);
    const std::int32_t status = store_->remove(query_);
    if (status != Status::success && status != Status::itemNotFound) {
        throw OpenAIMeetingCredentialError::keyringFailure("delete", status);
    }
}

bool SecretServiceOpenAIMeetingCredentialProvider::hasTestingAPIKey() {
    const std::lock_guard lock(mutex_);
    const std::int32_t status = store_->lookup(query_);
    if (status == Status::success) return true;
    if (status == Status::itemNotFound) return false;
    // Any other status throws instead of returning false, so a store that cannot answer is not
    // mistaken for one without a key.
    throw OpenAIMeetingCredentialError::keyringFailure("lookup", status);
}

OpenAIMeetingBearerCredential SecretServiceOpenAIMeetingCredentialProvider::credential(std::stop_token stop) {
    throwIfCancelled(stop);
    platform::SecretReadResult result;
    {
        // The lock covers only the read; the checks and the conversion work on the local result
        // after it is released.
        const std::lock_guard lock(mutex_);
        result = store_->read(query_);
    }
    if (result.status == Status::itemNotFound) throw OpenAIMeetingCredentialError::credentialUnavailable();
    if (result.status != Status::success) throw OpenAIMeetingCredentialError::keyringFailure("read", result.status);
    // A successful status without data counts as having no key.
    if (!result.data) throw OpenAIMeetingCredentialError::credentialUnavailable();
    const std::string text(result.data->begin(), result.data->end());
    if (!isValidUtf8(text)) throw OpenAIMeetingCredentialError::credentialUnavailable();
    // The read takes no stop token, so a cancellation that arrives during it is noticed here,
    // before the credential is handed out.
    throwIfCancelled(stop);
    return OpenAIMeetingBearerCredential(text, source());
}

}  // namespace zentavo::meeting::openai
