#pragma once

#include <memory>
#include <string>

#include "Platform/Secrets/SecretStore.h"

namespace zentavo::platform {

// Which items of the Secret Service a store reaches. The schema name is stored with every item
// (items written under one name are found only under it again); the label is what keyring
// managers show, followed by the item's service and account.
struct SecretServiceSchema {
    std::string name;
    std::string itemLabel;
};

// The Secret Service store over libsecret: items in the user's default collection, found by
// their "service" and "account" attributes under the schema.
[[nodiscard]] std::shared_ptr<SecretStore> makeSecretServiceStore(SecretServiceSchema schema);

}  // namespace zentavo::platform
