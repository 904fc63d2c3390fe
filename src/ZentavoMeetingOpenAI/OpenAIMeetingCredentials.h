#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "Foundation/EnumTable.h"
#include "Foundation/Error.h"

namespace zentavo::meeting::openai {

enum class OpenAIMeetingCredentialSource { directKeyringTester, serverIssuedAccessToken };
constexpr auto enumTable(OpenAIMeetingCredentialSource) {
    using S = OpenAIMeetingCredentialSource;
    return makeEnumTable<S>("OpenAIMeetingCredentialSource", {
        {S::directKeyringTester, "directKeyringTester"},
        {S::serverIssuedAccessToken, "serverIssuedAccessToken"},
    });
}

class OpenAIMeetingCredentialError final : public Error {
public:
    enum class Kind { keyringFailure, emptyCredential, credentialUnavailable };

    static OpenAIMeetingCredentialError keyringFailure(std::string operation, std::int32_t status) {
        return OpenAIMeetingCredentialError(Kind::keyringFailure, std::move(operation), status);
    }
    static OpenAIMeetingCredentialError emptyCredential() { return OpenAIMeetingCredentialError(Kind::emptyCredential, {}, 0); }
    static OpenAIMeetingCredentialError credentialUnavailable() { return OpenAIMeetingCredentialError(Kind::credentialUnavailable, {}, 0); }

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] const std::string& operation() const { return operation_; }  // keyringFailure only
    [[nodiscard]] std::int32_t status() const { return status_; }              // keyringFailure only
    [[nodiscard]] std::string message() const override;

    friend bool operator==(const OpenAIMeetingCredentialError& a, const OpenAIMeetingCredentialError& b) {
        return a.kind_ == b.kind_ && a.operation_ == b.operation_ && a.status_ == b.status_;
    }

private:
    OpenAIMeetingCredentialError(Kind kind, std::string operation, std::int32_t status)
        : kind_(kind), operation_(std::move(operation)), status_(status) {}

    Kind kind_;
    std::string operation_;
    std::int32_t status_;
};

// A token to send after "Bearer ". It never describes itself with the token: only its source.
class OpenAIMeetingBearerCredential {
public:
    // Trims white space and line breaks; throws OpenAIMeetingCredentialError::emptyCredential
    // when nothing is left.
    OpenAIMeetingBearerCredential(std::string_view bearerToken, OpenAIMeetingCredentialSource source);

    [[nodiscard]] OpenAIMeetingCredentialSource source() const { return source_; }
    [[nodiscard]] const std::string& bearerToken() const { return bearerToken_; }
    // "<redacted directKeyringTester credential>": the source, never the token.
    [[nodiscard]] std::string description() const;
    [[nodiscard]] std::string debugDescription() const { return description(); }

private:
    OpenAIMeetingCredentialSource source_;
    std::string bearerToken_;
};

namespace OpenAIMeetingSecurityGuidance {
inline constexpr std::string_view directKeyringTesterWarning =
    "Testing only: this computer will call OpenAI directly using a key stored in the keyring. Never ship an OpenAI API key inside "
    "Zentavo or distribute a build that asks customers for one.";
inline constexpr std::string_view productionGuidance =
    "Production must obtain a short-lived server credential or use a Zentavo server-side provider. Long-lived OpenAI API keys "
    "belong only in server-side secret storage.";
}  // namespace OpenAIMeetingSecurityGuidance

// Where the provider clients get their bearer credential, once per job. Safe to share between
// threads. credential() throws CancellationError when `stop` is triggered before or after its
// wait, OpenAIMeetingCredentialError, or whatever its source raises.
class OpenAIMeetingCredentialProviding {
public:
    virtual ~OpenAIMeetingCredentialProviding() = default;
    [[nodiscard]] virtual OpenAIMeetingCredentialSource source() const = 0;
    [[nodiscard]] virtual OpenAIMeetingBearerCredential credential(std::stop_token stop) = 0;
};

// Fetches a short-lived token from the embedding application's server; must accept concurrent calls.
class OpenAIMeetingServerTokenBroker {
public:
    virtual ~OpenAIMeetingServerTokenBroker() = default;
    [[nodiscard]] virtual std::string accessToken(std::stop_token stop) = 0;
};

// Asks the broker anew on every call; nothing is cached.
class ServerIssuedOpenAIMeetingCredentialProvider final : public OpenAIMeetingCredentialProviding {
public:
    explicit ServerIssuedOpenAIMeetingCredentialProvider(std::shared_ptr<OpenAIMeetingServerTokenBroker> broker);

    [[nodiscard]] OpenAIMeetingCredentialSource source() const override { return OpenAIMeetingCredentialSource::serverIssuedAccessToken; }
    [[nodiscard]] const std::shared_ptr<OpenAIMeetingServerTokenBroker>& broker() const { return broker_; }
    // Broker failures pass through unchanged.
    [[nodiscard]] OpenAIMeetingBearerCredential credential(std::stop_token stop) override;

private:
    std::shared_ptr<OpenAIMeetingServerTokenBroker> broker_;
};

}  // namespace zentavo::meeting::openai
