#pragma once

#include "Foundation/Hashing/KeyedHash.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace zentavo::core {

// Feeds values one after another into a single hash, so types that compare several fields
// hash exactly the fields their equality looks at, in a fixed order.
class HashCombiner {
public:
    // Texts come from settings files and from other applications' windows: keyed, see TextHash.
    void add(std::string_view text) { mix(TextHash{}(text)); }
    // Without this a literal would pick the bool overload.
    void add(const char* text) { add(std::string_view(text)); }
    void add(bool flag) { mix(flag ? 1U : 0U); }
    // Numbers come from settings files and from other applications' windows too: keyed, see IntegerHash.
    void add(std::int64_t number) { mix(IntegerHash{}(number)); }
    void add(std::uint64_t number) { mix(IntegerHash{}(number)); }
    void add(std::int32_t number) { add(static_cast<std::int64_t>(number)); }
    void add(std::uint32_t number) { add(static_cast<std::uint64_t>(number)); }
    // Both zeros hash alike, as they compare equal.
    void add(double number) { add(std::bit_cast<std::uint64_t>(number == 0 ? 0.0 : number)); }

    // A presence flag, then the value when there is one.
    template <typename T>
    void add(const std::optional<T>& value) {
        add(value.has_value());
        if (value) {
            add(*value);
        }
    }

    [[nodiscard]] std::size_t value() const { return state_; }

private:
    void mix(std::size_t hash) {
        state_ ^= hash + 0x9e3779b97f4a7c15ULL + (state_ << 6) + (state_ >> 2);
    }

    std::size_t state_ = 0;
};

}  // namespace zentavo::core
