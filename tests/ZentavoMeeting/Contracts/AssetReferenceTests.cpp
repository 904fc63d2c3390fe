/*
 * Pins how a meeting bundle points at its files and records where content came from. Digests,
 * asset references and provenance records are built directly and through JSON, and the stored
 * values or thrown errors are compared. Broken contract rules surface as MeetingContractError,
 * which compares by value with what its factory functions build, while JSON of the wrong shape
 * surfaces as json::DecodingError. The tests share just the constant digests and the digest
 * helper, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <string>

#include "ZentavoMeeting/Contracts/ArtifactProvenance.h"
#include "ZentavoMeeting/Contracts/MeetingAssetReference.h"
#include "ZentavoMeeting/Contracts/MeetingContractError.h"
#include "ZentavoMeeting/Contracts/MeetingJson.h"

namespace zentavo::meeting {

namespace asset_reference_tests {
namespace {

// Sixty-four digits, the length of a SHA-256 digest in hexadecimal. This and the next constant
// spell the same value in different letter case, so this one is the stored form expected of both.
const std::string lowerDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string upperDigest = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";

ContentDigest digest(const std::string& text) { return ContentDigest(ContentDigestAlgorithm::sha256, text); }

TEST(ContentDigest, LowerCasesAndRequiresSixtyFourHexDigits) {
    EXPECT_EQ(digest(upperDigest).hexadecimalValue(), lowerDigest);
    EXPECT_EQ(digest(upperDigest), digest(lowerDigest));
    // The bad texts have 63 digits, 65 digits, a letter past f, and a leading space, which shows
    // that digests are not trimmed. The last puts the two UTF-8 bytes of U+0130 in place of two
    // digits, so its byte length is still 64 and a length check alone would let it through.
    for (const std::string& bad : {lowerDigest.substr(1), lowerDigest + "0", "g" + lowerDigest.substr(1),
                                   " " + lowerDigest.substr(1), std::string("\u0130") + upperDigest.substr(2)}) {
        try {
            (void)digest(bad);
            // Reached when the constructor accepts the text; the failure is not fatal, so the
            // remaining texts are still tried.
            ADD_FAILURE() << bad;
        } catch (const MeetingContractError& error) {
            EXPECT_EQ(error, MeetingContractError::invalidDigest("sha256", bad));  // carries the text as given
        }
    }
    EXPECT_EQ(MeetingContractError::invalidDigest("sha256", "XY").message(), "The sha256 digest 'XY' is invalid.");
}

TEST(MeetingAssetReference, AcceptsOnlySafeBundleRelativePaths) {
    // Dots are refused only as a whole component "." or "..": ".hidden", "a..b" and "..." are
    // ordinary names. The byte count of 0 also shows that an empty file can be referenced.
    for (const std::string path : {"media/clip.mp4", "a b/c.png", ".hidden/x", "a..b", "x/.../y", "caf\u00e9/\u00fc.png"})
        EXPECT_EQ(MeetingAssetReference(path, digest(lowerDigest), 0, "image/png").relativePath(), path);

    // Covers empty, absolute and home paths, empty and dot components, a drive-like colon, a
    // backslash and an embedded NUL. The NUL entry gives its length because a plain literal would
    // end at "a", which is an acceptable path.
    const std::string unsafe[] = {"", "/abs/x", "~/x", "a//b", "a/", "a/./b", "a/../b", "..", ".", "C:x", "a\\b",
                                  std::string("a\0b", 3), "./a"};
    for (const std::string& path : unsafe) {
        try {
            (void)MeetingAssetReference(path, digest(lowerDigest), 1, "image/png");
            ADD_FAILURE() << path;
        } catch (const MeetingContractError& error) {
            EXPECT_EQ(error, MeetingContractError::invalidRelativePath(path));
        }
    }
    EXPECT_EQ(MeetingContractError::invalidRelativePath("/abs").message(), "The meeting bundle path '/abs' is not a safe relative path.");
}

TEST(MeetingAssetReference, ByteCountAndMediaTypeFailWithThePathError) {
    // A negative byte count has no error of its own: it is reported as an invalid path, so the
    // error names the asset and not the number.
    try {
        (void)MeetingAssetReference("media/a.png", digest(lowerDigest), -1, "image/png");
        ADD_FAILURE();
    } catch (const MeetingContractError& error) {
        EXPECT_EQ(error, MeetingContractError::invalidRelativePath("media/a.png"));
    }
    EXPECT_THROW((void)MeetingAssetReference("a.png", digest(lowerDigest), 1, " \n "), MeetingContractError);
    // White space around a media type is kept as given; the line above shows that a type made of
    // nothing else is refused.
    EXPECT_EQ(MeetingAssetReference("a.png", digest(lowerDigest), 1, " image/png ").mediaType(), " image/png ");
}

TEST(MeetingAssetReference, JsonLowerCasesTheDigestAndRechecksThePath) {
    // The input escapes the slash in the path but not the one in the media type. The encoder
    // escapes both, so the expected output below differs from this text there as well as in the
    // digest's letter case.
    const std::string text = R"({"relativePath":"media\/a.png","digest":{"algorithm":"sha256","hexadecimalValue":")" + upperDigest +
                             R"("},"byteCount":3,"mediaType":"image/png"})";
    const auto reference = decodeMeetingJson<MeetingAssetReference>(text);
    EXPECT_EQ(reference.digest().hexadecimalValue(), lowerDigest);
    EXPECT_EQ(encodeMeetingJson(reference), R"({"relativePath":"media\/a.png","digest":{"algorithm":"sha256","hexadecimalValue":")" +
                                                lowerDigest + R"("},"byteCount":3,"mediaType":"image\/png"})");

    std::string escaping = text;
    // The first "media" in the text is the start of the path value, not the mediaType key, so the
    // decoded path becomes "../a.png".
    escaping.replace(escaping.find("media"), 5, "..");
    EXPECT_EQ(
        [&] {
            try {
                (void)decodeMeetingJson<MeetingAssetReference>(escaping);
            } catch (const MeetingContractError& error) {
                return error;
            }
            // Reached when decoding throws nothing; this error differs from the expected one, so
            // the comparison then fails.
            return MeetingContractError::emptyIdentifier();
        }(),
        MeetingContractError::invalidRelativePath("../a.png"));

    std::string badAlgorithm = text;
    // An unknown algorithm name is the decoder's error, unlike a malformed digest, which breaks a
    // contract rule.
    badAlgorithm.replace(badAlgorithm.find("sha256"), 6, "md5");
    EXPECT_THROW((void)decodeMeetingJson<MeetingAssetReference>(badAlgorithm), json::DecodingError);
}

TEST(ArtifactProvenance, JsonForm) {
    const auto minimal = decodeMeetingJson<ArtifactProvenance>(R"({"source":"provider","createdAt":12.5,"inputArtifactIDs":[]})");
    EXPECT_EQ(minimal.source, ProvenanceSource::provider);
    EXPECT_FALSE(minimal.provider);  // the validator judges this, not the decoder
    EXPECT_FALSE(minimal.operationID);
    EXPECT_EQ(minimal.createdAt, Date{12.5});
    // Missing optional values are left out and not written as null, so the minimal text comes back
    // unchanged.
    EXPECT_EQ(encodeMeetingJson(minimal), R"({"source":"provider","createdAt":12.5,"inputArtifactIDs":[]})");

    ArtifactProvenance full = minimal;
    full.provider = ProviderDescriptor{"openai", "model", std::string("2025")};
    full.operationID = ProcessingOperationID("op-1");
    full.inputArtifactIDs = {"seg-1", "any text"};
    full.recipeVersion = "manual-screenshot-v1";
    EXPECT_EQ(decodeMeetingJson<ArtifactProvenance>(encodeMeetingJson(full)), full);

    // The list of inputs may be empty but its key is required, so leaving it out is keyNotFound.
    try {
        (void)decodeMeetingJson<ArtifactProvenance>(R"({"source":"user","createdAt":0})");
        ADD_FAILURE();
    } catch (const json::DecodingError& error) {
        EXPECT_EQ(error.kind(), json::DecodingError::Kind::keyNotFound);
    }
    // A present but blank operationID reaches the identifier's own rule and gives a contract
    // error, while the unknown source below is a decoding error.
    EXPECT_THROW((void)decodeMeetingJson<ArtifactProvenance>(R"({"source":"user","operationID":"  ","createdAt":0,"inputArtifactIDs":[]})"),
                 MeetingContractError);
    EXPECT_THROW((void)decodeMeetingJson<ArtifactProvenance>(R"({"source":"robot","createdAt":0,"inputArtifactIDs":[]})"),
                 json::DecodingError);
}

}  // namespace
}  // namespace asset_reference_tests

}  // namespace zentavo::meeting
