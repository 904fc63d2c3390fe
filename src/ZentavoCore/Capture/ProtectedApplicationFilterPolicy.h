#pragma once

#include "ZentavoCore/Selection/ApplicationIdentity.h"

#include <unordered_set>

namespace zentavo::core {

using ApplicationIdentitySet = std::unordered_set<ApplicationIdentity>;

// Which applications a protected list keeps out of capture.
struct ProtectedApplicationFilterPolicy {
    ProtectedApplicationFilterPolicy() = delete;

    // True when the set holds the identity, or holds an identity without bundle identifier
    // whose name (trimmed, "Unknown Application" when blank, lower-cased) equals the given
    // identity's name treated the same way. An entry with a bundle identifier therefore matches
    // only an equal identity; one without matches every application of that name.
    [[nodiscard]] static bool shouldExclude(const ApplicationIdentity& identity,
                                            const ApplicationIdentitySet& protectedIdentities);
};

}  // namespace zentavo::core
