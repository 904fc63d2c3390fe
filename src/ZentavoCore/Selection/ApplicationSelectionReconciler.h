#pragma once

#include <span>
#include <vector>

#include "ZentavoCore/Selection/PersistedApplicationSelection.h"
#include "ZentavoCore/Selection/TrackedApplication.h"

namespace zentavo::core {

// Merges the user's saved application rows with what discovery reports now: every capturable
// application gets one row that keeps the user's choice, saved applications that are not
// running stay listed (not running, no windows), duplicates merge, and rows come out ordered by
// name in the user's locale, case-insensitively, ties by id.
struct ApplicationSelectionReconciler {
    ApplicationSelectionReconciler() = delete;

    [[nodiscard]] static std::vector<PersistedApplicationSelection> reconcile(
        std::span<const PersistedApplicationSelection> selections,
        std::span<const TrackedApplication> discoveredApplications);

    // Discovered applications without background-only ones, one per id (the best candidate
    // among duplicates: not a helper, then more windows, then running, then the lower process
    // ID), in row order. What discovery lists when it has no saved rows to merge.
    [[nodiscard]] static std::vector<TrackedApplication> deduplicatedApplications(
        std::span<const TrackedApplication> applications);
};

}  // namespace zentavo::core
