#pragma once

#include "Foundation/Json/Coding.h"
#include "Foundation/Json/JsonOptions.h"

#include <string>
#include <stop_token>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace zentavo::json {

// The written text of every non-integer number of one parsed document, by node.
struct NumberLiterals {
    std::unordered_map<const Value*, std::string> texts;
};

// Parses like parse() and also records each fractional or exponent number's text.
Value parseKeepingNumberLiterals(std::string_view text, NumberLiterals& literals, const DocumentBounds& bounds = {},
                                 const std::stop_token& stop = {});

}  // namespace zentavo::json
