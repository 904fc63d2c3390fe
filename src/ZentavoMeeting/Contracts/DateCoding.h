#pragma once

#include <string_view>

#include "Foundation/Json/Coding.h"
#include "Foundation/Time/Date.h"

// Dates of the meeting records take whatever form the caller's encoder or decoder gives them.
namespace zentavo::meeting::detail {

void encodeDate(json::Encoder& encoder, std::string_view key, const Date& date);
[[nodiscard]] Date decodeDate(const json::Decoder& decoder, std::string_view key);

}  // namespace zentavo::meeting::detail
