#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Foundation/Json/Json.h"

namespace zentavo::editor::testing {

// The error of type E that `body` throws; a test failure (and nullopt) when it throws none.
template <typename E, typename Body>
std::optional<E> thrown(Body body) {
    try {
        body();
    } catch (const E& error) {
        return error;
    }
    ADD_FAILURE() << "expected an error";
    return std::nullopt;
}

template <typename T>
T decoded(const std::string& text) {
    return json::decode<T>(text);
}

template <typename T>
std::string encoded(const T& value) {
    return json::encode(value, {.escapeSlashes = false});
}

// The kind of the decoding error `text` gives when read as T.
template <typename T>
std::optional<json::DecodingError::Kind> decodingErrorKind(const std::string& text) {
    const auto error = thrown<json::DecodingError>([&] { (void)json::decode<T>(text); });
    if (!error) return std::nullopt;
    return error->kind();
}

}  // namespace zentavo::editor::testing
