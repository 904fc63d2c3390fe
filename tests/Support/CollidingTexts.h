#pragma once

// Texts that all share one std::hash<std::string> value, made the way someone who writes a
// hostile file would make them: libstdc++ hashes a string with an unkeyed 64-bit Murmur2 whose
// steps can all be undone, so collisions are built, not searched for.
//
// Each 8-byte word w is mixed as f(w) = s(w·m)·m (s(x) = x ^ x>>47, its own inverse) and folded
// into the state as h = (h ^ f(w))·m. From any state, two words lead to any chosen state: the
// second is f⁻¹(target·m⁻¹ ^ (h ^ f(first))·m). Trying first words until the second is made of
// allowed bytes too finds, per stage, several pairs of words that all end in one state; stages one
// after another multiply (4 pairs a stage, 8 stages: 65,536 texts).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zentavo::test {

// An editor identifier's bytes.
inline bool identifierBytes(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == ':';
}
// Bytes that stay as they are when ASCII letters are folded to lower case.
inline bool foldedBytes(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_'; }

namespace colliding_detail {

constexpr std::uint64_t mul = (std::uint64_t{0xc6a4a793} << 32) + 0x5bd1e995;
constexpr std::uint64_t stdStringSeed = 0xc70f6907;

constexpr std::uint64_t inverse(std::uint64_t odd) {
    std::uint64_t x = odd;  // correct to 3 bits; each step doubles them
    for (int i = 0; i < 5; ++i) x *= 2 - odd * x;
    return x;
}
constexpr std::uint64_t mulInverse = inverse(mul);
static_assert(mul * mulInverse == 1);

constexpr std::uint64_t shiftMix(std::uint64_t v) { return v ^ (v >> 47); }
constexpr std::uint64_t mix(std::uint64_t word) { return shiftMix(word * mul) * mul; }
constexpr std::uint64_t unmix(std::uint64_t mixed) { return shiftMix(mixed * mulInverse) * mulInverse; }

inline std::string bytesOf(std::uint64_t w) {
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &w, sizeof w);
    return bytes;
}

class Alphabet {
public:
    explicit Alphabet(bool (*allowed)(unsigned char)) : allowed_(allowed) {
        for (int c = 0; c < 256; ++c) {
            if (allowed(static_cast<unsigned char>(c))) letters_ += static_cast<char>(c);
        }
    }
    // A word of allowed bytes picked by the random `bits`.
    [[nodiscard]] std::uint64_t pick(std::uint64_t bits) const {
        std::uint64_t w = 0;
        for (int i = 0; i < 8; ++i) {
            const auto byte = (bits >> (8 * i)) & 0xff;
            w |= static_cast<std::uint64_t>(static_cast<unsigned char>(letters_[(byte * letters_.size()) >> 8])) << (8 * i);
        }
        return w;
    }
    [[nodiscard]] bool holds(std::uint64_t w) const {
        for (int i = 0; i < 8; ++i) {
            if (!allowed_(static_cast<unsigned char>(w >> (8 * i)))) return false;
        }
        return true;
    }

private:
    bool (*allowed_)(unsigned char);
    std::string letters_;
};

// A fixed sequence, so a benchmark makes the same texts each run.
struct SplitMix {
    std::uint64_t state = 0x5eed;
    std::uint64_t operator()() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
};

}  // namespace colliding_detail

// `count` distinct texts of `length` bytes (a multiple of 8), each byte one that `allowed`
// accepts, all with one std::hash<std::string> value. The fewer bytes `allowed` takes, the longer
// a stage's search (about (256/allowed)^8 tries a pair).
inline std::vector<std::string> collidingTexts(std::size_t count, std::size_t length, bool (*allowed)(unsigned char)) {
    using namespace colliding_detail;
    constexpr std::size_t pairsPerStage = 4;
    std::size_t stages = 0;
    for (std::size_t reach = 1; reach < count; reach *= pairsPerStage) ++stages;
    if (length % 8 != 0 || 2 * stages > length / 8) throw std::invalid_argument("collidingTexts: length is not a multiple of 8 or too short for the count");
    const Alphabet alphabet(allowed);
    SplitMix random;

    // Fixed words first, then the stages.
    std::string prefix;
    std::uint64_t state = stdStringSeed ^ (length * mul);
    for (std::size_t i = 0; i < length / 8 - 2 * stages; ++i) {
        const std::uint64_t w = alphabet.pick(random());
        prefix += bytesOf(w);
        state = (state ^ mix(w)) * mul;
    }
    std::vector<std::vector<std::string>> choices(stages);
    for (auto& pairs : choices) {
        const std::uint64_t firstOfAll = alphabet.pick(random());
        const std::uint64_t secondOfAll = alphabet.pick(random());
        const std::uint64_t target = (((state ^ mix(firstOfAll)) * mul) ^ mix(secondOfAll)) * mul;
        pairs.push_back(bytesOf(firstOfAll) + bytesOf(secondOfAll));
        while (pairs.size() < pairsPerStage) {
            const std::uint64_t first = alphabet.pick(random());
            const std::uint64_t second = unmix((target * mulInverse) ^ ((state ^ mix(first)) * mul));
            if (first == firstOfAll || !alphabet.holds(second)) continue;
            std::string pair = bytesOf(first) + bytesOf(second);
            if (std::find(pairs.begin(), pairs.end(), pair) == pairs.end()) pairs.push_back(std::move(pair));
        }
        state = target;
    }

    std::vector<std::string> texts;
    texts.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        std::string text = prefix;
        text.reserve(length);
        std::size_t rest = index;
        for (const auto& pairs : choices) {
            text += pairs[rest % pairsPerStage];
            rest /= pairsPerStage;
        }
        texts.push_back(std::move(text));
    }
    return texts;
}

// `text` with every JSON string "<stem><N>" replaced by `names[N]`: a document made with plain
// numbered names (cheap to make, whatever checks its making runs) renamed afterwards.
inline std::string renamingNumbered(std::string_view text, std::string_view stem, const std::vector<std::string>& names) {
    std::string renamed;
    renamed.reserve(text.size() + names.size() * (names.empty() ? 0 : names.front().size()));
    const std::string quotedStem = "\"" + std::string(stem);
    std::size_t from = 0;
    for (auto at = text.find(quotedStem); at != std::string_view::npos; at = text.find(quotedStem, from)) {
        const auto digits = at + quotedStem.size();
        const auto end = text.find('"', digits);
        renamed.append(text, from, at + 1 - from);
        renamed += names.at(std::stoul(std::string(text.substr(digits, end - digits))));
        from = end;
    }
    renamed.append(text, from);
    return renamed;
}

}  // namespace zentavo::test
