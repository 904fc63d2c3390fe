#pragma once

#include "Foundation/Uuid/Uuid.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace zentavo::core {

// Ties a captured sample to the protected-application binding under which it was admitted.
// Whoever uses the sample later asks, at that moment, whether the binding is still current
// and runs its write only inside that check. Copies share the two operations; the type holds
// no lock of its own: the issuer makes check and run atomic in its performer.
struct ProtectedSampleAuthorization {
    using Validator = std::function<bool(std::uint64_t epoch)>;
    using Operation = std::function<void()>;
    using Performer = std::function<bool(const std::vector<std::uint64_t>& epochs, const Operation& operation)>;

    std::uint64_t epoch = 0;
    Uuid group;
    Validator validator;
    Performer performer;

    // Without a performer, one is built from the validator: every epoch is checked in order and
    // the operation runs once when all pass. That default is not atomic; issuers that need it
    // pass their own.
    ProtectedSampleAuthorization(std::uint64_t epoch, Uuid group, Validator validator, Performer performer = {});

    [[nodiscard]] bool isValid() const;
    // Runs the operation only while this authorization's epoch is current; true when it ran.
    bool performIfValid(const Operation& operation) const;
    // Runs the operation only while every listed authorization is current. Authorizations of
    // another group never combine: the answer is false without asking anyone. This
    // authorization's own epoch counts only when it is itself in the list.
    bool performIfAllValid(const std::vector<ProtectedSampleAuthorization>& authorizations,
                           const Operation& operation) const;
};

}  // namespace zentavo::core
