/*
 * Builds the input of the watermark tests as raw JSON text and raw bytes, so that a test can bend
 * a single detail. A payload starts as an ordered member list, is written out by object(), then
 * encoded and signed into an envelope that is written out the same way. One key pair serves the
 * whole process, and the logo's digest ties the image to the payload that names it. Changes to a
 * payload have to be made before signing.
 */
#pragma once

// Signed Top Donor manifests and PNG logos made on the spot, with a key generated per test run.

#include "Foundation/Formatting/Base64.h"
#include "Foundation/Formatting/Iso8601.h"
#include "Foundation/Time/Date.h"
#include "Platform/Crypto/P256SigningKey.h"
#include "Platform/Crypto/Sha256.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zentavo::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytesOf(const std::string& text) { return {text.begin(), text.end()}; }
inline std::string textOf(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// The static is created on first use and then shared. Signing and publicKeyBase64() have to use
// the same pair, or no manifest made here would verify.
inline const platform::P256SigningKey& signingKey() {
    static const platform::P256SigningKey key = platform::P256SigningKey::generate();
    return key;
}
inline std::string publicKeyBase64() { return base64Encode(signingKey().subjectPublicKeyInfo()); }

// 2026-12-01T00:00:00Z
inline constexpr Date referenceNow{1'796'083'200};

inline std::string stamp(Date date) { return iso8601String(date.timeIntervalSince1970); }
// Adds quotes but escapes nothing, so the text must not contain quotes, backslashes or control
// characters.
inline std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// JSON members as raw text, in order; a test replaces, removes or adds one.
using Members = std::vector<std::pair<std::string, std::string>>;

// Replaces the first member with this key in place, keeping the order, or appends a new one. The
// value is raw JSON, so a string has to go through quoted() first.
inline void set(Members& members, const std::string& key, const std::string& rawJson) {
    for (auto& member : members) {
        if (member.first == key) {
            member.second = rawJson;
            return;
        }
    }
    members.emplace_back(key, rawJson);
}
// Drops every member with this key; a key that is not there changes nothing.
inline void remove(Members& members, const std::string& key) {
    members.erase(std::remove_if(members.begin(), members.end(), [&](const auto& m) { return m.first == key; }),
                  members.end());
}
inline std::string object(const Members& members) {
    std::string text = "{";
    for (const auto& [key, value] : members) {
        // A length above 1 means that a member already follows the brace. For a=1 and b=2 the text
        // is 1 long at first, so no comma, then 6 long, so a comma, giving {"a":1,"b":2}. An empty
        // list gives {}.
        if (text.size() > 1) text += ",";
        text += quoted(key) + ":" + value;
    }
    return text + "}";
}

// An approved payload valid around `now`, revised at `revision`, naming a logo with this digest.
inline Members approvedPayload(const std::string& logoSHA256, Date now = referenceNow, Date revision = referenceNow) {
    // The dates follow `now`, from three days before it to seven days after, while revisionAt
    // follows its own argument, so a test can age the revision without touching the validity. The
    // logo address has to equal the one the table transport answers.
    return {{"schemaVersion", "1"},
            {"donorId", quoted("donor-42")},
            {"displayName", quoted("Ada Lovelace")},
            {"title", quoted("Top Donor of December")},
            {"websiteUrl", quoted("https://ada.example.org/about?ref=zentavo")},
            {"logoUrl", quoted("https://zentavo.app/api/top-donor/assets/donor-42.png")},
            {"logoSHA256", quoted(logoSHA256)},
            {"donationAmountUsd", "1250.50"},
            {"currency", quoted("USD")},
            {"confirmedAt", quoted(stamp(now.addingTimeInterval(-86'400 * 3)))},
            {"updatedAt", quoted(stamp(now.addingTimeInterval(-86'400)))},
            {"revisionAt", quoted(stamp(revision))},
            {"validFrom", quoted(stamp(now.addingTimeInterval(-86'400)))},
            {"validUntil", quoted(stamp(now.addingTimeInterval(86'400 * 7)))},
            {"status", quoted("approved")}};
}

inline Members fallbackPayload(Date now = referenceNow, Date revision = referenceNow) {
    Members members = approvedPayload("", now, revision);
    // The members stay present with empty strings, as opposed to being removed. Dates and currency
    // are kept from the approved payload.
    for (const char* key : {"donorId", "displayName", "title", "websiteUrl", "logoUrl", "logoSHA256"}) {
        set(members, key, quoted(""));
    }
    set(members, "donationAmountUsd", "0");
    set(members, "status", quoted("fallback"));
    return members;
}

// The envelope members around payload bytes, signed over exactly those bytes.
inline Members envelopeMembers(const std::string& payloadText) {
    const Bytes payload = bytesOf(payloadText);
    // The signature covers the raw payload bytes, before base64. The other envelope members are
    // outside it, so changing one of them leaves the signature valid.
    return {{"schemaVersion", "1"},
            {"algorithm", quoted("ECDSA_P256_SHA256_P1363")},
            {"keyId", quoted("zentavo-top-donor-2026-01")},
            {"payload", quoted(base64Encode(payload))},
            {"signature", quoted(base64Encode(signingKey().sign(payload)))}};
}

inline Bytes signedManifest(const Members& payload) { return bytesOf(object(envelopeMembers(object(payload)))); }

// A PNG of solid colour; `beforeData` chunks (type and data) are placed between IHDR and IDAT.
inline Bytes png(std::uint32_t width, std::uint32_t height,
                 const std::vector<std::pair<std::string, Bytes>>& beforeData = {}) {
    Bytes out{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    const auto put32 = [](Bytes& to, std::uint32_t v) {
        // Most significant byte first, as PNG requires: 96 becomes 00 00 00 60.
        for (int shift = 24; shift >= 0; shift -= 8) to.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    const auto chunk = [&](const std::string& type, const Bytes& data) {
        // The length counts the data alone, while the checksum below covers type and data
        // together; that is why both are joined in `typed` first.
        put32(out, static_cast<std::uint32_t>(data.size()));
        Bytes typed(type.begin(), type.end());
        typed.insert(typed.end(), data.begin(), data.end());
        out.insert(out.end(), typed.begin(), typed.end());
        put32(out, static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
    };
    Bytes header;
    put32(header, width);
    put32(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA
    chunk("IHDR", header);
    for (const auto& [type, data] : beforeData) chunk(type, data);
    Bytes raw;
    // One filter byte plus four bytes per pixel in each row: 96 by 64 gives 385 * 64 = 24,640
    // bytes. Widening to size_t first keeps the product out of 32-bit arithmetic.
    raw.reserve((std::size_t{width} * 4 + 1) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        // Filter type 0: the row's bytes are stored as they are.
        raw.push_back(0);
        for (std::uint32_t x = 0; x < width; ++x) raw.insert(raw.end(), {200, 30, 40, 255});
    }
    // compressBound gives the worst case to allocate. compress() then overwrites the variable with
    // the real size, and the resize cuts off the unused tail, which would otherwise end up in
    // IDAT.
    uLongf compressedSize = compressBound(static_cast<uLong>(raw.size()));
    Bytes compressed(compressedSize);
    compress(compressed.data(), &compressedSize, raw.data(), static_cast<uLong>(raw.size()));
    compressed.resize(compressedSize);
    chunk("IDAT", compressed);
    chunk("IEND", {});
    return out;
}

inline std::string digestOf(const Bytes& bytes) { return platform::sha256Hex(bytes); }

}  // namespace zentavo::testing
