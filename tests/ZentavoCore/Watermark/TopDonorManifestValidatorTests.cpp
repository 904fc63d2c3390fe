/*
 * Feeds signed manifests, website addresses and logos to the validator and compares the error
 * kind, or its absence, with a table. The helpers build a valid input and then break one thing, so
 * a failure points at one rule. Some cases break two things on purpose, and the kind they expect
 * fixes which check runs first. Manifests pass through the envelope checks and the signature
 * before the payload rules apply. Logos are checked separately against the digest in a payload.
 * The address tests cover both the URL check and the two number readers for IPv4 hosts.
 */
#include "ZentavoCore/Watermark/TopDonorManifestValidator.h"
#include "ZentavoCore/Watermark/TopDonorWatermarkError.h"

#include "ZentavoCore/Watermark/WatermarkTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace top_donor_manifest_validator_tests {

using namespace zentavo;
using namespace zentavo::core;
using namespace zentavo::testing;
using Kind = TopDonorWatermarkError::Kind;

namespace {

// Has the form of a digest, 64 lower-case hex digits, which is enough for manifest checks because
// they involve no logo bytes.
const std::string someDigest(64, 'a');
const std::string manifestURL = "https://zentavo.app/api/top-donor/manifest.json";

// By default the validator trusts the test signing key and the real manifest address. Passing
// nullopt as the key gives a configuration without a key, which is different from a key that
// cannot be read.
TopDonorManifestValidator validator(std::optional<std::string> key = publicKeyBase64(), std::string url = manifestURL) {
    return TopDonorManifestValidator(TopDonorWatermarkConfiguration(std::move(url), std::move(key), "/tmp/unused", 4));
}

// The error a manifest yields, or nullopt when it is accepted.
std::optional<Kind> outcome(const TopDonorManifestValidator& v, const Bytes& bytes,
                            std::optional<std::string> mime = "application/json", Date now = referenceNow) {
    // Catches the watermark error type alone. An exception of another type leaves the helper and
    // fails the test instead of passing as a refusal.
    try {
        static_cast<void>(v.validateEnvelope(bytes, mime, now));
        return std::nullopt;
    } catch (const TopDonorWatermarkError& error) {
        return error.kind();
    }
}

// The payload is signed after it was changed, so the signature matches and an error has to come
// from the payload itself.
std::optional<Kind> payloadOutcome(const Members& payload) { return outcome(validator(), signedManifest(payload)); }

// Without an explicit digest the payload gets the digest of the very bytes passed in. Damaged
// pictures therefore get past the digest check and reach the picture checks.
std::optional<Kind> logoOutcome(const Bytes& logo, std::optional<std::string> mime = "image/png",
                                std::optional<std::string> digest = std::nullopt) {
    TopDonorManifestPayload payload;
    payload.logoSHA256 = digest.value_or(digestOf(logo));
    try {
        validator().validateLogo(logo, mime, payload);
        return std::nullopt;
    } catch (const TopDonorWatermarkError& error) {
        return error.kind();
    }
}

// Needed for letters of more than one byte, which the fill constructor of std::string cannot
// repeat.
std::string repeated(const std::string& text, int count) {
    std::string result;
    for (int i = 0; i < count; ++i) result += text;
    return result;
}

// Trailing spaces are legal JSON whitespace, so the document keeps its meaning while its size
// reaches an exact value. The size must not be smaller than the input, as resize would then cut
// it.
Bytes padded(Bytes bytes, std::size_t size) {
    bytes.resize(size, ' ');
    return bytes;
}

}  // namespace

TEST(TopDonorManifestValidator, ReturnsTheVerifiedEnvelopeAndPayload) {
    Members payload = approvedPayload(someDigest);
    set(payload, "updatedAt", quoted("2026-11-30T12:00:00.250Z"));
    set(payload, "validFrom", quoted("2026-11-30T02:00:00+02:00"));
    const Bytes manifest = signedManifest(payload);
    // The MIME type is matched without regard to letter case, hence the mixed spelling.
    const auto [envelope, decoded] = validator().validateEnvelope(manifest, "Application/JSON", referenceNow);

    EXPECT_EQ(envelope.keyId, "zentavo-top-donor-2026-01");
    // The envelope still holds the payload in base64. Decoding it must give the signed bytes
    // unchanged, not a reformatted copy.
    EXPECT_EQ(base64Decode(envelope.payload), bytesOf(object(payload)));
    EXPECT_EQ(decoded.donorId, "donor-42");
    EXPECT_EQ(decoded.donationAmountUsd, *ExactDecimal::parse("1250.5"));
    // The clock stands at 2026-12-01T00:00:00Z. Noon of the day before is 12 hours earlier, and
    // the fraction .250 adds a quarter of a second, so fractions must survive parsing.
    EXPECT_EQ(decoded.updatedAt, referenceNow.addingTimeInterval(-12 * 3600 + 0.25));
    // 02:00 at offset +02:00 is midnight UTC on 30 November, exactly 24 hours before the clock.
    EXPECT_EQ(decoded.validFrom, referenceNow.addingTimeInterval(-24 * 3600));
    EXPECT_EQ(decoded.revisionAt, referenceNow);
}

// The expected order is size, MIME type, envelope members, configuration, envelope values,
// signature. A sixth key without a configured key gives invalidEnvelope, for example, so the
// members are checked before the configuration.
TEST(TopDonorManifestValidator, ChecksTheEnvelopeInItsOrder) {
    const Bytes good = signedManifest(approvedPayload(someDigest));
    // Changes the envelope after the payload was signed. The signature is kept unless the change
    // replaces it, and the payload below it stays valid.
    const auto withEnvelope = [](const std::function<void(Members&)>& change) {
        Members envelope = envelopeMembers(object(approvedPayload(someDigest)));
        change(envelope);
        return bytesOf(object(envelope));
    };
    // Both payloads are padded with spaces to sit on either side of the limit of 32,768 bytes.
    // Each becomes 43,692 base64 characters, so the limit must be applied to the decoded bytes;
    // the whole manifest stays below its own limit of 65,536.
    const std::string bigPayload = object(approvedPayload(someDigest)) + std::string(32'769 - object(approvedPayload(someDigest)).size(), ' ');
    const std::string biggestPayload = object(approvedPayload(someDigest)) + std::string(32'768 - object(approvedPayload(someDigest)).size(), ' ');
    // Used for two cases: base64 with a line break inside, which must not be skipped over, and a
    // signature made over this text. The signature has to cover the decoded payload bytes, so the
    // second one is well formed but does not match.
    const std::string base64Payload = base64Encode(bytesOf(object(approvedPayload(someDigest))));

    struct Case {
        const char* name;
        Bytes bytes;
        std::optional<std::string> mime;
        // Held per case because the key and the manifest address vary as well as the bytes.
        TopDonorManifestValidator checker;
        std::optional<Kind> expected;
    };
    // A signature is malformed when it is not 64 bytes long or when its two numbers are out of
    // range for P-256, as with 64 bytes of 0xFF. That gives invalidEnvelope. A well-formed
    // signature that does not match gives invalidSignature. The manifest address is compared by
    // meaning: capitals in scheme and host and an explicit port 443 are accepted, while a query,
    // another port or another path is refused.
    const Case cases[] = {
        {"exactly the limit", padded(good, 65'536), "application/json", validator(), std::nullopt},
        {"one byte over, wrong type too", padded(good, 65'537), "text/html", validator(), Kind::responseTooLarge},
        {"charset parameter", good, "application/json; charset=utf-8", validator(), Kind::invalidContentType},
        {"no MIME type", good, std::nullopt, validator(), Kind::invalidContentType},
        {"not JSON", bytesOf("{\"schemaVersion\":"), "application/json", validator(), Kind::invalidEnvelope},
        {"array", bytesOf("[1]"), "application/json", validator(), Kind::invalidEnvelope},
        {"sixth key, no key configured", withEnvelope([](Members& m) { set(m, "extra", "1"); }), "application/json",
         validator(std::nullopt), Kind::invalidEnvelope},
        {"missing key", withEnvelope([](Members& m) { remove(m, "keyId"); }), "application/json", validator(),
         Kind::invalidEnvelope},
        {"no key configured", good, "application/json", validator(std::nullopt), Kind::invalidConfiguration},
        {"key not base64", good, "application/json", validator("not base64!"), Kind::invalidConfiguration},
        {"key not P-256", good, "application/json", validator(base64Encode(bytesOf("0123456789"))),
         Kind::invalidConfiguration},
        {"manifest URL with query", good, "application/json", validator(publicKeyBase64(), manifestURL + "?v=2"),
         Kind::invalidConfiguration},
        {"manifest URL on another port", good, "application/json",
         validator(publicKeyBase64(), "https://zentavo.app:8443/api/top-donor/manifest.json"), Kind::invalidConfiguration},
        {"manifest URL with another path", good, "application/json",
         validator(publicKeyBase64(), "https://zentavo.app/api/top-donor/manifest2.json"), Kind::invalidConfiguration},
        {"manifest URL over http", good, "application/json",
         validator(publicKeyBase64(), "http://zentavo.app/api/top-donor/manifest.json"), Kind::invalidConfiguration},
        {"manifest URL on another host", good, "application/json",
         validator(publicKeyBase64(), "https://zentavo.app.example/api/top-donor/manifest.json"), Kind::invalidConfiguration},
        {"manifest URL with port 443 and capitals", good, "application/json",
         validator(publicKeyBase64(), "HTTPS://Zentavo.App:443/api/top-donor/manifest.json"), std::nullopt},
        {"schema version as text", withEnvelope([](Members& m) { set(m, "schemaVersion", quoted("1")); }),
         "application/json", validator(), Kind::invalidEnvelope},
        {"schema version 2", withEnvelope([](Members& m) { set(m, "schemaVersion", "2"); }), "application/json",
         validator(), Kind::invalidEnvelope},
        {"key id in other letter case",
         withEnvelope([](Members& m) { set(m, "keyId", quoted("Zentavo-top-donor-2026-01")); }), "application/json",
         validator(), Kind::invalidEnvelope},
        {"other algorithm", withEnvelope([](Members& m) { set(m, "algorithm", quoted("ECDSA_P256_SHA256_DER")); }),
         "application/json", validator(), Kind::invalidEnvelope},
        {"payload of 32,769 bytes", bytesOf(object(envelopeMembers(bigPayload))), "application/json", validator(),
         Kind::invalidEnvelope},
        {"payload of 32,768 bytes", bytesOf(object(envelopeMembers(biggestPayload))), "application/json", validator(),
         std::nullopt},
        {"payload base64 with a line break",
         withEnvelope([&](Members& m) { set(m, "payload", quoted(base64Payload.substr(0, 8) + "\\n" + base64Payload.substr(8))); }),
         "application/json", validator(), Kind::invalidEnvelope},
        {"signature of 63 bytes", withEnvelope([](Members& m) { set(m, "signature", quoted(base64Encode(Bytes(63, 7)))); }),
         "application/json", validator(), Kind::invalidEnvelope},
        {"signature of 65 bytes", withEnvelope([](Members& m) { set(m, "signature", quoted(base64Encode(Bytes(65, 7)))); }),
         "application/json", validator(), Kind::invalidEnvelope},
        {"signature scalars out of range",
         withEnvelope([](Members& m) { set(m, "signature", quoted(base64Encode(Bytes(64, 0xFF)))); }), "application/json",
         validator(), Kind::invalidEnvelope},
        {"signature over the base64 text",
         withEnvelope([&](Members& m) { set(m, "signature", quoted(base64Encode(signingKey().sign(bytesOf(base64Payload))))); }),
         "application/json", validator(), Kind::invalidSignature},
        {"signed by another key", good, "application/json",
         validator(base64Encode(platform::P256SigningKey::generate().subjectPublicKeyInfo())), Kind::invalidSignature},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(c.checker, c.bytes, c.mime), c.expected) << c.name;
    }
}

// Each case starts from a payload that is accepted and varies it around one rule, mostly with a
// pair of values just inside and just outside a limit.
TEST(TopDonorManifestValidator, AppliesThePayloadRules) {
    const Date now = referenceNow;
    // Gives a time relative to the fixed clock, already quoted for use as a JSON value.
    const auto at = [&](double seconds) { return quoted(stamp(now.addingTimeInterval(seconds))); };
    struct Case {
        const char* name;
        // A function, so that the payload is built when its case runs.
        std::function<Members()> payload;
        bool accepted;
    };
    // Returns a builder that sets one member of an approved payload. It captures by copy because
    // key and value refer to temporaries that are gone when the builder is called. A name that is
    // not present, such as "extra", adds a member instead of replacing one.
    const auto approved = [&](const std::string& key, const std::string& value) {
        return [=] {
            Members m = approvedPayload(someDigest);
            set(m, key, value);
            return m;
        };
    };
    // The same for the fallback payload, whose rules are the reverse in places: its amount must be
    // zero in value, so "0.00" passes, and it must not name a donor or a digest.
    const auto fallback = [&](const std::string& key, const std::string& value) {
        return [=] {
            Members m = fallbackPayload();
            set(m, key, value);
            return m;
        };
    };
    // Moves the confirmation and update times together with the start of the window, keeping
    // confirmation ten seconds before the update. Otherwise a shifted window could fail the rule
    // on their order. With a start one second ahead, the update time is still within the 300
    // seconds allowed, so the refusal comes from the window.
    const auto window = [&](double from, double until) {
        return [=] {
            Members m = approvedPayload(someDigest);
            set(m, "confirmedAt", at(from - 10));
            set(m, "updatedAt", at(from));
            set(m, "validFrom", at(from));
            set(m, "validUntil", at(until));
            return m;
        };
    };
    // The start of the window is inclusive and its end exclusive: "valid from now" passes and
    // "valid until now" fails. From -3600 to 35 * 86,400 - 3600 is 3,024,000 seconds, exactly 35
    // days, and one second more is refused. Names are counted in visible characters: 100 times e
    // with a combining accent is 200 code points and 300 bytes, yet it passes the limit of 100.
    // The amount limit must hold exactly, which the case with 18 decimals shows.
    const Case cases[] = {
        {"sixteenth key", approved("extra", "1"), false},
        {"missing key", [] { Members m = approvedPayload(someDigest); remove(m, "title"); return m; }, false},
        {"amount as text", approved("donationAmountUsd", quoted("5")), false},
        {"timestamp without zone", approved("updatedAt", quoted("2026-11-30T00:00:00")), false},
        {"timestamp as date only", approved("updatedAt", quoted("2026-11-30")), false},
        {"schema version 2", approved("schemaVersion", "2"), false},
        {"confirmed after update", approved("confirmedAt", at(-100)), false},
        {"updated 300 s ahead", approved("updatedAt", at(300)), true},
        {"updated 301 s ahead", approved("updatedAt", at(301)), false},
        {"revised 300 s ahead", approved("revisionAt", at(300)), true},
        {"revised 301 s ahead", approved("revisionAt", at(301)), false},
        {"valid from now", window(0, 3600), true},
        {"valid from a second ahead", window(1, 3600), false},
        {"valid until now", window(-3600, 0), false},
        {"window of exactly 35 days", window(-3600, 35 * 86'400 - 3600), true},
        {"window one second longer", window(-3600, 35 * 86'400 - 3599), false},
        {"largest amount", approved("donationAmountUsd", "100000000"), true},
        {"largest amount in exponent form", approved("donationAmountUsd", "1e8"), true},
        {"a cent above it", approved("donationAmountUsd", "100000000.01"), false},
        {"a tiny fraction above it", approved("donationAmountUsd", "100000000.000000000000000001"), false},
        {"zero amount", approved("donationAmountUsd", "0"), false},
        {"negative amount", approved("donationAmountUsd", "-5"), false},
        {"smallest amount", approved("donationAmountUsd", "0.01"), true},
        {"currency in lower case", approved("currency", quoted("usd")), false},
        {"status in other letter case", approved("status", quoted("Approved")), false},
        {"unknown status", approved("status", quoted("pending")), false},
        {"fallback", [] { return fallbackPayload(); }, true},
        {"fallback with 0.00", fallback("donationAmountUsd", "0.00"), true},
        {"fallback with an amount", fallback("donationAmountUsd", "1"), false},
        {"fallback with a donor", fallback("donorId", quoted("donor-42")), false},
        {"fallback with a digest", fallback("logoSHA256", quoted(someDigest)), false},
        {"fallback in euros", fallback("currency", quoted("EUR")), false},
        {"fallback status in capitals", fallback("status", quoted("FALLBACK")), false},
        {"identifier of 128", approved("donorId", quoted("d" + std::string(127, '1'))), true},
        {"identifier of 129", approved("donorId", quoted("d" + std::string(128, '1'))), false},
        {"identifier starting with -", approved("donorId", quoted("-donor")), false},
        {"identifier with a space", approved("donorId", quoted("donor 42")), false},
        {"identifier with dots and underscores", approved("donorId", quoted("9.donor_x-1")), true},
        {"empty identifier", approved("donorId", quoted("")), false},
        {"name with surrounding spaces", approved("displayName", quoted("  Ada  ")), true},
        {"name of spaces", approved("displayName", quoted("   ")), false},
        {"name with a tab", approved("displayName", quoted("Ada\\tLovelace")), false},
        {"name with a zero-width joiner", approved("displayName", quoted("Ada\u200DLovelace")), false},
        {"name of 100", approved("displayName", quoted(std::string(100, 'n'))), true},
        {"name of 101", approved("displayName", quoted(std::string(101, 'n'))), false},
        {"name of 100 accented letters", approved("displayName", quoted(repeated("e\u0301", 100))), true},
        {"name of 101 accented letters", approved("displayName", quoted(repeated("e\u0301", 101))), false},
        {"title of 160", approved("title", quoted(std::string(160, 't'))), true},
        {"title of 161", approved("title", quoted(std::string(161, 't'))), false},
        {"website over http", approved("websiteUrl", quoted("http://ada.example.org/")), false},
        {"website on a private address", approved("websiteUrl", quoted("https://192.168.1.10/")), false},
        {"logo with a query", approved("logoUrl", quoted("https://zentavo.app/api/top-donor/assets/a.png?v=1")), false},
        {"logo on another host", approved("logoUrl", quoted("https://cdn.example.com/api/top-donor/assets/a.png")), false},
        {"logo outside the assets", approved("logoUrl", quoted("https://zentavo.app/api/top-donor/a.png")), false},
        {"logo at the bare prefix", approved("logoUrl", quoted("https://zentavo.app/api/top-donor/assets/")), true},
        {"logo on port 443", approved("logoUrl", quoted("https://ZENTAVO.app:443/api/top-donor/assets/a.png")), true},
        {"logo over http", approved("logoUrl", quoted("http://zentavo.app/api/top-donor/assets/a.png")), false},
        {"digest in capitals", approved("logoSHA256", quoted(std::string(64, 'A'))), false},
        {"digest too short", approved("logoSHA256", quoted(std::string(63, 'a'))), false},
        {"offset with a colon", approved("validFrom", quoted("2026-11-30T02:00:00+02:00")), true},
        {"offset without a colon", approved("validFrom", quoted("2026-11-30T02:00:00+0200")), false},
        {"fraction and offset without a colon", approved("updatedAt", quoted("2026-11-30T02:00:00.5-0130")), false},
    };
    for (const Case& c : cases) {
        const auto result = payloadOutcome(c.payload());
        if (c.accepted) {
            EXPECT_EQ(result, std::nullopt) << c.name;
        } else {
            // Payload faults share one kind, so the case name in the message is what tells them
            // apart.
            EXPECT_EQ(result, Kind::invalidPayload) << c.name;
        }
    }
}

TEST(TopDonorManifestValidator, AcceptsOnlyPublicHTTPSWebsites) {
    const std::pair<const char*, bool> cases[] = {
        {"https://ada.example.org/", true},          {"https://ada.example.org/x?ref=1", true},
        {"https://172.32.0.1/", true},               {"https://100.64.0.1/", true},
        {"https://8.8.8.8:443/", true},              {"https://192.168.1.10/", false},
        {"https://172.20.0.1/", false},              {"https://172.16.0.1/", false},
        {"https://172.31.255.255/", false},          {"https://169.254.1.1/", false},
        {"https://10.0.0.1/", false},                {"https://127.0.0.1/", false},
        {"https://0.0.0.0/", false},                 {"https://224.0.0.1/", false},
        {"https://255.255.255.255/", false},         {"https://010.0.0.1/", false},
        {"https://[2001:db8::1]/", false},           {"https://printer.local/", false},
        {"https://localhost/", false},               {"https://app.localhost/", false},
        {"https://LOCALHOST/", false},               {"https://ada.example.org:8443/", false},
        {"http://ada.example.org/", false},          {"https://user@ada.example.org/", false},
        {"https://ada.example.org/#top", false},     {"https:///path", false},
        {"ada.example.org", false},                  {"https://ada example.org/", false},
    };
    for (const auto& [url, safe] : cases) {
        EXPECT_EQ(TopDonorManifestValidator::isSafePublicHTTPSURL(url), safe) << url;
    }
    // The host has 254 characters, one more than a DNS name may have, and its first label is over
    // the limit of 63.
    EXPECT_FALSE(TopDonorManifestValidator::isSafePublicHTTPSURL("https://" + std::string(250, 'a') + ".com/"));
}

// Other spellings of internal addresses passed as public websites.
TEST(TopDonorManifestValidator, RefusesEverySpellingOfAnInternalAddress) {
    for (const char* host : {"127.1", "2130706433", "0x7f000001", "0177.0.0.1", "0x7f.0.0.1", "127.0.0.1.", "localhost.",
                             "10.1", "192.168.1", "0X7F.1", "0xa9.0xfe.1.1", "0300.0250.1.1", "3232235777", "0", "0x",
                             "printer.local.", "1.2.3.256", "4294967296", "example.123", "example.0x", "1.2.3.4.5", "08.1.2.3"}) {
        EXPECT_FALSE(TopDonorManifestValidator::isSafePublicHTTPSURL("https://" + std::string(host) + "/")) << host;
    }
    for (const char* host : {"8.8.8.8", "134744072", "0x08080808", "8.8.8.8.", "8.8.2056", "ada.example.org.", "1e100.net"}) {
        EXPECT_TRUE(TopDonorManifestValidator::isSafePublicHTTPSURL("https://" + std::string(host) + "/")) << host;
    }
}

TEST(TopDonorManifestValidator, ReadsNumericHostsAsTheResolverDoes) {
    const std::pair<const char*, std::uint32_t> read[] = {
        {"127.0.0.1", 0x7F000001}, {"127.1", 0x7F000001},   {"2130706433", 0x7F000001}, {"0x7f000001", 0x7F000001},
        {"0177.0.0.1", 0x7F000001}, {"0x7f.0.0.1", 0x7F000001}, {"192.168.1", 0xC0A80001}, {"10.1", 0x0A000001},
        {"1.2.65535", 0x0102FFFF}, {"0", 0},
    };
    for (const auto& [host, address] : read) EXPECT_EQ(TopDonorManifestValidator::numericIPv4Address(host), address) << host;
    // 65536 does not fit the two bytes left to it, 256 does not fit the one byte of a leading
    // part, and 4294967296 is 2^32. 08 has no octal reading. The final dot is refused here,
    // although the URL check accepts 8.8.8.8. with one.
    for (const char* host : {"", "1.2.3.4.5", "1..2", "1.2.3.256", "1.2.65536", "256.1", "4294967296", "08", "0x1g", "a.b", "1.2.3.4."}) {
        EXPECT_EQ(TopDonorManifestValidator::numericIPv4Address(host), std::nullopt) << host;
    }
}

TEST(TopDonorManifestValidator, ReadsIPv4LiteralsStrictly) {
    using Octets = std::array<std::uint32_t, 4>;
    // This reader wants four decimal parts and tolerates leading zeros, unlike the reader above,
    // which also takes short and hexadecimal forms.
    EXPECT_EQ(TopDonorManifestValidator::ipv4Octets("192.168.001.10"), (Octets{192, 168, 1, 10}));
    EXPECT_EQ(TopDonorManifestValidator::ipv4Octets("0.0.0.0"), (Octets{0, 0, 0, 0}));
    // The part with 23 digits is larger than 64 bits can hold. It must give nullopt, neither an
    // exception nor a wrapped value.
    for (const char* host : {"1.2.3", "1.2.3.4.5", "1..3.4", "1.2.3.256", "1.2.3.-4", "a.b.c.d", "1.2.3.4.",
                             "1.2.3.99999999999999999999999", ""}) {
        EXPECT_EQ(TopDonorManifestValidator::ipv4Octets(host), std::nullopt) << host;
    }
}

TEST(TopDonorManifestValidator, ChecksTheLogo) {
    const Bytes good = png(64, 48);
    Bytes corrupted = good;
    // A PNG ends with a 12-byte IEND chunk, preceded by the 4-byte checksum of the last data
    // chunk, so 20 bytes from the end lies in the data before both.
    corrupted[corrupted.size() - 20] ^= 0x55;  // inside the picture data
    const Bytes jpeg{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01};
    Bytes trailing = good;
    // Zeros after the end of the picture bring the file to exactly 524,288 bytes; such trailing
    // bytes are accepted.
    trailing.resize(524'288, 0);
    // Forty bytes cover the 8-byte signature and the 25-byte header chunk, so the size can be read
    // but the picture data is missing.
    Bytes truncated(good.begin(), good.begin() + 40);
    // The first four bytes of acTL hold the number of frames, here 2. The next picture declares 1
    // and is accepted, so it is the count that matters and not the presence of the chunk.
    const Bytes animated = png(64, 64, {{"acTL", {0, 0, 0, 2, 0, 0, 0, 0}}});
    const Bytes oneFrameAnimation = png(64, 64, {{"acTL", {0, 0, 0, 1, 0, 0, 0, 0}}});

    struct Case {
        const char* name;
        Bytes bytes;
        std::optional<std::string> mime;
        std::optional<std::string> digest;
        std::optional<Kind> expected;
    };
    // The order is size, MIME type, digest, picture. A file one byte too large with the wrong type
    // reports its size, and a wrong type with a wrong digest reports the type. Both sides must lie
    // between 32 and 2,048 pixels inclusive, so one side out of range is enough for a refusal.
    const Case cases[] = {
        {"a PNG", good, "image/png", std::nullopt, std::nullopt},
        {"type in capitals", good, "IMAGE/PNG", std::nullopt, std::nullopt},
        {"exactly the limit", trailing, "image/png", std::nullopt, std::nullopt},
        {"one byte over, wrong type too", Bytes(524'289, 1), "image/jpeg", std::nullopt, Kind::responseTooLarge},
        {"JPEG type", good, "image/jpeg", std::string(64, 'f'), Kind::invalidContentType},
        {"no type", good, std::nullopt, std::string(64, 'f'), Kind::invalidContentType},
        {"another digest", good, "image/png", std::string(64, '0'), Kind::logoDigestMismatch},
        {"a JPEG sent as PNG", jpeg, "image/png", std::nullopt, Kind::invalidLogo},
        {"damaged picture data", corrupted, "image/png", std::nullopt, Kind::invalidLogo},
        {"truncated file", truncated, "image/png", std::nullopt, Kind::invalidLogo},
        {"32 by 32", png(32, 32), "image/png", std::nullopt, std::nullopt},
        {"2,048 by 2,048", png(2048, 2048), "image/png", std::nullopt, std::nullopt},
        {"31 by 64", png(31, 64), "image/png", std::nullopt, Kind::invalidLogo},
        {"64 by 31", png(64, 31), "image/png", std::nullopt, Kind::invalidLogo},
        {"2,049 by 100", png(2049, 100), "image/png", std::nullopt, Kind::invalidLogo},
        {"two pictures", animated, "image/png", std::nullopt, Kind::invalidLogo},
        {"an animation of one picture", oneFrameAnimation, "image/png", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(logoOutcome(c.bytes, c.mime, c.digest), c.expected) << c.name;
    }
}

TEST(TopDonorManifestValidator, RefusesADeclaredHugePictureWithoutDecodingIt) {
    // The header claims 60,000 × 60,000 pixels; decoding it would need gigabytes.
    Bytes huge = png(64, 64);
    // Width and height are big-endian 32-bit numbers at offsets 16 and 20. For 64 their upper two
    // bytes are zero, so writing 0xEA60 into the lower two gives 60,000.
    for (const std::size_t at : {16u, 20u}) {
        huge[at + 2] = 0xEA;
        huge[at + 3] = 0x60;
    }
    // The helper computes the digest from the altered bytes, so the refusal cannot come from the
    // digest check.
    EXPECT_EQ(logoOutcome(huge), Kind::invalidLogo);
}

}  // namespace top_donor_manifest_validator_tests
