#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace zentavo {

// The key of a keyed hash: whoever does not know it cannot choose texts that hash alike.
struct HashKey {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
    friend bool operator==(const HashKey&, const HashKey&) = default;
};

// A fresh key from the kernel's random source.
[[nodiscard]] HashKey randomHashKey() noexcept;

// This process's key: drawn once, at first use, and the same on every thread after, so a hash
// stays valid for as long as the process runs. It is never written anywhere; a hash is not a
// value to keep or compare across processes.
[[nodiscard]] HashKey processHashKey() noexcept;

// SipHash-1-3 of `bytes` under `key`.
[[nodiscard]] std::uint64_t keyedHash(std::string_view bytes, HashKey key) noexcept;

// `bytes` under this process's key. Every hash of a text that may come from a file, a folder,
// a bundle or a peer goes through here: an unkeyed hash (std::hash of a string) lets whoever
// writes the text make every key land in one bucket, and a container of n of them costs n².
[[nodiscard]] inline std::uint64_t keyedHash(std::string_view bytes) noexcept { return keyedHash(bytes, processHashKey()); }

// SipHash-1-3 of the eight little-endian bytes of `value` under `key`: what keyedHash gives for
// those bytes, without laying them out.
[[nodiscard]] std::uint64_t keyedIntegerHash(std::uint64_t value, HashKey key) noexcept;

// `value` under this process's key. Every hash of a number that may come from a file, a bundle or
// a peer (an index, a count, an identifier read as a number, a time) goes through here: std::hash
// of an integer is the integer itself and libstdc++ takes its bucket counts from one fixed list,
// so whoever writes the numbers can make them all multiples of the bucket count a container of
// that many ends with, and that container then costs n².
[[nodiscard]] inline std::uint64_t keyedIntegerHash(std::uint64_t value) noexcept { return keyedIntegerHash(value, processHashKey()); }

// The hasher of unordered containers keyed by text. Transparent, so a lookup by string_view
// builds no string. Not noexcept on purpose: libstdc++ then keeps each node's hash beside it,
// so a rehash or a walk along a bucket hashes no key a second time.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return static_cast<std::size_t>(keyedHash(text)); }
};

template <typename Value>
using TextMap = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;
// Keys that borrow their text from storage that outlives the container.
template <typename Value>
using TextViewMap = std::unordered_map<std::string_view, Value, TextHash, std::equal_to<>>;

// The hasher of unordered containers keyed by integers (see keyedIntegerHash). A negative value
// hashes as its two's complement, so one number hashes alike at every width. Not noexcept, for the
// reason TextHash gives.
struct IntegerHash {
    template <std::integral Integer>
    std::size_t operator()(Integer value) const {
        return static_cast<std::size_t>(keyedIntegerHash(static_cast<std::uint64_t>(static_cast<std::int64_t>(value))));
    }
};

template <std::integral Key, typename Value>
using IntegerMap = std::unordered_map<Key, Value, IntegerHash>;
template <std::integral Key>
using IntegerSet = std::unordered_set<Key, IntegerHash>;

}  // namespace zentavo
