#pragma once

// Type traits shared by the JSON reader and writer. Kept apart so Decoder.h and Encoder.h
// stay short.

#include "Foundation/EnumTable.h"
#include "Foundation/Time/Date.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zentavo::json {

using Value = nlohmann::ordered_json;

// Binary data; written as standard base64 text with "=" padding.
using Data = std::vector<std::uint8_t>;

// Selects a free coding function for a type whose definition cannot carry members:
//   T decodeJson(const json::Decoder&, json::Tag<T>);  void encodeJson(json::Encoder&, const T&);
template <class T>
struct Tag {};

class Decoder;
class Encoder;

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
struct IsSet : std::false_type {};
template <class T, class C, class A>
struct IsSet<std::set<T, C, A>> : std::true_type {};

template <class T>
struct IsStringMap : std::false_type {};
template <class V, class C, class A>
struct IsStringMap<std::map<std::string, V, C, A>> : std::true_type {};

template <class T>
concept PayloadCase = requires { T::caseName; };

template <class T>
struct IsCaseVariant : std::false_type {};
template <class... Cases>
struct IsCaseVariant<std::variant<Cases...>> : std::bool_constant<(PayloadCase<Cases> && ...)> {};

template <class T>
constexpr std::string_view integerTypeName() {
    if constexpr (std::is_signed_v<T>) {
        if constexpr (sizeof(T) == 1) return "Int8";
        else if constexpr (sizeof(T) == 2) return "Int16";
        else if constexpr (sizeof(T) == 4) return "Int32";
        else return "Int";
    } else {
        if constexpr (sizeof(T) == 1) return "UInt8";
        else if constexpr (sizeof(T) == 2) return "UInt16";
        else if constexpr (sizeof(T) == 4) return "UInt32";
        else return "UInt";
    }
}

}  // namespace detail

template <class T>
concept CaseEnum = detail::IsCaseVariant<T>::value;

}  // namespace zentavo::json
