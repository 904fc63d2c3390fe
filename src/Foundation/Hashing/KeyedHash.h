#pragma once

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

}  // namespace zentavo
