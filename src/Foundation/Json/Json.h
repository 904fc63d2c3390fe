#pragma once

// The JSON coding layer. A value type's coding is a few lines:
//
//   struct DisplayIdentity {                          // a struct: keys in declaration order
//       std::string persistentIdentifier;
//       std::optional<std::uint32_t> lastKnownDisplayID;  // left out when absent
//       void encode(json::Encoder& e) const {
//           e.encode("persistentIdentifier", persistentIdentifier);
//           e.encode("lastKnownDisplayID", lastKnownDisplayID);
//       }
//       static DisplayIdentity decode(const json::Decoder& d) {
//           return {d.decode<std::string>("persistentIdentifier"),
//                   d.decodeIfPresent<std::uint32_t>("lastKnownDisplayID")};  // absent or null
//       }
//   };
//
//   A plain enumeration gets its JSON from its table (Foundation/EnumTable.h): nothing to write.
//
//   struct Waiting {                                   // a payload enumeration: a variant of
//       static constexpr std::string_view caseName = "waiting";   // case structs, written
//       WaitingReason reason;                          // {"waiting":{"_0":"selectedWindow"}}
//       void encode(json::Encoder& e) const { e.encode("_0", reason); }
//       static Waiting decode(const json::Decoder& d) { return {d.decode<WaitingReason>("_0")}; }
//   };
//   struct Idle { static constexpr std::string_view caseName = "idle"; };   // {"idle":{}}
//   using ContentState = std::variant<Waiting, Idle>;  // other shapes: "Invalid number of keys …"
//
//   std::string text = json::encode(state, {.sortedKeys = true});   // throws json::EncodingError
//   auto state = json::decode<ContentState>(text);                  // throws json::DecodingError
//
// Also supported as members: bool, every integer width (strict), double, float, std::string,
// std::vector, std::set, std::map<std::string, T>, json::Data (base64), Date (the document's
// DateStrategy), Uuid. A type coded as one bare value calls e.encodeValue(x) /
// d.decodeValue<X>(). Tolerant readers use d.decodeOr("key", fallback, &droppedErrors).
// Headers declare encode/decode with Foundation/Json/Coding.h; sources include this file.
// A type that cannot carry members provides free functions found by argument-dependent lookup:
//   T decodeJson(const json::Decoder&, json::Tag<T>);  void encodeJson(json::Encoder&, const T&);

#include "Foundation/Json/Decoder.h"
#include "Foundation/Json/Encoder.h"

#include <cstdint>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

namespace zentavo::json {

// Parses JSON text; text that is not JSON (also truncated or empty text) is dataCorrupted
// "The given data was not valid JSON." with the position and what the parser found there,
// text beyond `bounds` is dataCorrupted "The given data is too large to read: …" with the
// position where it broke them (checked before any value is built). A triggered `stop` ends
// the parse within milliseconds with CancellationError.
[[nodiscard]] Value parse(std::string_view text, const DocumentBounds& bounds = {}, const std::stop_token& stop = {});
// Serializes under the options' output formatting.
[[nodiscard]] std::string serialize(const Value& value, const EncodingOptions& options = {});

namespace detail {
using WriteBody = void (*)(Encoder&, const void*);
using ReadBody = void (*)(const Decoder&, void*);
std::string encodeWith(const EncodingOptions& options, WriteBody body, const void* value);
void decodeWith(std::string_view text, const DecodingOptions& options, const std::stop_token& stop, ReadBody body,
                void* result);
}  // namespace detail

// Throws EncodingError when the value cannot be written (a non-finite number).
template <class T>
[[nodiscard]] std::string encode(const T& value, const EncodingOptions& options = {}) {
    return detail::encodeWith(
        options, [](Encoder& encoder, const void* v) { write(encoder, *static_cast<const T*>(v)); },
        &value);
}

// The UTF-8 bytes of the text, for stores that keep documents as data.
template <class T>
[[nodiscard]] Data encodeToData(const T& value, const EncodingOptions& options = {}) {
    const std::string text = encode(value, options);
    return Data(text.begin(), text.end());
}

// Throws DecodingError. A triggered `stop` ends the parse and the reading of every list and
// map with CancellationError; one value between two such checks is as small as the bounds make
// it.
template <class T>
[[nodiscard]] T decode(std::string_view text, const DecodingOptions& options = {}, const std::stop_token& stop = {}) {
    std::optional<T> result;
    detail::decodeWith(
        text, options, stop,
        [](const Decoder& decoder, void* out) { static_cast<std::optional<T>*>(out)->emplace(read<T>(decoder)); },
        &result);
    return std::move(*result);
}

template <class T>
[[nodiscard]] T decode(std::span<const std::uint8_t> bytes, const DecodingOptions& options = {},
                     const std::stop_token& stop = {}) {
    return decode<T>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), options, stop);
}

}  // namespace zentavo::json
