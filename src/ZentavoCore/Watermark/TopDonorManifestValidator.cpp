/*
 * Decides whether a downloaded manifest and its logo may be used, and throws a
 * TopDonorWatermarkError of a fitting kind when they may not. validateEnvelope() checks the outer
 * JSON and the configuration, verifies the signature over the payload bytes, and only then parses
 * them and passes the fields to validatePayload(). validateLogo() later ties the picture to that
 * payload through its SHA-256 digest, so it needs a payload that has already been validated. The
 * static functions judge single URLs, identifiers and texts and keep no state.
 */
#include "ZentavoCore/Watermark/TopDonorManifestValidator.h"

#include "Foundation/Formatting/Base64.h"
#include "Foundation/Formatting/Iso8601.h"
#include "Foundation/Json/Json.h"
#include "Foundation/Json/NumberLiterals.h"
#include "Foundation/Text/TextOperations.h"
#include "Foundation/Text/Unicode.h"
#include "Platform/Crypto/P256PublicKey.h"
#include "Platform/Crypto/Sha256.h"
#include "Platform/Graphics/BitmapCanvas.h"
#include "Platform/Net/UrlComponents.h"
#include "ZentavoCore/Watermark/PngImageInfo.h"
#include "ZentavoCore/Watermark/TopDonorWatermarkError.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>
#include <vector>

namespace zentavo::core {

namespace {

using DonorErrorKind = TopDonorWatermarkError::Kind;
using platform::UrlComponents;

// How far updatedAt and revisionAt may lie ahead of the local clock. validFrom gets no such
// allowance.
constexpr double futureAllowanceSeconds = 300;
// 35 days, or 3,024,000 seconds.
constexpr double longestValidityWindowSeconds = 35 * 24 * 60 * 60;
constexpr std::uint32_t smallestLogoSide = 32;
constexpr std::uint32_t largestLogoSide = 2'048;
constexpr std::string_view logoPathPrefix = "/api/top-donor/assets/";

[[noreturn]] void fail(DonorErrorKind kind) { throw TopDonorWatermarkError(kind); }

bool equalsIgnoringCase(const std::optional<std::string>& text, std::string_view expected) {
    return text && asciiLowercased(*text) == asciiLowercased(expected);
}

bool isAsciiAlphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isDefaultPort(const std::optional<std::uint32_t>& port) { return !port || *port == 443; }

std::string_view textOf(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Whether the document is an object whose keys are exactly `expected`.
bool hasExactKeys(const json::Decoder& decoder, std::initializer_list<std::string_view> expected) {
    if (!decoder.isObject()) return false;
    const std::vector<std::string> keys = decoder.keys();
    // The set makes the comparison independent of key order. With equal sizes, finding every
    // expected name also proves that no other key is present, as long as the expected names are
    // distinct.
    const std::set<std::string, std::less<>> present(keys.begin(), keys.end());
    if (present.size() != expected.size()) return false;
    return std::all_of(expected.begin(), expected.end(), [&](std::string_view key) { return present.contains(key); });
}

// RFC 3339 with fractional seconds, else without.
Date timestamp(const json::Decoder& decoder, std::string_view key) {
    const std::string text = decoder.decode<std::string>(key);
    if (const auto seconds = parseIso8601(text, true, Iso8601Offset::colonRequired)) return Date{*seconds};
    if (const auto seconds = parseIso8601(text, false, Iso8601Offset::colonRequired)) return Date{*seconds};
    // No return follows, so the failure has to leave as an exception, which validateEnvelope()
    // reports as invalidPayload.
    decoder.nested(key).failCorrupted("Expected an ISO-8601 timestamp.");
}

TopDonorManifestPayload decodePayload(const json::Decoder& d) {
    TopDonorManifestPayload payload;
    payload.schemaVersion = d.decode<std::int64_t>("schemaVersion");
    payload.donorId = d.decode<std::string>("donorId");
    payload.displayName = d.decode<std::string>("displayName");
    payload.title = d.decode<std::string>("title");
    payload.websiteUrl = d.decode<std::string>("websiteUrl");
    payload.logoUrl = d.decode<std::string>("logoUrl");
    payload.logoSHA256 = d.decode<std::string>("logoSHA256");
    // Reads the amount from its literal text instead of a parsed double, so the decoder must have
    // been built with the number literals kept.
    const auto amount = ExactDecimal::parse(d.nested("donationAmountUsd").numberLiteral());
    if (!amount) d.nested("donationAmountUsd").failCorrupted("The amount is not a representable decimal.");
    payload.donationAmountUsd = *amount;
    payload.currency = d.decode<std::string>("currency");
    payload.confirmedAt = timestamp(d, "confirmedAt");
    payload.updatedAt = timestamp(d, "updatedAt");
    payload.revisionAt = timestamp(d, "revisionAt");
    payload.validFrom = timestamp(d, "validFrom");
    payload.validUntil = timestamp(d, "validUntil");
    payload.status = d.decode<std::string>("status");
    return payload;
}

bool isLowercaseHexDigest(std::string_view text) {
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

// The order of the checks decides which error a caller sees. Size and content type come before
// parsing, and the payload is not interpreted until its signature has been verified. The result
// holds both the envelope and the decoded payload.
std::pair<TopDonorSignedEnvelope, TopDonorManifestPayload> TopDonorManifestValidator::validateEnvelope(
    std::span<const std::uint8_t> bytes, const std::optional<std::string>& mimeType, Date now) const {
    if (bytes.size() > TopDonorWatermarkConfiguration::manifestMaximumBytes) fail(DonorErrorKind::responseTooLarge);
    if (!mimeType || asciiLowercased(*mimeType) != "application/json") fail(DonorErrorKind::invalidContentType);

    json::Value envelopeDocument;
    try {
        envelopeDocument = json::parse(textOf(bytes));
    } catch (const std::exception&) {
        fail(DonorErrorKind::invalidEnvelope);
    }
    const json::Decoder envelopeDecoder(envelopeDocument, {});
    // An additional key is refused just like a missing one, so a new envelope field needs a change
    // here too.
    if (!hasExactKeys(envelopeDecoder, {"schemaVersion", "algorithm", "keyId", "payload", "signature"})) {
        fail(DonorErrorKind::invalidEnvelope);
    }

    // Checked after the envelope's outer shape, so a malformed response reports invalidEnvelope
    // even when the configuration is unusable as well.
    if (!isPinnedManifestURL(configuration_.manifestURL) || !configuration_.publicKeySPKIDERBase64) {
        fail(DonorErrorKind::invalidConfiguration);
    }
    const auto keyBytes = base64Decode(*configuration_.publicKeySPKIDERBase64);
    // A key that is not valid Base64 and one that is not a usable P-256 key both end as
    // invalidConfiguration.
    const auto key = keyBytes ? platform::P256PublicKey::fromSubjectPublicKeyInfo(*keyBytes) : std::nullopt;
    if (!key) fail(DonorErrorKind::invalidConfiguration);

    TopDonorSignedEnvelope envelope;
    try {
        envelope = TopDonorSignedEnvelope::decode(envelopeDecoder);
    } catch (const std::exception&) {
        fail(DonorErrorKind::invalidEnvelope);
    }
    // The algorithm and key identifier are compared with fixed values and do not select anything:
    // the verification below uses the configured key whatever the envelope says.
    if (envelope.schemaVersion != TopDonorSignedEnvelope::supportedSchemaVersion ||
        envelope.algorithm != TopDonorSignedEnvelope::supportedAlgorithm ||
        envelope.keyId != TopDonorSignedEnvelope::supportedKeyId) {
        fail(DonorErrorKind::invalidEnvelope);
    }
    // The signature covers these decoded bytes, and the same bytes are parsed later. Serialising
    // the JSON again could change spacing or key order and break the verification.
    const auto payloadBytes = base64Decode(envelope.payload);
    if (!payloadBytes || payloadBytes->size() > TopDonorWatermarkConfiguration::payloadMaximumBytes) {
        fail(DonorErrorKind::invalidEnvelope);
    }
    const auto signature = base64Decode(envelope.signature);
    // A signature of the wrong form counts as a broken envelope; invalidSignature is kept for a
    // well-formed one that does not match.
    if (!signature || !platform::P256PublicKey::isValidRawSignature(*signature)) fail(DonorErrorKind::invalidEnvelope);
    if (!key->verifies(*signature, *payloadBytes)) fail(DonorErrorKind::invalidSignature);

    TopDonorManifestPayload payload;
    try {
        // The literals are filled by the parser and read through the decoder, so they must outlive
        // it.
        json::NumberLiterals literals;
        const json::Value payloadDocument = json::parseKeepingNumberLiterals(textOf(*payloadBytes), literals);
        const json::Decoder payloadDecoder(payloadDocument, {.keepNumberLiterals = true}, &literals);
        if (!hasExactKeys(payloadDecoder,
                          {"schemaVersion", "donorId", "displayName", "title", "websiteUrl", "logoUrl", "logoSHA256",
                           "donationAmountUsd", "currency", "confirmedAt", "updatedAt", "revisionAt", "validFrom",
                           "validUntil", "status"})) {
            fail(DonorErrorKind::invalidPayload);
        }
        payload = decodePayload(payloadDecoder);
    } catch (const TopDonorWatermarkError&) {
        // Lets the error from the key check above pass unchanged, while parser and decoder
        // failures are converted below.
        throw;
    } catch (const std::exception&) {
        fail(DonorErrorKind::invalidPayload);
    }
    // Stays outside the try block, as its errors already have their final kind.
    validatePayload(payload, now);
    return {std::move(envelope), std::move(payload)};
}

// Checks the times first, for both statuses, then the fields that the status calls for. The clock
// value comes from the caller, so a stored payload can be judged again at a later time.
void TopDonorManifestValidator::validatePayload(const TopDonorManifestPayload& p, Date now) const {
    const auto require = [](bool condition) {
        if (!condition) fail(DonorErrorKind::invalidPayload);
    };
    require(p.schemaVersion == 1);
    require(p.confirmedAt <= p.updatedAt);
    require(p.updatedAt <= now.addingTimeInterval(futureAllowanceSeconds));
    require(p.revisionAt <= now.addingTimeInterval(futureAllowanceSeconds));
    // The window is half-open: a manifest applies at the very instant of validFrom and no longer
    // at validUntil.
    require(p.validFrom <= now);
    require(p.validUntil > now);
    // The two checks above already put validUntil after validFrom, so this length is positive;
    // exactly 35 days still passes.
    require(p.validUntil.timeIntervalSince(p.validFrom) <= longestValidityWindowSeconds);

    if (p.status == "fallback") {
        // A fallback must name no donor at all and carry a zero amount, yet its currency still has
        // to be USD. Returning here skips the donor checks, which empty fields would fail.
        require(p.donorId.empty() && p.displayName.empty() && p.title.empty() && p.websiteUrl.empty() &&
                p.logoUrl.empty() && p.logoSHA256.empty());
        require(p.donationAmountUsd.isZero());
        require(p.currency == "USD");
        return;
    }
    // Any other status is refused, so a new one needs its own branch before this line.
    require(p.status == "approved");
    static const ExactDecimal largestAmount = *ExactDecimal::parse("100000000");
    require(p.currency == "USD");
    // A default ExactDecimal is zero, so zero and negative amounts are refused. The upper limit is
    // inclusive: 100000000 passes and 100000000.01 does not.
    require(p.donationAmountUsd > ExactDecimal());
    require(p.donationAmountUsd <= largestAmount);
    require(isSafeIdentifier(p.donorId));
    require(isSafeDisplayText(p.displayName, 100));
    require(isSafeDisplayText(p.title, 160));
    require(isSafePublicHTTPSURL(p.websiteUrl));
    require(isPinnedLogoURL(p.logoUrl, configuration_.manifestURL));
    // Upper-case digits are refused because validateLogo() compares this text character by
    // character with a computed digest.
    require(isLowercaseHexDigest(p.logoSHA256));
}

// Needs a payload that passed validatePayload() with the approved status; a fallback has an empty
// digest, which no file can match.
void TopDonorManifestValidator::validateLogo(std::span<const std::uint8_t> bytes,
                                             const std::optional<std::string>& mimeType,
                                             const TopDonorManifestPayload& payload) const {
    if (bytes.size() > TopDonorWatermarkConfiguration::logoMaximumBytes) fail(DonorErrorKind::responseTooLarge);
    if (!mimeType || asciiLowercased(*mimeType) != "image/png") fail(DonorErrorKind::invalidContentType);
    // The digest comes before any look at the picture, so every altered file reports a mismatch.
    if (platform::sha256Hex(bytes) != payload.logoSHA256) fail(DonorErrorKind::logoDigestMismatch);

    // The header is judged before decoding, so a file declaring a huge picture is never
    // allocated. Other formats carry no PNG signature; an animated PNG holds several pictures.
    const auto info = PngImageInfo::read(bytes);
    // An absent result covers a wrong signature as well as a chunk that runs past the end of the
    // file.
    if (!info || info->imageCount != 1) fail(DonorErrorKind::invalidLogo);
    // Both limits are inclusive, so sides of 32 and 2048 pixels pass; width and height are judged
    // separately and need not be equal.
    const auto inRange = [](std::uint32_t side) { return side >= smallestLogoSide && side <= largestLogoSide; };
    if (!inRange(info->width) || !inRange(info->height)) fail(DonorErrorKind::invalidLogo);
    try {
        // Decoding shows that the pixel data is readable, which the header alone cannot. The
        // picture is then dropped, and its size must agree with the header that was judged above.
        const platform::PixelBuffer picture = platform::decodePng(bytes);
        if (picture.width() != static_cast<int>(info->width) || picture.height() != static_cast<int>(info->height)) {
            fail(DonorErrorKind::invalidLogo);
        }
    } catch (const TopDonorWatermarkError&) {
        throw;
    } catch (const std::exception&) {
        fail(DonorErrorKind::invalidLogo);
    }
}

// Scheme and host ignore case, but the path must match exactly. A missing port and 443 are equal,
// while a query, fragment or credentials refuse the URL.
bool TopDonorManifestValidator::isPinnedManifestURL(std::string_view url) {
    const auto c = UrlComponents::parse(url);
    return c && equalsIgnoringCase(c->scheme, "https") &&
           equalsIgnoringCase(c->host, TopDonorWatermarkConfiguration::serviceHost) && isDefaultPort(c->port) &&
           !c->user && !c->password && !c->query && !c->fragment &&
           c->path == TopDonorWatermarkConfiguration::manifestPath;
}

// The first character must be a letter or digit, so "a.b-1" passes while ".a" and "-a" do not.
bool TopDonorManifestValidator::isSafeIdentifier(std::string_view text) {
    if (text.empty() || characterCount(text) > 128 || !isAsciiAlphanumeric(text.front())) return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return isAsciiAlphanumeric(c) || c == '.' || c == '_' || c == '-'; });
}

// Length and control characters are judged on the trimmed text, so outer white space does not
// count towards the maximum. The caller's text is not changed. UTF-8 is checked first because the
// later steps work on characters.
bool TopDonorManifestValidator::isSafeDisplayText(std::string_view text, std::size_t maximum) {
    if (!isValidUtf8(text)) return false;
    const std::string trimmed = trimming(text);
    return !trimmed.empty() && characterCount(trimmed) <= maximum &&
           !anyScalarIsMember(CharacterClass::controls, trimmed);
}

// Reads four dotted parts as plain decimal, whatever zeros lead them: "0177.0.0.1" gives 177, 0,
// 0, 1. numericIPv4Address() reads the same text as 127.0.0.1.
std::optional<std::array<std::uint32_t, 4>> TopDonorManifestValidator::ipv4Octets(std::string_view host) {
    std::array<std::uint32_t, 4> octets{};
    std::size_t index = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = host.find('.', start);
        const std::string_view piece = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // The index test comes before the write below, so a fifth part cannot run past the array.
        // Empty parts, as in "1..2.3", are refused too.
        if (index == 4 || piece.empty() || !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        // A part too long for 64 bits is reported as an error by from_chars and refused like any
        // value above 255.
        if (error != std::errc{} || end != piece.data() + piece.size() || value > 255) return std::nullopt;
        octets[index++] = static_cast<std::uint32_t>(value);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (index != 4) return std::nullopt;
    return octets;
}

namespace {

// One part of a numeric host as inet_aton reads it: decimal, octal after a leading 0, or
// hexadecimal after 0x. Nothing for anything else or a value past 32 bits.
std::optional<std::uint64_t> numericPart(std::string_view piece) {
    if (piece.empty()) return std::nullopt;
    int base = 10;
    if (piece.size() > 1 && piece[0] == '0' && (piece[1] == 'x' || piece[1] == 'X')) {
        base = 16;
        piece.remove_prefix(2);
        if (piece.empty()) return 0;  // "0x" alone reads as zero
    } else if (piece.size() > 1 && piece[0] == '0') {
        // A lone "0" stays decimal. With octal chosen, "010" reads as 8 and "08" is refused, since
        // 8 is no octal digit.
        base = 8;
        piece.remove_prefix(1);
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value, base);
    // from_chars stops at the first character that does not fit the base, so the end check refuses
    // partly numeric text such as "12a".
    if (error != std::errc{} || end != piece.data() + piece.size() || value > 0xFFFF'FFFFu) return std::nullopt;
    return value;
}

bool isPrivateIPv4(std::uint32_t address) {
    const std::uint32_t a = address >> 24;
    const std::uint32_t b = (address >> 16) & 0xFF;
    if (a == 0 || a == 10 || a == 127 || a >= 224) return true;
    if (a == 169 && b == 254) return true;
    if (a == 172 && b >= 16 && b <= 31) return true;
    if (a == 192 && b == 168) return true;
    return false;
}

// Whether the last label is written as a number (digits, or 0x and hexadecimal digits): such a
// host is an address or no valid host at all, never a name.
bool endsInNumericLabel(std::string_view host) {
    const std::size_t dot = host.rfind('.');
    std::string_view label = dot == std::string_view::npos ? host : host.substr(dot + 1);
    if (label.size() > 1 && label[0] == '0' && (label[1] == 'x' || label[1] == 'X')) {
        label.remove_prefix(2);
        // A bare "0x" leaves an empty label, for which all_of is true, so it counts as numeric
        // just as numericPart() reads it as zero.
        return std::all_of(label.begin(), label.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
    }
    return !label.empty() && std::all_of(label.begin(), label.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Accepts one to four parts in mixed bases, as inet_aton does. "127.1" has two parts: 127 goes
// into the top byte and 1 fills the other three, giving 127.0.0.1.
std::optional<std::uint32_t> TopDonorManifestValidator::numericIPv4Address(std::string_view host) {
    std::array<std::uint64_t, 4> parts{};
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = host.find('.', start);
        // Refuses a fifth part before it could be stored.
        if (count == 4) return std::nullopt;
        const auto part = numericPart(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (!part) return std::nullopt;
        parts[count++] = *part;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // Every part but the last is one byte; the last fills the bytes that remain.
    std::uint64_t address = 0;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (parts[i] > 0xFF) return std::nullopt;
        // Part 0 is shifted by 24 bits, part 1 by 16 and part 2 by 8.
        address |= parts[i] << (8 * (3 - i));
    }
    const std::uint64_t last = parts[count - 1];
    // The last part must fit the bytes left over: below 2^32 when it stands alone, below 2^24
    // after one part and below 256 after three. It therefore cannot overlap the bytes set above.
    if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
    return static_cast<std::uint32_t>(address | last);
}

// Judges the URL text in stages: scheme and credentials, then local names, then numeric hosts in
// both readings. The host is lowercased and loses one final dot before the name checks, which
// depend on that form. A query is allowed here, unlike in the pinned URLs.
bool TopDonorManifestValidator::isSafePublicHTTPSURL(std::string_view url) {
    const auto c = UrlComponents::parse(url);
    if (!c || !equalsIgnoringCase(c->scheme, "https") || !c->host) return false;
    std::string host = lowercased(*c->host);
    if (host.empty() || characterCount(host) > 253) return false;
    if (c->user || c->password || c->fragment) return false;
    if (!isDefaultPort(c->port)) return false;
    // "localhost." and "127.0.0.1." reach the same hosts as without the final dot.
    if (host.back() == '.') host.pop_back();
    // A host of just "." is empty by now, and the checks below expect at least one character.
    if (host.empty()) return false;
    if (host == "localhost" || host.ends_with(".localhost") || host.ends_with(".local")) return false;
    // A resolver reads "127.1", "2130706433", "0x7f000001" and "0177.0.0.1" as addresses: judge
    // the address it would reach, and also the plain decimal reading of zero-padded forms.
    if (const auto o = ipv4Octets(host)) {
        const std::uint32_t decimal = ((*o)[0] << 24) | ((*o)[1] << 16) | ((*o)[2] << 8) | (*o)[3];
        if (isPrivateIPv4(decimal)) return false;
    }
    // Settles every host that reads as an address, so the lines below see only names and malformed
    // numbers.
    if (const auto address = numericIPv4Address(host)) return !isPrivateIPv4(*address);
    if (endsInNumericLabel(host)) return false;
    // A colon within the host means an IPv6 literal, and those are refused altogether.
    return host.find(':') == std::string::npos;
}

// Takes the host from the manifest URL instead of a constant, so the logo must come from the
// server that the manifest is configured for.
bool TopDonorManifestValidator::isPinnedLogoURL(std::string_view logoURL, std::string_view manifestURL) {
    const auto logo = UrlComponents::parse(logoURL);
    const auto manifest = UrlComponents::parse(manifestURL);
    if (!logo || !manifest || !equalsIgnoringCase(logo->scheme, "https")) return false;
    // Two absent hosts count as equal, but one absent host does not match a present one.
    const bool sameHost = (!logo->host && !manifest->host) ||
                          (logo->host && manifest->host && asciiLowercased(*logo->host) == asciiLowercased(*manifest->host));
    return sameHost && isDefaultPort(logo->port) && !logo->user && !logo->password && !logo->query && !logo->fragment &&
           logo->path.starts_with(logoPathPrefix);
}

}  // namespace zentavo::core
