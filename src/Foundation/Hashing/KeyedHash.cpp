/*
 * Computes SipHash-1-3 and supplies its keys. A hash runs start, then absorb for each 64-bit word,
 * then finish, all on one local SipState, so calls share no mutable state. Keys come from the
 * kernel through fill, with a weaker mix of clock, address and process id when that fails.
 */
#include "Foundation/Hashing/KeyedHash.h"

#include <sys/random.h>

#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zentavo {
namespace {

// b must lie between 1 and 63, since shifting a 64-bit value by 64 is undefined.
constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
    std::uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }

    // The word enters v3 before the round and v0 after it; the single round here is the 1 in
    // SipHash-1-3.
    void absorb(std::uint64_t word) {
        v3 ^= word;
        round();
        v0 ^= word;
    }
};

SipState start(HashKey key) {
    return {key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL, key.k0 ^ 0x6c7967656e657261ULL,
            key.k1 ^ 0x7465646279746573ULL};
}

// The three closing rounds change the state, so a SipState serves for one hash only.
std::uint64_t finish(SipState& s) {
    s.v2 ^= 0xff;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// memcpy allows any alignment, and the swap makes big-endian machines give the same hash for the
// same bytes.
std::uint64_t littleEndianWord(const unsigned char* p) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// Either source may deliver fewer bytes than asked or be interrupted by a signal, so both loops go
// on from what they have. The device pass starts again from byte 0.
bool fill(void* buffer, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = getrandom(bytes + got, size - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got == size) return true;
    // A kernel without getrandom(2) still has the device.
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, bytes + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return got == size;
}

}  // namespace

HashKey randomHashKey() noexcept {
    std::uint64_t words[2] = {};
    if (!fill(words, sizeof words)) {
        // No random source at all: the clock and where this process's stack lies still differ from
        // one run to the next, which beats a key anyone can read in the source.
        const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        words[0] = now ^ reinterpret_cast<std::uintptr_t>(&words);
        words[1] = rotl(now, 29) ^ static_cast<std::uint64_t>(::getpid());
    }
    return {words[0], words[1]};
}

HashKey processHashKey() noexcept {
    // Initialization of a local static runs once even when several threads arrive together, so
    // they all see the same key.
    static const HashKey key = randomHashKey();
    return key;
}

std::uint64_t keyedHash(std::string_view bytes, HashKey key) noexcept {
    SipState s = start(key);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t whole = bytes.size() & ~std::size_t{7};
    for (std::size_t i = 0; i < whole; i += 8) s.absorb(littleEndianWord(p + i));
    // The last word holds the length modulo 256 in its top byte and the 0 to 7 leftover bytes
    // below. For 13 bytes, 8 are absorbed as a whole word and the other 5 fill the low 40 bits.
    std::uint64_t last = static_cast<std::uint64_t>(bytes.size() & 0xff) << 56;
    for (std::size_t i = whole; i < bytes.size(); ++i) last |= static_cast<std::uint64_t>(p[i]) << (8 * (i - whole));
    s.absorb(last);
    return finish(s);
}

std::uint64_t keyedIntegerHash(std::uint64_t value, HashKey key) noexcept {
    SipState s = start(key);
    s.absorb(value);
    // The closing word keyedHash would build for eight bytes: length 8 in the top byte and no
    // leftovers. Both must change together to keep the two functions in agreement.
    s.absorb(std::uint64_t{8} << 56);
    return finish(s);
}

}  // namespace zentavo
