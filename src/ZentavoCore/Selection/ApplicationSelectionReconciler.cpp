/*
 * Merges saved selection rows with the applications discovered now, matching them by id. The work
 * runs in three steps: saved duplicates collapse, each surviving discovered application takes over
 * the choice of its saved row, and saved rows nobody matched are appended as not running. Both
 * deduplication functions pair a vector of survivors with a map from id to index in that vector,
 * so the vector may only be sorted once the map is no longer needed.
 */
#include "ZentavoCore/Selection/ApplicationSelectionReconciler.h"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>

#include "Foundation/Hashing/KeyedHash.h"
#include "ZentavoCore/Selection/Normalization.h"

namespace zentavo::core {

namespace {

// Name in the user's locale, case-insensitively; equal names fall back to the id's plain text
// order (byte order of UTF-8 is scalar order) so the list never reshuffles between refreshes.
// The ids are only formed for a tie: forming one normalizes the name.
template <class Row>
bool sortsBefore(const Row& left, std::string_view leftName, const Row& right,
                 std::string_view rightName) {
    const int byName = compareLocalizedCaseInsensitive(leftName, rightName);
    if (byName != 0) {
        return byName < 0;
    }
    return left.id() < right.id();
}

bool rowOrder(const PersistedApplicationSelection& left,
              const PersistedApplicationSelection& right) {
    return sortsBefore(left, left.lastKnownName, right, right.lastKnownName);
}

bool applicationOrder(const TrackedApplication& left, const TrackedApplication& right) {
    return sortsBefore(left, left.name, right, right.name);
}

std::vector<PersistedApplicationSelection> deduplicatedSelections(
    std::span<const PersistedApplicationSelection> selections) {
    std::vector<PersistedApplicationSelection> kept;
    TextMap<std::size_t> positions;
    for (const PersistedApplicationSelection& row : selections) {
        // The current size is the index the row gets if it is appended, so a successful insert
        // must be followed by the push_back before the next row.
        const auto [found, inserted] = positions.try_emplace(row.id(), kept.size());
        if (inserted) {
            kept.push_back(row);
            continue;
        }
        PersistedApplicationSelection& held = kept[found->second];
        // Read before the row may be overwritten below. A selected stopped row followed by an
        // unselected running one ends up as the running row, still selected.
        const bool selected = held.isSelected || row.isSelected;
        // A running row describes the application as it is now; a stale one only keeps the
        // user's choice alive.
        if (row.isRunning && !held.isRunning) {
            held = row;
        }
        held.isSelected = selected;
    }
    std::stable_sort(kept.begin(), kept.end(), rowOrder);
    return kept;
}

// True when `challenger` should replace `held` as the one application of their id.
bool wins(const TrackedApplication& challenger, const TrackedApplication& held) {
    // The first criterion that differs decides, so a non-helper without windows beats a helper
    // with three. A full tie returns false and keeps the application seen first.
    if (challenger.isHelper != held.isHelper) {
        return !challenger.isHelper;
    }
    if (challenger.visibleWindowCount != held.visibleWindowCount) {
        return challenger.visibleWindowCount > held.visibleWindowCount;
    }
    if (challenger.isRunning != held.isRunning) {
        return challenger.isRunning;
    }
    // An absent process ID counts as the largest value, so a known ID normally wins over none.
    constexpr std::int32_t missing = std::numeric_limits<std::int32_t>::max();
    return challenger.processIdentifier.value_or(missing) < held.processIdentifier.value_or(missing);
}

}  // namespace

std::vector<TrackedApplication> ApplicationSelectionReconciler::deduplicatedApplications(
    std::span<const TrackedApplication> applications) {
    std::vector<TrackedApplication> held;
    TextMap<std::size_t> positions;
    for (const TrackedApplication& application : applications) {
        // Skipped before the map is touched, so a background-only entry cannot claim an id from a
        // visible one.
        if (application.isBackgroundOnly) {
            continue;
        }
        const auto [found, inserted] = positions.try_emplace(application.id(), held.size());
        if (inserted) {
            held.push_back(application);
        } else if (wins(application, held[found->second])) {
            held[found->second] = application;
        }
    }
    std::stable_sort(held.begin(), held.end(), applicationOrder);
    return held;
}

std::vector<PersistedApplicationSelection> ApplicationSelectionReconciler::reconcile(
    std::span<const PersistedApplicationSelection> selections,
    std::span<const TrackedApplication> discoveredApplications) {
    std::vector<PersistedApplicationSelection> saved = deduplicatedSelections(selections);
    TextMap<std::size_t> savedPositions;
    for (std::size_t position = 0; position < saved.size(); ++position) {
        // These indexes refer to the already sorted saved rows, which must keep their order until
        // the last loop is done.
        savedPositions.emplace(saved[position].id(), position);
    }
    std::vector<bool> taken(saved.size(), false);

    std::vector<PersistedApplicationSelection> rows;
    for (const TrackedApplication& application : deduplicatedApplications(discoveredApplications)) {
        // An application without a saved row starts unselected.
        bool selected = false;
        if (const auto found = savedPositions.find(application.id()); found != savedPositions.end()) {
            selected = saved[found->second].isSelected;
            taken[found->second] = true;
        }
        rows.emplace_back(application, selected);
    }
    for (std::size_t position = 0; position < saved.size(); ++position) {
        // Rows left here include applications that discovery now reports only as background-only,
        // since those were filtered out above.
        if (!taken[position]) {
            PersistedApplicationSelection row = std::move(saved[position]);
            row.isRunning = false;
            row.visibleWindowCount = 0;
            rows.push_back(std::move(row));
        }
    }
    // Needed although both inputs were sorted: the unmatched saved rows were added behind the
    // discovered ones.
    std::stable_sort(rows.begin(), rows.end(), rowOrder);
    return rows;
}

}  // namespace zentavo::core
