/*
 * Pins down what an identifier may contain, how fresh ones look, and how they compare, hash and
 * travel through JSON. Text enters through validating or through decoding, and both apply one rule
 * and throw the same identifier error carrying the refused text. Default construction draws a new
 * random identifier instead. AssetID, TrackID, MarkerID and TimelineItemID are used in turn, as
 * the rule does not depend on the kind.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <unordered_set>

#include "Foundation/Hashing/KeyedHash.h"
#include "Support/CollidingTexts.h"
#include "ZentavoEditor/EditorTestSupport.h"
#include "ZentavoEditor/Document/EditorIdentifier.h"

namespace zentavo::editor {

namespace editor_identifier_tests {
namespace {

using testing::thrown;

TEST(EditorIdentifier, AcceptsOnlyShortAsciiNames) {
    for (const std::string& text : {std::string(128, 'a'), std::string("Az09-._:"), std::string("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), std::string("x")}) {
        EXPECT_EQ(AssetID::validating(text).rawValue(), text);
    }
    // The values sit just outside the rule: 129 characters is one over the limit, and the space,
    // slash, plus and non-ASCII letters are outside the allowed set. The embedded null needs the
    // explicit length 3, as without it the string would end after "a" and be accepted.
    const std::string rejected[] = {"", std::string(129, 'a'), " a", "a b", "a/b", "a\\b", "a+b", "caf\u00e9",
                                    "\uff41", "a\tb", std::string("a\0b", 3),
                                    // 64 two-byte characters: 128 bytes, refused by the character test
                                    [] { std::string s; for (int i = 0; i < 64; ++i) s += "\u00e9"; return s; }()};
    for (const std::string& text : rejected) {
        const auto error = thrown<EditorIdentifierError>([&] { (void)AssetID::validating(text); });
        // Stops the test here when nothing was thrown, since the next line dereferences the
        // optional.
        ASSERT_TRUE(error) << text;
        EXPECT_EQ(*error, EditorIdentifierError::invalidValue(text));
    }
}

TEST(EditorIdentifier, NewIdentifiersAreLowerCaseUuidsThatRoundTrip) {
    const TrackID id;
    // A UUID in text form has 32 hex digits and 4 hyphens, 36 characters in all.
    EXPECT_EQ(id.rawValue().size(), 36u);
    EXPECT_EQ(id.rawValue().find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos);
    EXPECT_EQ(TrackID::validating(id.rawValue()), id);
    EXPECT_EQ(json::decode<TrackID>(json::encode(id)), id);
    EXPECT_NE(TrackID(), id);
}

TEST(EditorIdentifier, OrdersByteWise) {
    const auto id = [](const char* text) { return MarkerID::validating(text); };
    // The ASCII codes decide: Z is 90, _ is 95 and a is 97, so every upper-case letter sorts
    // before the underscore and the lower-case ones.
    EXPECT_LT(id("Z"), id("_"));
    EXPECT_LT(id("_"), id("a"));
    EXPECT_LT(id("-"), id("."));
    EXPECT_LT(id("abc"), id("abcd"));
    // Digits get no numeric treatment: "10" comes before "9" because the byte 1 is less than 9.
    EXPECT_LT(id("10"), id("9"));
    EXPECT_LT(id("item-10"), id("item-9"));
    // An upper-case UUID keeps its case, differs from the lower-case one and sorts first.
    EXPECT_NE(id("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), id("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
    EXPECT_LT(id("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), id("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
}

TEST(EditorIdentifier, HashesTheTextAlone) {
    // The identifier's kind does not enter the hash, so equal texts in an AssetID and a TrackID
    // hash alike.
    EXPECT_EQ(std::hash<AssetID>{}(AssetID::validating("same")), std::hash<TrackID>{}(TrackID::validating("same")));
    std::unordered_set<AssetID> set{AssetID::validating("a"), AssetID::validating("a"), AssetID::validating("b")};
    EXPECT_EQ(set.size(), 2u);
}

// Identifiers come from files anyone may write: their hash is the process's keyed one, so texts
// made to share one std::hash value land apart.
TEST(EditorIdentifier, HashesUnderTheProcessKey) {
    EXPECT_EQ(std::hash<TimelineItemID>{}(TimelineItemID::validating("item-1")), TextHash{}("item-1"));
    std::set<std::size_t> hashes;
    const auto texts = test::collidingTexts(256, 128, test::identifierBytes);
    // The set drops repeated hashes, so equal sizes below mean that no two texts share one.
    for (const auto& text : texts) hashes.insert(std::hash<TimelineItemID>{}(TimelineItemID::validating(text)));
    EXPECT_EQ(hashes.size(), texts.size());
}

TEST(EditorIdentifier, JsonIsABareStringReadThroughTheRule) {
    EXPECT_EQ(json::encode(AssetID::validating("asset-1")), "\"asset-1\"");
    // An empty string is well-formed JSON, so it reaches the identifier rule and fails with that
    // rule's error. The number 42 further down fails earlier, as a decoding error.
    const auto empty = thrown<EditorIdentifierError>([] { (void)json::decode<AssetID>("\"\""); });
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, EditorIdentifierError::invalidValue(""));
    EXPECT_EQ(testing::decodingErrorKind<AssetID>("42"), json::DecodingError::Kind::typeMismatch);
}

}  // namespace
}  // namespace editor_identifier_tests

}  // namespace zentavo::editor
