/*
 * Builds, compares and stores application identities. Equality and hashing both go through id(),
 * so with a bundle identifier present the name plays no part: the same bundle under two names is
 * one application.
 */
#include "ZentavoCore/Selection/ApplicationIdentity.h"

#include "Foundation/Hashing/KeyedHash.h"
#include "Foundation/Text/TextOperations.h"
#include "Foundation/Json/Decoder.h"
#include "Foundation/Json/Encoder.h"

#include "ZentavoCore/Selection/Normalization.h"

namespace zentavo::core {

ApplicationIdentity::ApplicationIdentity(std::optional<std::string_view> bundle,
                                         std::string_view name)
    : nameFallback(trimming(name)) {
    if (bundle) {
        std::string normalized = normalizedIdentifier(*bundle);
        // An identifier that normalizes to nothing stays absent, so id() falls back to the name.
        if (!normalized.empty()) {
            bundleIdentifier = std::move(normalized);
        }
    }
    if (nameFallback.empty()) {
        nameFallback = "Unknown Application";
    }
}

ApplicationIdentity ApplicationIdentity::reported(std::string_view bundleIdentifier, std::string_view name) {
    return {bundleIdentifier.empty() ? std::nullopt : std::optional<std::string_view>(bundleIdentifier), name};
}

std::string ApplicationIdentity::id() const {
    if (bundleIdentifier) {
        return "bundle:" + *bundleIdentifier;
    }
    // The prefixes keep a bundle identifier and an equal name apart. The name is normalized here
    // because the stored one keeps its letter case.
    return "name:" + normalizedIdentifier(nameFallback);
}

void ApplicationIdentity::encode(json::Encoder& encoder) const {
    encoder.encode("bundleIdentifier", bundleIdentifier);
    encoder.encode("nameFallback", nameFallback);
}

ApplicationIdentity ApplicationIdentity::decode(const json::Decoder& decoder) {
    // Filled field by field, which bypasses the clean-up of the other constructor.
    ApplicationIdentity identity;
    identity.bundleIdentifier = decoder.decodeIfPresent<std::string>("bundleIdentifier");
    identity.nameFallback = decoder.decode<std::string>("nameFallback");
    return identity;
}

}  // namespace zentavo::core

std::size_t std::hash<zentavo::core::ApplicationIdentity>::operator()(
    const zentavo::core::ApplicationIdentity& identity) const noexcept {
    // Hashes the text that operator== compares, so equal identities share a hash, as unordered
    // containers require.
    return zentavo::TextHash{}(identity.id());
}
