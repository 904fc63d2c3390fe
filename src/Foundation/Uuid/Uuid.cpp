/*
 * Converts identifiers between 16 raw bytes, 36-character text, JSON strings and hash values. Both
 * text forms come from one formatter and differ only in the digit table, and parsing takes either
 * case, so each reads back to an equal value. JSON goes through the same two paths, so decoding is
 * as strict as fromString.
 */
#include "Foundation/Uuid/Uuid.h"

#include "Foundation/Hashing/KeyedHash.h"
#include "Foundation/Json/Json.h"

#include <uuid/uuid.h>

namespace zentavo {
namespace {

std::string format(const Uuid::Bytes& bytes, const char* digits) {
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 group the digits 8-4-4-4-12; 32 digits and 4 hyphens
        // fill the 36 reserved.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Uuid Uuid::random() {
    uuid_t raw;
    uuid_generate_random(raw);
    Bytes bytes;
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = raw[i];
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::fromString(std::string_view text) {
    // This check keeps the unchecked indexing below in range: 16 pairs and 4 hyphens use exactly
    // 36 characters.
    if (text.size() != 36) return std::nullopt;
    Bytes bytes{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            if (text[at] != '-') return std::nullopt;
            ++at;
        }
        const int high = hexValue(text[at]);
        const int low = hexValue(text[at + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // For "E6", high is 14 and low is 6, giving 14 * 16 + 6 = 230.
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
        at += 2;
    }
    return Uuid(bytes);
}

std::string Uuid::uuidString() const { return format(bytes_, "0123456789ABCDEF"); }

std::string Uuid::lowercaseString() const { return format(bytes_, "0123456789abcdef"); }

void Uuid::encode(json::Encoder& encoder) const { encoder.setString(uuidString()); }

Uuid Uuid::decode(const json::Decoder& decoder) {
    const auto uuid = fromString(decoder.stringValue());
    if (!uuid) decoder.failCorrupted("Attempted to decode UUID from invalid UUID string.");
    return *uuid;
}

}  // namespace zentavo

std::size_t std::hash<zentavo::Uuid>::operator()(const zentavo::Uuid& uuid) const noexcept {
    // Keyed: a version 4 identifier is random, but one read from a file is whatever the file says.
    const auto& bytes = uuid.bytes();
    return static_cast<std::size_t>(zentavo::keyedHash(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
}
