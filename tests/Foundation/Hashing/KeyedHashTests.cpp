#include "Foundation/Hashing/KeyedHash.h"

#include "Support/CollidingTexts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zentavo {
namespace {

std::string bytesUpTo(int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) bytes += static_cast<char>(i);
    return bytes;
}

// Answers of an independent SipHash-1-3 (OpenSSL's MAC with one compression and three
// finalization rounds), over no bytes, part of a word, whole words only, and a short text.
TEST(KeyedHashTests, MatchesSipHash13) {
    const HashKey sequential{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
    const HashKey reversed{0x18191a1b1c1d1e1fULL, 0x1011121314151617ULL};
    struct Case {
        std::string bytes;
        HashKey key;
        std::uint64_t expected;
    };
    for (const auto& [bytes, key, expected] : std::vector<Case>{{"", sequential, 0xabac0158050fc4dcULL},
                                                                {bytesUpTo(15), sequential, 0xd320d86d2a519956ULL},
                                                                {bytesUpTo(64), sequential, 0xf17997ec4b4a6065ULL},
                                                                {"zentavo", reversed, 0x925b550e3a5ca319ULL}}) {
        EXPECT_EQ(keyedHash(bytes, key), expected) << bytes.size() << " bytes";
    }
}

// The process's key is drawn once: every thread and every call agree for as long as the process
// runs, and a fresh key (another process's) hashes the same texts differently.
TEST(KeyedHashTests, StableWithinTheProcessAndDifferentUnderAnotherKey) {
    const HashKey key = processHashKey();
    HashKey seenByThread;
    std::thread([&] { seenByThread = processHashKey(); }).join();
    EXPECT_EQ(seenByThread, key);
    EXPECT_EQ(keyedHash("org.example.Editor"), keyedHash("org.example.Editor", key));
    EXPECT_EQ(TextHash{}(std::string("org.example.Editor")), keyedHash("org.example.Editor"));

    std::set<std::pair<std::uint64_t, std::uint64_t>> keys{{key.k0, key.k1}};
    for (int i = 0; i < 8; ++i) {
        const HashKey other = randomHashKey();
        EXPECT_TRUE(keys.emplace(other.k0, other.k1).second) << "a key came twice";
        int same = 0;
        for (int text = 0; text < 32; ++text) {
            const std::string bytes = "text-" + std::to_string(text);
            same += keyedHash(bytes, other) == keyedHash(bytes, key) ? 1 : 0;
        }
        EXPECT_EQ(same, 0);
    }
}

// Texts that all share one std::hash value, as anyone can make them, spread out under the keyed
// hash, and a text container keyed by them holds each in a bucket of its own or nearly so.
TEST(KeyedHashTests, TextsMadeToCollideUnderStdHashSpreadOut) {
    const auto texts = test::collidingTexts(4'000, 128, test::identifierBytes);
    ASSERT_EQ(texts.size(), 4'000U);
    std::set<std::size_t> stdHashes;
    std::set<std::uint64_t> keyedHashes;
    for (const auto& text : texts) {
        stdHashes.insert(std::hash<std::string>{}(text));
        keyedHashes.insert(keyedHash(text));
    }
    ASSERT_EQ(stdHashes.size(), 1U);
    EXPECT_EQ(keyedHashes.size(), texts.size());

    TextSet set(texts.begin(), texts.end());
    std::size_t longest = 0;
    for (std::size_t bucket = 0; bucket < set.bucket_count(); ++bucket) longest = std::max(longest, set.bucket_size(bucket));
    EXPECT_LE(longest, 12U);
    EXPECT_TRUE(set.contains(std::string_view(texts.front())));
}

}  // namespace
}  // namespace zentavo
