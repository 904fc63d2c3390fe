#pragma once

#include <span>
#include <vector>

#include "ZentavoCore/Selection/DisplayDescriptor.h"
#include "ZentavoCore/Selection/PersistedDisplaySelection.h"

namespace zentavo::core {

struct DisplaySelectionReconciliation {
    // One entry per connected display in connected order, then the saved entries no display
    // took, marked disconnected, in saved order.
    std::vector<PersistedDisplaySelection> selections;
    bool selectionInitialized = false;

    friend bool operator==(const DisplaySelectionReconciliation&,
                           const DisplaySelectionReconciliation&) = default;
};

// Carries the user's allow/exclude decisions over to the displays connected now, following
// displays that were unplugged, moved to another port or renumbered.
//
// A saved entry and a display are paired only when each is the only candidate for the other;
// there is no tie-break, because guessing wrong would record a display the user excluded.
// Passes, in order: equal stable hardware identifiers; then, for saved entries without one,
// equal appearance (normalized name, pixel size, scale in thousandths, rounded rotation); then
// equal appearance narrowed by the saved last number. An unpaired display is allowed only when
// a first list is being seeded (nothing saved, not initialized, seeding requested).
// Saved entries that nothing took stay in the list as disconnected so the decision returns
// with the display; one whose identifier a connected entry now uses is renamed to a unique
// "disconnected:…" form.
struct DisplaySelectionReconciler {
    DisplaySelectionReconciler() = delete;

    [[nodiscard]] static DisplaySelectionReconciliation reconcile(
        std::span<const PersistedDisplaySelection> selections,
        std::span<const DisplayDescriptor> connectedDisplays, bool selectionInitialized,
        bool seedConnectedDisplaysAsAllowedWhenUninitialized);
};

}  // namespace zentavo::core
