#include "Foundation/Hashing/KeyedHash.h"

#include "Support/CollidingIntegers.h"
#include "Support/CollidingTexts.h"

#include <gtest/gtest.h>

#include <cstring>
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

// A number hashes as its eight little-endian bytes would, and one number alike at every width,
// so a container keyed by int32_t and one keyed by int64_t agree.
TEST(KeyedHashTests, IntegersHashAsTheirBytesAtEveryWidth) {
    const HashKey key{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
    for (const std::uint64_t value : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{351'061}, std::uint64_t{0x0706050403020100ULL},
                                      ~std::uint64_t{0}}) {
        unsigned char bytes[8];
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
        EXPECT_EQ(keyedIntegerHash(value, key), keyedHash(std::string_view(reinterpret_cast<const char*>(bytes), 8), key)) << value;
    }
    const IntegerHash hash;
    EXPECT_EQ(hash(std::int32_t{-5}), hash(std::int64_t{-5}));
    EXPECT_EQ(hash(std::uint16_t{7}), hash(std::int64_t{7}));
    EXPECT_EQ(hash(std::uint32_t{4'000'000'000U}), hash(std::int64_t{4'000'000'000}));
    EXPECT_EQ(hash(std::int64_t{42}), static_cast<std::size_t>(keyedIntegerHash(42)));
}

// Multiples of the bucket count a std::unordered_set of as many integers ends with all share its
// first bucket (every lookup walks them all); under the keyed hash they spread as any numbers do.
TEST(KeyedHashTests, IntegersMadeToCollideUnderStdHashSpreadOut) {
    constexpr std::size_t count = 4'000;
    const auto values = test::collidingIntegers(count);

    std::unordered_set<std::int64_t> plain;
    for (const auto value : values) plain.insert(value);
    ASSERT_EQ(test::pairsSharingABucket(plain), count * (count - 1) / 2) << "the values no longer aim at std::hash";

    IntegerSet<std::int64_t> keyed;
    for (const auto value : values) keyed.insert(value);
    ASSERT_EQ(keyed.size(), count);
    EXPECT_LE(test::pairsSharingABucket(keyed), count);
    EXPECT_TRUE(keyed.contains(values.back()));
    EXPECT_FALSE(keyed.contains(values.back() + 1));
}

}  // namespace
}  // namespace zentavo
