/*
 * Converts between seconds and whole ticks, does the saturating arithmetic that ranges build on,
 * and reads and writes times as JSON. The operators clamp silently, so code that must notice an
 * overflow asks sumFits or differenceFits first, as the plan validator does with sums.
 */
#include "ZentavoEditorRender/RenderPlan/RenderTime.h"

#include "Foundation/Json/Json.h"

#include <cmath>
#include <limits>

namespace zentavo::render {

namespace {

constexpr std::int64_t maxTicks = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t minTicks = std::numeric_limits<std::int64_t>::min();

}  // namespace

RenderTime RenderTime::fromSeconds(double seconds) {
    if (!std::isfinite(seconds)) return zero();
    // std::round rounds halves away from zero, which is the rule for half a tick.
    const double rounded = std::round(seconds * static_cast<double>(timescale));
    // 2^63 is exactly representable as a double; anything at or beyond it saturates.
    constexpr double limit = 9223372036854775808.0;
    // Converting an out-of-range double to an integer is undefined behaviour, so both ends are
    // tested before the cast. The lower test is strict because -2^63 is itself a valid tick count.
    if (rounded >= limit) return RenderTime(maxTicks);
    if (rounded < -limit) return RenderTime(minTicks);
    return RenderTime(static_cast<std::int64_t>(rounded));
}

double RenderTime::seconds() const {
    return static_cast<double>(ticks_) / static_cast<double>(timescale);
}

RenderTime operator+(RenderTime a, RenderTime b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a.ticks_, b.ticks_, &sum)) {
        // A sum overflows only when both operands have the same sign, so the sign of b tells which
        // limit was passed.
        return RenderTime(b.ticks_ > 0 ? maxTicks : minTicks);
    }
    return RenderTime(sum);
}

RenderTime operator-(RenderTime a, RenderTime b) {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(a.ticks_, b.ticks_, &difference)) {
        // A difference overflows upward only when b is negative: 0 minus the minimum would be
        // 2^63, and gives the maximum.
        return RenderTime(b.ticks_ < 0 ? maxTicks : minTicks);
    }
    return RenderTime(difference);
}

bool sumFits(RenderTime a, RenderTime b) {
    std::int64_t sum = 0;
    return !__builtin_add_overflow(a.ticks(), b.ticks(), &sum);
}

bool differenceFits(RenderTime a, RenderTime b) {
    std::int64_t difference = 0;
    return !__builtin_sub_overflow(a.ticks(), b.ticks(), &difference);
}

// Whole ticks are stored rather than seconds, so a round trip is exact.
void RenderTime::encode(json::Encoder& encoder) const { encoder.encode("ticks", ticks_); }

RenderTime RenderTime::decode(const json::Decoder& decoder) {
    return RenderTime(decoder.decode<std::int64_t>("ticks"));
}

RenderTimeRange RenderTimeRange::fromSeconds(double startSeconds, double durationSeconds) {
    // Both parts are rounded on their own, so the end can differ from the rounded sum: 0.4 and 0.4
    // of a tick give an end of 0, not 1.
    return {RenderTime::fromSeconds(startSeconds), RenderTime::fromSeconds(durationSeconds)};
}

bool RenderTimeRange::contains(RenderTime time) const {
    if (time < start) return false;
    // Start 10 with duration 5 contains ticks 10 to 14.
    return time < end();
}

void RenderTimeRange::encode(json::Encoder& encoder) const {
    encoder.encode("start", start);
    encoder.encode("duration", duration);
}

RenderTimeRange RenderTimeRange::decode(const json::Decoder& decoder) {
    RenderTime start = decoder.decode<RenderTime>("start");
    return {start, decoder.decode<RenderTime>("duration")};
}

}  // namespace zentavo::render
