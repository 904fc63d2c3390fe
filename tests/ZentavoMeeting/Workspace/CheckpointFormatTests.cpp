/*
 * Pins the stored form of a transcription checkpoint and the rules for accepting one. The identity
 * is encoded as canonical JSON whose digest names the file; identity and response together form
 * the payload, which is wrapped in an envelope as Base64 beside its own digest and a storage
 * version. Reading back goes through the same layers, and a file that fails at one of them yields
 * no response. The remaining tests cover the rules for the response itself, the payload size limit
 * and the error texts.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Formatting/Base64.h"
#include "Foundation/Json/Json.h"
#include "CheckpointFixtures.h"

namespace zentavo::meeting {

namespace checkpoint_format_tests {
namespace {

using Store = AtomicMeetingTranscriptionCheckpointStore;
using StoreError = MeetingTranscriptionCheckpointStoreError;
namespace fx = checkpoint_fixtures;

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }
std::string textOf(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Returns nullopt for an accepted response and otherwise the error case, so a test can tell a
// refusal for the expected reason from another one.
std::optional<StoreError::Case> validationFailure(const TranscriptionResponse& response,
                                                  const MeetingTranscriptionCheckpointIdentity& identity) {
    try {
        Store::validate(response, identity);
        return std::nullopt;
    } catch (const StoreError& error) {
        return error.errorCase();
    }
}

TEST(CheckpointFormat, DigestTextAndControlCharacters) {
    // The widely published SHA-256 test value for "abc", which checks both the hash and the
    // lower-case hex form.
    EXPECT_EQ(Store::sha256Hex(bytesOf("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Letters outside ASCII and a trailing space are allowed. The check goes beyond ASCII
    // controls, since the invisible U+200B is refused as well.
    EXPECT_TRUE(Store::containsNoControlCharacters("Grüße, 世界 "));
    EXPECT_FALSE(Store::containsNoControlCharacters("a\tb"));
    EXPECT_FALSE(Store::containsNoControlCharacters("zero\u200Bwidth"));  // Cf
}

TEST(CheckpointFormat, FileNameIsDigestOfCanonicalIdentityJson) {
    // Canonical means sorted keys, no whitespace, arrays in their given order, and an unset model
    // version left out instead of written as null. A change to any of this changes the digest, so
    // files already stored would no longer be found under their names.
    const std::string expectedJson =
        R"({"partByteCount":4096,"partDigest":{"algorithm":"sha256","hexadecimalValue":")" + std::string(64, 'b') +
        R"("},"partEndMilliseconds":120000,"partStartMilliseconds":60000,"provider":{"modelID":"whisper-1","providerID":"openai"},)"
        R"("recordingDigest":{"algorithm":"sha256","hexadecimalValue":")" + std::string(64, 'a') +
        R"("},"requestSchemaVersion":{"major":1,"minor":0},"transcriptionConfiguration":{"knownSpeakerNames":["Ada"],)"
        R"("languageHints":["en","de"],"requestSpeakerDiarization":true,"vocabularyHints":["Zentavo"]}})";
    EXPECT_EQ(json::encode(fx::identity(), Store::encoder()), expectedJson);

    const std::string name = Store::checkpointFileName(fx::identity());
    EXPECT_EQ(name, Store::sha256Hex(bytesOf(expectedJson)) + ".checkpoint");
    // 64 hex digits plus the 11 characters of ".checkpoint" make 75.
    EXPECT_EQ(name.size(), 75u);
    EXPECT_EQ(Store::checkpointFileName(fx::identity()), name);

    // One byte more in the part size, or the same language hints in another order, is a different
    // request and must get its own file.
    auto otherSize = fx::identity();
    otherSize.partByteCount += 1;
    auto reordered = fx::identity();
    reordered.transcriptionConfiguration.languageHints = {"de", "en"};
    EXPECT_NE(Store::checkpointFileName(otherSize), name);
    EXPECT_NE(Store::checkpointFileName(reordered), name);
    EXPECT_EQ(Store::checkpointFileName(otherSize).size(), 75u);
}

TEST(CheckpointFormat, EnvelopeCarriesBase64PayloadAndItsDigest) {
    const auto file = textOf(Store::checkpointBytes(fx::response(), fx::identity()));
    const std::string prefix = R"({"payload":")";
    // rfind limited to position 0 is a starts-with test.
    ASSERT_EQ(file.rfind(prefix, 0), 0u);
    // The Base64 alphabet has no quotation mark, so the next one ends the payload.
    const auto payloadEnd = file.find('"', prefix.size());
    const std::string base64 = file.substr(prefix.size(), payloadEnd - prefix.size());
    const auto payload = base64Decode(base64);
    ASSERT_TRUE(payload);
    // The digest covers the decoded payload bytes, not their Base64 text. Comparing the whole rest
    // of the file also proves that nothing follows the version.
    EXPECT_EQ(file.substr(payloadEnd), R"(","payloadSHA256":")" + Store::sha256Hex(*payload) + R"(","storageSchemaVersion":1})");

    const std::string payloadText = textOf(*payload);
    EXPECT_EQ(payloadText.rfind(R"({"identity":{"partByteCount":4096,)", 0), 0u);
    EXPECT_NE(payloadText.find(R"(},"response":{"provider":{"modelID":"whisper-1","providerID":"openai"},"schemaVersion":)"), std::string::npos);
    EXPECT_NE(payloadText.find(R"("createdAt":1765546000125)"), std::string::npos);  // milliseconds
    EXPECT_NE(payloadText.find(R"("audio/part-1.m4a")"), std::string::npos);          // solidus unescaped
}

TEST(CheckpointFormat, AcceptsOwnBytesAndRejectsEveryAlteredFile) {
    const auto identity = fx::identity();
    const auto good = Store::checkpointBytes(fx::response(), identity);
    EXPECT_EQ(Store::acceptedResponse(good, identity), fx::response());

    const std::string text = textOf(good);
    // The searched key text is 17 characters long, so this is the index of the first digest digit.
    const auto digestAt = text.find(R"("payloadSHA256":")") + 17;
    std::string upperDigest = text;
    // The digits keep their value but change case, so the stored digest must match as text.
    for (std::size_t i = digestAt; i < digestAt + 64; ++i) upperDigest[i] = static_cast<char>(std::toupper(upperDigest[i]));
    std::string wrongDigest = text;
    // Puts in another valid hex digit, so the digest stays well formed and only the comparison can
    // fail.
    wrongDigest[digestAt] = wrongDigest[digestAt] == '0' ? '1' : '0';
    std::string version2 = text;
    // The version is the envelope's last entry, so the search from the end finds it and no earlier
    // match.
    version2.replace(version2.rfind(":1}"), 3, ":2}");
    std::string flippedPayload = text;
    // Index 20 lies behind the 12-character prefix, inside the payload. A and B are both Base64
    // letters, so the text still decodes and the digest has to catch the change.
    flippedPayload[20] = flippedPayload[20] == 'A' ? 'B' : 'A';
    // A file stored for this identity is intact in itself; it must be refused because the identity
    // inside its payload differs from the one asked for.
    auto otherIdentity = identity;
    otherIdentity.partByteCount = 1;

    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"truncated", text.substr(0, text.size() / 2)},
        {"not json", "checkpoint"},
        {"foreign json", R"({"hello":"world"})"},
        {"upper-case digest", upperDigest},
        {"wrong digest", wrongDigest},
        {"storage version 2", version2},
        {"payload altered", flippedPayload},
        {"empty payload", R"({"payload":"","payloadSHA256":")" + Store::sha256Hex({}) + R"(","storageSchemaVersion":1})"},
        {"stored for another identity", textOf(Store::checkpointBytes(fx::response(), otherIdentity))},
    };
    for (const auto& c : cases) {
        // Refusal is an empty result and not an exception; a throw would fail the test.
        EXPECT_FALSE(Store::acceptedResponse(bytesOf(c.bytes), identity)) << c.name;
    }
}

TEST(CheckpointFormat, ResponseValidationRules) {
    using Mutation = std::function<void(TranscriptionResponse&, MeetingTranscriptionCheckpointIdentity&)>;
    const auto segments = [](TranscriptionResponse& r) -> std::vector<TranscriptSegment>& { return r.transcript.segments; };
    // Each row changes a valid pair, and many come in twos around a limit: a segment ending at
    // 60000 passes and one at 60001 fails, 128 bytes of language tag pass and 129 fail. Segments
    // may overlap or share a start, as long as no start precedes the one before it. Line breaks
    // and tabs are tolerated at the ends of segment text but not inside it, while in a word even a
    // trailing tab is refused.
    const struct {
        const char* name;
        Mutation mutate;
        bool accepted;
    } cases[] = {
        {"as built", [](auto&, auto&) {}, true},
        {"segment ends at the part's duration", [&](auto& r, auto&) { segments(r)[1] = fx::segment("seg-2", 30'000, 60'000); }, true},
        {"segment ends 1 ms after the duration", [&](auto& r, auto&) { segments(r)[1] = fx::segment("seg-2", 30'000, 60'001); }, false},
        {"two segments with the same start", [&](auto& r, auto&) { segments(r)[1] = fx::segment("seg-2", 0, 10); }, true},
        {"segment starts before the one before it", [&](auto& r, auto&) {
             // Both segments stay inside the part and do not overlap, so their order is the only
             // thing wrong.
             segments(r)[0] = fx::segment("seg-1", 40'000, 50'000);
             segments(r)[1] = fx::segment("seg-2", 10'000, 20'000);
         }, false},
        {"duplicate segment identifier", [&](auto& r, auto&) { segments(r)[1].id = TranscriptSegmentID("seg-1"); }, false},
        {"empty segment range", [&](auto& r, auto&) { segments(r)[1] = fx::segment("seg-2", 30'000, 30'000); }, false},
        {"segment text only spaces", [&](auto& r, auto&) { segments(r)[0].text = "   "; }, false},
        {"segment text with a line break inside", [&](auto& r, auto&) { segments(r)[0].text = "a\nb"; }, false},
        {"segment text with line breaks at the ends", [&](auto& r, auto&) { segments(r)[0].text = "\nab\t"; }, true},
        {"word of one letter with spaces around", [&](auto& r, auto&) { segments(r)[0].words[0].text = " a "; }, true},
        {"word with a tab at its end", [&](auto& r, auto&) { segments(r)[0].words[0].text = "a\t"; }, false},
        {"word before its segment", [&](auto& r, auto&) {
             // Starts 1 ms before the segment's own start at 30000.
             segments(r)[1].words[0].timeRange = fx::span(29'999, 30'001);
         }, false},
        {"word after its segment", [&](auto& r, auto&) { segments(r)[0].words[0].timeRange = fx::span(0, 30'001); }, false},
        {"empty word range", [&](auto& r, auto&) { segments(r)[0].words[0].timeRange = fx::span(5, 5); }, false},
        {"unknown speaker", [&](auto& r, auto&) { segments(r)[0].speakerID = SpeakerID("s9"); }, false},
        {"no speaker", [&](auto& r, auto&) { segments(r)[0].speakerID.reset(); }, true},
        {"duplicate speaker", [](auto& r, auto&) { r.transcript.speakers.push_back(r.transcript.speakers[0]); }, false},
        {"speakers equal as Unicode text", [](auto& r, auto&) {
             // The same name once with a composed é and once as e plus a combining accent: the
             // bytes differ, but Unicode treats them as equal, so they count as a duplicate
             // speaker.
             r.transcript.speakers[0].id = SpeakerID("Jos\u00E9");
             r.transcript.speakers.push_back({SpeakerID("Jose\u0301"), "Jos\u00E9", std::nullopt, false});
         }, false},
        {"segment names its speaker in another normal form", [&](auto& r, auto&) {
             // The same equality also has to hold when a segment looks up its speaker.
             r.transcript.speakers[0].id = SpeakerID("Jos\u00E9");
             segments(r)[0].speakerID = SpeakerID("Jose\u0301");
             // Renaming the only speaker leaves this segment's s1 unknown, which would cause a
             // refusal of its own.
             segments(r)[1].speakerID.reset();
         }, true},
        {"blank speaker name", [](auto& r, auto&) { r.transcript.speakers[0].displayName = " \n"; }, false},
        {"provider gains a model version", [](auto& r, auto&) { r.provider.modelVersion = "2024"; }, false},
        {"response schema 1.1 for request 1.0", [](auto& r, auto&) { r.schemaVersion = {1, 1}; }, false},
        {"schema 2.0 throughout", [](auto& r, auto& i) {
             // All three versions agree, so no mismatch is involved; major version 2 itself is
             // refused.
             r.schemaVersion = {2, 0};
             r.transcript.schemaVersion = {2, 0};
             i.requestSchemaVersion = {2, 0};
         }, false},
        {"transcript minor differs", [](auto& r, auto&) { r.transcript.schemaVersion = {1, 1}; }, false},
        {"language tag of 128 bytes", [](auto& r, auto&) { r.transcript.languageTags = {std::string(128, 'x')}; }, true},
        {"language tag of 129 bytes", [](auto& r, auto&) { r.transcript.languageTags = {std::string(129, 'x')}; }, false},
        {"32 language tags", [](auto& r, auto&) { r.transcript.languageTags.assign(32, "en"); }, true},
        {"33 language tags", [](auto& r, auto&) { r.transcript.languageTags.assign(33, "en"); }, false},
        {"empty language tag", [](auto& r, auto&) { r.transcript.languageTags = {""}; }, false},
        {"recipe version of 512 bytes", [](auto& r, auto&) { r.transcript.provenance.recipeVersion = std::string(512, 'r'); }, true},
        {"recipe version of 513 bytes", [](auto& r, auto&) { r.transcript.provenance.recipeVersion = std::string(513, 'r'); }, false},
        {"empty input artifact", [&](auto& r, auto&) { segments(r)[1].provenance.inputArtifactIDs = {""}; }, false},
        {"part ends before it starts", [](auto&, auto& i) { i.partEndMilliseconds = 0; }, false},
        {"part length overflows", [](auto&, auto& i) {
             // The difference of these two does not fit in 64 signed bits, so the length must be
             // refused rather than wrap around to a usable number.
             i.partStartMilliseconds = INT64_MIN;
             i.partEndMilliseconds = INT64_MAX;
         }, false},
        {"no segments for a reversed part", [](auto& r, auto& i) {
             // The part's length is only held against segments: the same reversed part is refused
             // in an earlier row that has segments, and accepted here without them.
             i.partEndMilliseconds = 0;
             r.transcript.segments.clear();
         }, true},
    };
    for (const auto& c : cases) {
        // Built anew for each row, so no mutation carries over to the next one.
        auto response = fx::response();
        auto identity = fx::identity();
        c.mutate(response, identity);
        const auto failure = validationFailure(response, identity);
        if (c.accepted) {
            EXPECT_EQ(failure, std::nullopt) << c.name;
        } else {
            // The exact case is required, so a refusal for another reason does not pass.
            EXPECT_EQ(failure, StoreError::Case::invalidResponse) << c.name;
        }
    }
}

// The transcript's provenance is padded with input artifact identifiers until the payload JSON
// has exactly the wanted size.
TranscriptionResponse responseWithPayloadSize(std::size_t wanted) {
    auto response = fx::response();
    auto& ids = response.transcript.provenance.inputArtifactIDs;
    // Measures by storing for real and decoding what lies after the 12-character prefix. It works
    // only below the size limit, because storing throws above it, so the size is measured once
    // while small and the rest is arithmetic.
    const auto payloadSize = [&] {
        const auto file = Store::checkpointBytes(response, fx::identity());
        const std::string text(file.begin(), file.end());
        const auto end = text.find('"', 12);
        return base64Decode(text.substr(12, end - 12))->size();
    };
    ids.push_back("x");
    const std::size_t base = payloadSize();  // each further identifier of n bytes adds n + 3
    const std::size_t chunk = 2'000;
    // The subtraction is unsigned, so the wanted size must not be below the base size.
    std::size_t missing = wanted - base;
    // Each pass uses up 2003 bytes and runs only while more than 2013 are missing, so more than 10
    // always remain. With 5000 missing, two passes leave 994.
    while (missing > chunk + 3 + 10) {
        ids.push_back(std::string(chunk, 'p'));
        missing -= chunk + 3;
    }
    // Lengthening an existing identifier adds no quotes or comma, so each letter counts as exactly
    // one byte and the total comes out right.
    ids.back() += std::string(missing, 'q');
    return response;
}

TEST(CheckpointFormat, PayloadSizeLimit) {
    // The limit of 15,000,000 bytes is inclusive and applies to the payload JSON before Base64
    // makes it longer.
    EXPECT_NO_THROW((void)Store::checkpointBytes(responseWithPayloadSize(15'000'000), fx::identity()));
    try {
        (void)Store::checkpointBytes(responseWithPayloadSize(15'000'001), fx::identity());
        // Reached only when nothing was thrown; without it, a missing limit would go unnoticed.
        ADD_FAILURE() << "a payload above the limit was stored";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.message(), "The completed transcription part could not be validated for local recovery.");
    }
}

TEST(CheckpointFormat, ErrorTexts) {
    // The messages are compared word for word, so rewording one means changing it here too.
    EXPECT_EQ(StoreError::invalidIdentity().message(), "The prepared audio checkpoint identity is invalid.");
    EXPECT_EQ(StoreError::storageUnavailable().message(),
              "Zentavo could not access durable local transcription recovery storage.");
}

}  // namespace
}  // namespace checkpoint_format_tests

}  // namespace zentavo::meeting
