/*
 * Turns a token string into a bearer credential that is never built blank, and fetches such a
 * string from a broker whenever the provider is asked. The broker's text goes through the same
 * credential constructor as any other token, so a blank answer ends as the emptyCredential error
 * and not as a usable object.
 */
#include "ZentavoMeetingOpenAI/OpenAIMeetingCredentials.h"

#include "Foundation/Concurrency/Cancellation.h"
#include "Foundation/Text/TextOperations.h"

namespace zentavo::meeting::openai {

std::string OpenAIMeetingCredentialError::message() const {
    switch (kind_) {
        case Kind::keyringFailure: return "The keyring " + operation_ + " failed (status " + std::to_string(status_) + ").";
        case Kind::emptyCredential: return "The meeting AI credential is empty.";
        case Kind::credentialUnavailable: break;
    }
    return "No meeting AI credential is configured.";
}

OpenAIMeetingBearerCredential::OpenAIMeetingBearerCredential(std::string_view bearerToken, OpenAIMeetingCredentialSource source)
    : source_(source), bearerToken_(trimming(bearerToken)) {
    if (bearerToken_.empty()) throw OpenAIMeetingCredentialError::emptyCredential();
}

std::string OpenAIMeetingBearerCredential::description() const {
    return "<redacted " + std::string(storedValue(source_)) + " credential>";
}

ServerIssuedOpenAIMeetingCredentialProvider::ServerIssuedOpenAIMeetingCredentialProvider(
    std::shared_ptr<OpenAIMeetingServerTokenBroker> broker)
    : broker_(std::move(broker)) {}

OpenAIMeetingBearerCredential ServerIssuedOpenAIMeetingCredentialProvider::credential(std::stop_token stop) {
    throwIfCancelled(stop);
    std::string token = broker_->accessToken(stop);
    // Checked again because a broker may still return normally after a stop; without this, a
    // cancelled caller would receive a credential and carry on.
    throwIfCancelled(stop);
    return OpenAIMeetingBearerCredential(token, source());
}

}  // namespace zentavo::meeting::openai
