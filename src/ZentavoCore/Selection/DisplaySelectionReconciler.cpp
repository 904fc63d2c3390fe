/*
 * Merges the saved display list with the connected displays into a new list. Both sides are first
 * reduced to parallel vectors of normalized identifiers and appearance keys, so the matching works
 * on positions instead of on entries. A Matcher holds the pairing while three passes run over it,
 * and a later pass can only pair what earlier ones left free. The output step then reads that
 * pairing. Connected displays are written first, because the identifiers they occupy decide which
 * leftover saved entries have to be renamed.
 */
#include "ZentavoCore/Selection/DisplaySelectionReconciler.h"

#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>

#include "Foundation/Hashing/KeyedHash.h"
#include "ZentavoCore/Selection/DisplayIdentity.h"
#include "ZentavoCore/Selection/Normalization.h"

namespace zentavo::core {

namespace {

// What a display looks like, for recognizing one that has no hardware identifier.
struct MetadataKey {
    std::string name;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t scaleThousandths = 0;
    std::int64_t rotationDegrees = 0;

    friend bool operator==(const MetadataKey&, const MetadataKey&) = default;
};

// Rounded after reduction, so 359.5 and above give 360 rather than 0.
std::int64_t roundedRotation(double degrees) {
    // The reduced value is finite and at most 360, so the fallback 0 only unwraps the optional.
    return roundedToInt64(reducedRotationDegrees(degrees)).value_or(0);
}

// Nothing when a value cannot be expressed as a whole number (a stored non-finite scale): such
// an entry matches nothing by appearance instead of matching every other broken entry.
std::optional<MetadataKey> metadataKey(const PersistedDisplaySelection& selection) {
    // Whole thousandths allow an exact comparison despite small floating-point differences: 1.5
    // gives 1500, and 2.0 and 2.0004 both give 2000.
    const auto scale = roundedToInt64(selection.lastKnownScaleFactor * 1000);
    if (!scale) {
        return std::nullopt;
    }
    return MetadataKey{normalizedIdentifier(selection.lastKnownName),
                       selection.lastKnownPixelWidth, selection.lastKnownPixelHeight, *scale,
                       roundedRotation(selection.lastKnownRotationDegrees)};
}

std::optional<MetadataKey> metadataKey(const DisplayDescriptor& display) {
    // Sizes are doubles on this side, so width and height can fail the conversion as well as the
    // scale.
    const auto width = roundedToInt64(display.pixelSize.width);
    const auto height = roundedToInt64(display.pixelSize.height);
    const auto scale = roundedToInt64(display.scaleFactor * 1000);
    if (!width || !height || !scale) {
        return std::nullopt;
    }
    return MetadataKey{normalizedIdentifier(display.name), *width, *height, *scale,
                       roundedRotation(display.rotationDegrees)};
}

// Keeps the first entry for each normalized identifier, in saved order. " ABC " and "abc" count as
// the same one, and the later entry is dropped even if its decision differs.
std::vector<PersistedDisplaySelection> deduplicated(
    std::span<const PersistedDisplaySelection> selections) {
    std::vector<PersistedDisplaySelection> kept;
    TextSet seen;
    for (const PersistedDisplaySelection& selection : selections) {
        if (seen.insert(normalizedIdentifier(selection.persistentIdentifier)).second) {
            kept.push_back(selection);
        }
    }
    return kept;
}

// Builds a readable name from the old identifier and the appearance, then numbers it if it is
// taken. Identifier "abc", name "Desk", 1920 by 1080, scale 2 and no rotation give
// "disconnected:abc:desk:1920:1080:2000:0"; if that is in use, ":2" is appended, then ":3" and so
// on.
std::string uniqueDisconnectedIdentifier(const PersistedDisplaySelection& selection,
                                         const TextSet& excluding) {
    // A broken stored scale still needs a name here; 0 thousandths stands in for it.
    const MetadataKey key = metadataKey(selection).value_or(
        MetadataKey{normalizedIdentifier(selection.lastKnownName), selection.lastKnownPixelWidth,
                    selection.lastKnownPixelHeight, 0,
                    roundedRotation(selection.lastKnownRotationDegrees)});
    const std::string base = "disconnected:" +
                             normalizedIdentifier(selection.persistentIdentifier) + ":" +
                             key.name + ":" + std::to_string(key.width) + ":" +
                             std::to_string(key.height) + ":" +
                             std::to_string(key.scaleThousandths) + ":" +
                             std::to_string(key.rotationDegrees);
    if (!excluding.contains(base)) {
        return base;
    }
    // The set is finite, so some suffix is free and the loop ends.
    for (std::size_t suffix = 2;; ++suffix) {
        std::string candidate = base + ":" + std::to_string(suffix);
        if (!excluding.contains(candidate)) {
            return candidate;
        }
    }
}

// The one-to-one pairing state shared by the three passes.
class Matcher {
public:
    // (saved position, display tested, display whose turn it is)
    using Predicate = std::function<bool(std::size_t, std::size_t, std::size_t)>;

    Matcher(std::size_t savedCount, std::size_t displayCount)
        : savedUnpaired_(savedCount, true), pairedSaved_(displayCount) {}

    [[nodiscard]] bool isDisplayPaired(std::size_t display) const {
        return pairedSaved_[display].has_value();
    }
    [[nodiscard]] bool isSavedPaired(std::size_t saved) const { return !savedUnpaired_[saved]; }
    [[nodiscard]] std::optional<std::size_t> savedFor(std::size_t display) const {
        return pairedSaved_[display];
    }

    // Pairs the display only if exactly one free saved entry fits it and that entry fits no other
    // free display; otherwise the state stays as it was. The display must still be unpaired,
    // because a successful match overwrites its slot.
    void uniquelyMatch(std::size_t display, const Predicate& predicate) {
        std::optional<std::size_t> candidate;
        for (std::size_t saved = 0; saved < savedUnpaired_.size(); ++saved) {
            if (savedUnpaired_[saved] && predicate(saved, display, display)) {
                // A second fitting entry makes the choice ambiguous, so the display is left for a
                // later pass.
                if (candidate) {
                    return;
                }
                candidate = saved;
            }
        }
        if (!candidate) {
            return;
        }
        // The display itself is included in this count, so 1 means it has no rival. With one saved
        // entry and two identical monitors the count is 2 and neither is paired.
        std::size_t reverseCount = 0;
        for (std::size_t other = 0; other < pairedSaved_.size(); ++other) {
            if (!isDisplayPaired(other) && predicate(*candidate, other, display)) {
                ++reverseCount;
            }
        }
        if (reverseCount != 1) {
            return;
        }
        // Both vectors change together; the output step reads one for displays and the other for
        // leftover entries.
        pairedSaved_[display] = *candidate;
        savedUnpaired_[*candidate] = false;
    }

private:
    // Indexed by saved position; true while no display has taken the entry.
    std::vector<bool> savedUnpaired_;
    // Indexed by display position; holds the position of the saved entry it took.
    std::vector<std::optional<std::size_t>> pairedSaved_;
};

}  // namespace

DisplaySelectionReconciliation DisplaySelectionReconciler::reconcile(
    std::span<const PersistedDisplaySelection> selections,
    std::span<const DisplayDescriptor> connectedDisplays, bool selectionInitialized,
    bool seedConnectedDisplaysAsAllowedWhenUninitialized) {
    // Duplicates have to go before matching: two saved entries with the same hardware identifier
    // would both fit the display, and neither would be paired.
    const std::vector<PersistedDisplaySelection> saved = deduplicated(selections);

    std::vector<std::string> savedIdentifiers;
    std::vector<bool> savedIsStable;
    std::vector<std::optional<MetadataKey>> savedKeys;
    for (const PersistedDisplaySelection& selection : saved) {
        savedIdentifiers.push_back(normalizedIdentifier(selection.persistentIdentifier));
        savedIsStable.push_back(DisplayIdentity::isStableHardwareIdentifier(savedIdentifiers.back()));
        savedKeys.push_back(metadataKey(selection));
    }
    std::vector<std::string> displayIdentifiers;
    std::vector<std::optional<MetadataKey>> displayKeys;
    for (const DisplayDescriptor& display : connectedDisplays) {
        displayIdentifiers.push_back(normalizedIdentifier(display.persistentIdentifier));
        displayKeys.push_back(metadataKey(display));
    }

    // Equal text is not enough; both identifiers must also be of the stable kind.
    const auto sameHardware = [&](std::size_t s, std::size_t x, std::size_t) {
        return savedIsStable[s] && DisplayIdentity::isStableHardwareIdentifier(displayIdentifiers[x]) &&
               savedIdentifiers[s] == displayIdentifiers[x];
    };
    // An entry saved with a stable identifier is never matched by looks, so another monitor of the
    // same model does not inherit its decision. Only the saved side is tested, so a display that
    // now reports a stable identifier can still take an entry saved without one.
    const auto sameAppearance = [&](std::size_t s, std::size_t x, std::size_t) {
        return !savedIsStable[s] && savedKeys[s] && displayKeys[x] && *savedKeys[s] == *displayKeys[x];
    };
    // The number is compared with the display whose turn it is even in the reverse check, so
    // the reverse check counts every unpaired display of the same appearance.
    const auto sameAppearanceAndNumber = [&](std::size_t s, std::size_t x, std::size_t turn) {
        return sameAppearance(s, x, turn) && saved[s].lastKnownDisplayID == connectedDisplays[turn].id;
    };

    Matcher matcher(saved.size(), connectedDisplays.size());
    // Hardware matches come first, so displays recognized for certain no longer compete in the
    // appearance passes.
    for (std::size_t display = 0; display < connectedDisplays.size(); ++display) {
        matcher.uniquelyMatch(display, sameHardware);
    }
    // The number helps when several saved entries look alike. With two such entries numbered 1 and
    // 2 and one matching display numbered 2, the appearance pass finds two candidates and gives
    // up, while the number pass finds one. With two such displays connected, the reverse count is
    // 2 and both stay unpaired.
    for (const Matcher::Predicate& predicate :
         {Matcher::Predicate(sameAppearance), Matcher::Predicate(sameAppearanceAndNumber)}) {
        for (std::size_t display = 0; display < connectedDisplays.size(); ++display) {
            if (!matcher.isDisplayPaired(display)) {
                matcher.uniquelyMatch(display, predicate);
            }
        }
    }

    const bool seeding = saved.empty() && !connectedDisplays.empty() &&
                         seedConnectedDisplaysAsAllowedWhenUninitialized && !selectionInitialized;

    DisplaySelectionReconciliation result;
    TextSet used;
    for (std::size_t display = 0; display < connectedDisplays.size(); ++display) {
        const auto pairedSaved = matcher.savedFor(display);
        // Seeding is false as soon as anything was saved, so a new display next to a saved list
        // starts out not allowed.
        const bool allowed = pairedSaved ? saved[*pairedSaved].isAllowed : seeding;
        // Only the decision comes from the saved entry; number, name, size, scale and rotation are
        // refreshed from the display.
        result.selections.emplace_back(connectedDisplays[display], allowed);
        // Read back from the finished entry, because its constructor replaces a blank identifier
        // with a fallback.
        used.insert(normalizedIdentifier(result.selections.back().persistentIdentifier));
    }
    for (std::size_t s = 0; s < saved.size(); ++s) {
        if (matcher.isSavedPaired(s)) {
            continue;
        }
        PersistedDisplaySelection entry = saved[s];
        // This happens, for instance, when a saved entry without a stable identifier shares its
        // identifier with a display whose resolution has changed: the looks differ, so they were
        // not paired.
        if (used.contains(savedIdentifiers[s])) {
            entry.persistentIdentifier = uniqueDisconnectedIdentifier(entry, used);
        }
        // Recorded so that later leftovers cannot be given the same name.
        used.insert(normalizedIdentifier(entry.persistentIdentifier));
        entry.isConnected = false;
        result.selections.push_back(std::move(entry));
    }
    // Stays false only while nothing was saved and nothing is connected, so a start without
    // displays does not use up the one chance to seed.
    result.selectionInitialized =
        selectionInitialized || !saved.empty() || !connectedDisplays.empty();
    return result;
}

}  // namespace zentavo::core
