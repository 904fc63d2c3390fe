#pragma once

#include "Foundation/Hashing/KeyedHash.h"
#include "Foundation/Json/Coding.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace zentavo::render {

// A point or length on the render timeline, in ticks of 1/600,000 s. Arithmetic saturates at
// the 64-bit limits instead of wrapping, so a hostile plan can never hand on a wrapped time;
// the plan validator refuses layers whose ends do not fit.
class RenderTime {
public:
    static constexpr std::int64_t timescale = 600'000;

    constexpr RenderTime() = default;
    constexpr explicit RenderTime(std::int64_t ticks) : ticks_(ticks) {}

    // Rounded to the nearest tick, halves away from zero; NaN and infinities give zero.
    [[nodiscard]] static RenderTime fromSeconds(double seconds);
    [[nodiscard]] static constexpr RenderTime zero() { return RenderTime(); }

    [[nodiscard]] constexpr std::int64_t ticks() const { return ticks_; }
    [[nodiscard]] double seconds() const;

    friend constexpr bool operator==(RenderTime, RenderTime) = default;
    friend constexpr auto operator<=>(RenderTime, RenderTime) = default;
    friend RenderTime operator+(RenderTime a, RenderTime b);
    friend RenderTime operator-(RenderTime a, RenderTime b);

    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static RenderTime decode(const json::Decoder& decoder);

private:
    std::int64_t ticks_ = 0;
};

// True when a + b (or a - b) fits in 64 bits.
[[nodiscard]] bool sumFits(RenderTime a, RenderTime b);
[[nodiscard]] bool differenceFits(RenderTime a, RenderTime b);

// Half-open [start, start + duration); an empty or negative duration contains nothing.
struct RenderTimeRange {
    RenderTime start;
    RenderTime duration;

    [[nodiscard]] static RenderTimeRange fromSeconds(double startSeconds, double durationSeconds);
    [[nodiscard]] RenderTime end() const { return start + duration; }
    [[nodiscard]] bool contains(RenderTime time) const;

    friend bool operator==(const RenderTimeRange&, const RenderTimeRange&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static RenderTimeRange decode(const json::Decoder& decoder);
};

}  // namespace zentavo::render

template <>
struct std::hash<zentavo::render::RenderTime> {
    // Keyed: times come from the project file.
    std::size_t operator()(zentavo::render::RenderTime time) const noexcept {
        return static_cast<std::size_t>(zentavo::keyedIntegerHash(static_cast<std::uint64_t>(time.ticks())));
    }
};
