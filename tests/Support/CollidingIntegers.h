#pragma once

// Integers that all fall into one bucket of a std::unordered_set<std::int64_t> holding as many,
// made the way someone who writes a hostile file would make them: libstdc++ hashes an integer as
// itself and takes its bucket counts from one fixed list of primes, so a set grown to n values has
// the same bucket count in every process, and every multiple of it lands in bucket 0.

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace zentavo::test {

// The bucket count a std::unordered_set<std::int64_t> ends with once `count` values were
// inserted one by one.
inline std::size_t stdBucketCountAfter(std::size_t count) {
    std::unordered_set<std::int64_t> set;
    for (std::size_t i = 0; i < count; ++i) set.insert(static_cast<std::int64_t>(i));
    return set.bucket_count();
}

// `count` distinct nonnegative multiples of `bucketCount` (by default that of a set grown to
// `count` values; a set reserved for them first ends with another), smallest first.
inline std::vector<std::int64_t> collidingIntegers(std::size_t count, std::size_t bucketCount = 0) {
    const auto step = static_cast<std::int64_t>(bucketCount != 0 ? bucketCount : stdBucketCountAfter(count));
    std::vector<std::int64_t> values;
    values.reserve(count);
    for (std::size_t i = 0; i < count; ++i) values.push_back(static_cast<std::int64_t>(i) * step);
    return values;
}

// Pairs of elements that share a bucket of `set`: what walking its buckets costs beyond one step
// an element, n(n-1)/2 when all n share one, about n/2 when a hash spreads them.
template <typename Set>
std::size_t pairsSharingABucket(const Set& set) {
    std::size_t pairs = 0;
    for (std::size_t bucket = 0; bucket < set.bucket_count(); ++bucket) {
        const std::size_t size = set.bucket_size(bucket);
        if (size > 1) pairs += size * (size - 1) / 2;
    }
    return pairs;
}

}  // namespace zentavo::test
