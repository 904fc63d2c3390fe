#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace zentavo::platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

[[nodiscard]] Sha256Digest sha256(std::span<const std::uint8_t> bytes);

// The digest of bytes that arrive in pieces, so a large input need not be held whole.
class Sha256Hasher {
public:
    Sha256Hasher();  // throws CryptoError
    ~Sha256Hasher();
    Sha256Hasher(const Sha256Hasher&) = delete;
    Sha256Hasher& operator=(const Sha256Hasher&) = delete;

    void update(std::span<const std::uint8_t> bytes);  // throws CryptoError
    // Ends the input; the hasher takes no more after this. Throws CryptoError.
    [[nodiscard]] Sha256Digest finish();
    [[nodiscard]] std::string finishHex();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// The digest as 64 lower-case hexadecimal digits, two per byte in byte order.
[[nodiscard]] std::string sha256Hex(std::span<const std::uint8_t> bytes);

}  // namespace zentavo::platform
