/*
 * Matches an application against a protected set, first by looking up the whole identity, then by
 * scanning the names of entries without a bundle identifier.
 */
#include "ZentavoCore/Capture/ProtectedApplicationFilterPolicy.h"

#include "Foundation/Text/TextOperations.h"
#include "ZentavoCore/Selection/Normalization.h"

namespace zentavo::core {

namespace {

std::string comparableName(const std::string& name) {
    const std::string trimmed = trimming(name);
    // Blank names share one placeholder, so a blank entry without a bundle identifier matches
    // every application whose name is blank.
    return normalizedIdentifier(trimmed.empty() ? std::string("Unknown Application") : trimmed);
}

}  // namespace

bool ProtectedApplicationFilterPolicy::shouldExclude(const ApplicationIdentity& identity,
                                                     const ApplicationIdentitySet& protectedIdentities) {
    if (protectedIdentities.contains(identity)) {
        return true;
    }
    const std::string name = comparableName(identity.nameFallback);
    for (const auto& candidate : protectedIdentities) {
        if (!candidate.bundleIdentifier && comparableName(candidate.nameFallback) == name) {
            return true;
        }
    }
    return false;
}

}  // namespace zentavo::core
