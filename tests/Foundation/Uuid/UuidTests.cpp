/*
 * Checks that random identifiers carry the right marker bits, that parsing takes either letter
 * case but refuses malformed text, and that JSON uses the same text form.
 */
#include "Foundation/Json/Json.h"
#include "Foundation/Uuid/Uuid.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace zentavo {
namespace {

TEST(Uuid, RandomIdentifiersAreVersion4AndDistinct) {
    std::unordered_set<Uuid> seen;
    for (int i = 0; i < 1000; ++i) {
        const Uuid uuid = Uuid::random();
        // The version sits in the upper four bits of byte 6, the variant in the top two bits of
        // byte 8, where binary 10 is expected.
        EXPECT_EQ(uuid.bytes()[6] >> 4, 4);
        EXPECT_EQ(uuid.bytes()[8] & 0xC0, 0x80);  // RFC 4122 variant
        // The second member is false when the set already holds the value, so a repeat fails here.
        EXPECT_TRUE(seen.insert(uuid).second);
    }
}

TEST(Uuid, TextForms) {
    const auto uuid = Uuid::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(uuid.has_value());
    EXPECT_EQ(uuid->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(uuid->lowercaseString(), "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    EXPECT_EQ(Uuid::fromString(uuid->uuidString()), uuid);
    EXPECT_EQ(Uuid().uuidString(), "00000000-0000-0000-0000-000000000000");
    // In order: empty text, no hyphens, one digit short, one too many, a letter beyond F, an
    // underscore in a hyphen's place, and braces.
    for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
                            "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF", "G621E1F8-C36C-495A-93FC-0C247A3E6E5F",
                            "E621E1F8-C36C-495A-93FC_0C247A3E6E5F", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}"}) {
        EXPECT_FALSE(Uuid::fromString(bad).has_value()) << bad;
    }
}

TEST(Uuid, JsonIsTheUpperCaseText) {
    const Uuid uuid = *Uuid::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(json::encode(uuid), R"("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")");
    EXPECT_EQ(json::decode<Uuid>(R"("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")"), uuid);
    try {
        (void)json::decode<Uuid>(R"("nope")");
        // Reached only when decoding does not throw.
        ADD_FAILURE();
    } catch (const json::DecodingError& error) {
        EXPECT_EQ(error.kind(), json::DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.debugDescription(), "Attempted to decode UUID from invalid UUID string.");
    }
}

}  // namespace
}  // namespace zentavo
