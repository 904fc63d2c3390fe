/*
 * Defines the three states of an asset's availability as variant cases, of which only Missing
 * carries data, a reason drawn from a fixed list. Each caseName supplies the key that names the
 * case in JSON, so changing one changes the stored form.
 */
#pragma once

#include "Foundation/EnumTable.h"
#include "Foundation/Json/Coding.h"

#include <string_view>
#include <variant>

namespace zentavo::editor {

enum class MissingAssetReason {
    fileMovedOrDeleted,
    accessGrantUnavailable,
    accessGrantStale,
    downloadRequired,
    unsupportedFormat,
    integrityMismatch,
    unknown,
};

// Pairs each reason with its spelling; a new enumerator needs its own row here.
constexpr auto enumTable(MissingAssetReason) {
    using R = MissingAssetReason;
    return makeEnumTable<R>("MissingAssetReason", {
        {R::fileMovedOrDeleted, "fileMovedOrDeleted"},
        {R::accessGrantUnavailable, "accessGrantUnavailable"},
        {R::accessGrantStale, "accessGrantStale"},
        {R::downloadRequired, "downloadRequired"},
        {R::unsupportedFormat, "unsupportedFormat"},
        {R::integrityMismatch, "integrityMismatch"},
        {R::unknown, "unknown"},
    });
}

// Whether an asset's content can be reached; set by whoever builds or updates the record.
// JSON: {"available": {}}, {"missing": {"_0": reason}} or {"unresolved": {}}.
namespace asset_availability {

// As the variant's first alternative, this is what a default-constructed EditorAssetAvailability
// holds.
struct Available {
    static constexpr std::string_view caseName = "available";
    friend bool operator==(const Available&, const Available&) = default;
};

struct Missing {
    static constexpr std::string_view caseName = "missing";
    // Part of equality, so two Missing values with different reasons differ.
    MissingAssetReason reason;
    friend bool operator==(const Missing&, const Missing&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static Missing decode(const json::Decoder& decoder);
};

struct Unresolved {
    static constexpr std::string_view caseName = "unresolved";
    friend bool operator==(const Unresolved&, const Unresolved&) = default;
};

}  // namespace asset_availability

using EditorAssetAvailability =
    std::variant<asset_availability::Available, asset_availability::Missing, asset_availability::Unresolved>;

}  // namespace zentavo::editor
