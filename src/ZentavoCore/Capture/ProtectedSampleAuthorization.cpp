/*
 * Sends single and grouped writes through one performer that takes a list of epochs, so a single
 * authorization is just a list of one and the issuer's check-and-run rule covers both.
 */
#include "ZentavoCore/Capture/ProtectedSampleAuthorization.h"

namespace zentavo::core {

ProtectedSampleAuthorization::ProtectedSampleAuthorization(std::uint64_t authorizationEpoch, Uuid authorizationGroup,
                                                           Validator epochValidator, Performer epochPerformer)
    : epoch(authorizationEpoch),
      group(authorizationGroup),
      validator(std::move(epochValidator)),
      performer(std::move(epochPerformer)) {
    if (!performer) {
        // The validator is captured by copy, so the performer does not depend on this object
        // staying alive. With epochs 4 and 5 where 5 is stale, it checks 4, then 5, and returns
        // false without running the operation.
        performer = [check = validator](const std::vector<std::uint64_t>& epochs, const Operation& operation) {
            for (const auto listed : epochs) {
                if (!check || !check(listed)) {
                    return false;
                }
            }
            operation();
            return true;
        };
    }
}

bool ProtectedSampleAuthorization::isValid() const { return validator && validator(epoch); }

bool ProtectedSampleAuthorization::performIfValid(const Operation& operation) const {
    return performer({epoch}, operation);
}

bool ProtectedSampleAuthorization::performIfAllValid(const std::vector<ProtectedSampleAuthorization>& authorizations,
                                                     const Operation& operation) const {
    std::vector<std::uint64_t> epochs;
    epochs.reserve(authorizations.size());
    for (const auto& authorization : authorizations) {
        if (!(authorization.group == group)) {
            return false;
        }
        epochs.push_back(authorization.epoch);
    }
    // An empty list gets here too; the default performer then has nothing to check and runs the
    // operation.
    return performer(epochs, operation);
}

}  // namespace zentavo::core
