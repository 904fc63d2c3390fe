#pragma once

// Coding to and from parsed documents, for code that keeps JSON values (a key-value store).
// Pulls in the whole JSON library; model code includes Json.h instead.

#include "Foundation/Json/Json.h"

#include <nlohmann/json.hpp>

namespace zentavo::json {

template <class T>
[[nodiscard]] Value toValue(const T& value, const EncodingOptions& options = {}) {
    Value root;
    Encoder encoder(root, options);
    write(encoder, value);
    return root;
}

template <class T>
[[nodiscard]] T fromValue(const Value& value, const DecodingOptions& options = {}) {
    return read<T>(Decoder(value, options));
}

}  // namespace zentavo::json
