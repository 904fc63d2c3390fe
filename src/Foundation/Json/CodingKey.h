#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zentavo::json {

// One step of a coding path: an object key, or an array position whose text is "Index N".
struct CodingKey {
    std::string stringValue;
    std::optional<int> intValue;

    static CodingKey key(std::string name) { return {std::move(name), std::nullopt}; }
    static CodingKey index(int position) {
        return {"Index " + std::to_string(position), position};
    }

    bool operator==(const CodingKey&) const = default;
};

using CodingPath = std::vector<CodingKey>;

// The keys' texts joined by "." ("items.Index 2.name"); empty for the top level.
std::string renderCodingPath(const CodingPath& path);

}  // namespace zentavo::json
