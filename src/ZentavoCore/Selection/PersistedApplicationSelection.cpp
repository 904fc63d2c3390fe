/*
 * Builds, stores and hashes one row of the application list. Rows made from explicit values or
 * from a discovered application pass through one constructor that limits the window count, while
 * decoded rows are filled field by field and bypass it. The key strings in encode and decode must
 * stay in step, as must the fields used by equality and by the hash.
 */
#include "ZentavoCore/Selection/PersistedApplicationSelection.h"

#include "Foundation/Json/Decoder.h"
#include "Foundation/Json/Encoder.h"

#include <algorithm>
#include <utility>

#include "ZentavoCore/Selection/HashCombiner.h"

namespace zentavo::core {

PersistedApplicationSelection::PersistedApplicationSelection(
    ApplicationIdentity applicationIdentity, std::string name,
    std::optional<std::int32_t> processID, bool selected, bool running, std::int64_t windowCount)
    : identity(std::move(applicationIdentity)),
      lastKnownName(std::move(name)),
      lastKnownProcessIdentifier(processID),
      isSelected(selected),
      isRunning(running),
      visibleWindowCount(std::max<std::int64_t>(windowCount, 0)) {}

// Delegates so that a snapshot gets the same lower limit on its window count.
PersistedApplicationSelection::PersistedApplicationSelection(
    const TrackedApplication& application, bool selected)
    : PersistedApplicationSelection(application.identity, application.name,
                                    application.processIdentifier, selected,
                                    application.isRunning, application.visibleWindowCount) {}

void PersistedApplicationSelection::encode(json::Encoder& encoder) const {
    encoder.encode("identity", identity);
    encoder.encode("lastKnownName", lastKnownName);
    encoder.encode("lastKnownProcessIdentifier", lastKnownProcessIdentifier);
    encoder.encode("isSelected", isSelected);
    encoder.encode("isRunning", isRunning);
    encoder.encode("visibleWindowCount", visibleWindowCount);
}

PersistedApplicationSelection PersistedApplicationSelection::decode(const json::Decoder& decoder) {
    PersistedApplicationSelection selection;
    selection.identity = decoder.decode<ApplicationIdentity>("identity");
    selection.lastKnownName = decoder.decode<std::string>("lastKnownName");
    // The only key that may be missing, since a row can exist without a process number.
    selection.lastKnownProcessIdentifier =
        decoder.decodeIfPresent<std::int32_t>("lastKnownProcessIdentifier");
    selection.isSelected = decoder.decode<bool>("isSelected");
    selection.isRunning = decoder.decode<bool>("isRunning");
    selection.visibleWindowCount = decoder.decode<std::int64_t>("visibleWindowCount");
    return selection;
}

}  // namespace zentavo::core

std::size_t std::hash<zentavo::core::PersistedApplicationSelection>::operator()(
    const zentavo::core::PersistedApplicationSelection& selection) const noexcept {
    zentavo::core::HashCombiner hasher;
    // The identity enters through its id() text, so equal identities must give equal ids for the
    // hash to agree with equality.
    hasher.add(selection.identity.id());
    hasher.add(selection.lastKnownName);
    // An absent number adds just a false flag, so it is fed differently from a present 0.
    hasher.add(selection.lastKnownProcessIdentifier);
    hasher.add(selection.isSelected);
    hasher.add(selection.isRunning);
    hasher.add(selection.visibleWindowCount);
    return hasher.value();
}
