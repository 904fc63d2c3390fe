/*
 * Arithmetic, rescaling, ordering and printing of media times. Operations settle special operands
 * first: sums through combineSpecial(), comparisons through rank(), the others by their own
 * checks. Numeric operands then become 128-bit products, and sums and multiples that need it go
 * through fromFraction(), which rounds once and fits the result into 64 bits. The rounded mark of
 * an operand is carried into numeric results, so a time stays marked after a later exact step.
 */
#include "Foundation/Time/RationalTime.h"

#include <cmath>
#include <limits>
#include <numeric>
#include <ostream>

namespace zentavo {

namespace {

// Products of a 64-bit value and a 32-bit timescale need more than 64 bits.
__extension__ typedef __int128 Wide;

constexpr Wide int64Max = std::numeric_limits<std::int64_t>::max();
constexpr Wide int64Min = std::numeric_limits<std::int64_t>::min();

bool fitsInt64(Wide x) {
    return x >= int64Min && x <= int64Max;
}

// numerator / denominator rounded as asked; denominator > 0.
Wide divideRounding(Wide numerator, Wide denominator, RationalTime::Rounding rounding, bool& inexact) {
    Wide quotient = numerator / denominator;  // truncates toward zero
    const Wide remainder = numerator % denominator;
    inexact = remainder != 0;
    if (!inexact) {
        return quotient;
    }
    // Taken from the numerator because a quotient truncated to 0 has lost its sign: -1/2 must
    // still step to -1 under halfAwayFromZero.
    const bool negative = numerator < 0;
    // Doubling the remainder avoids halving an odd denominator. 5/2 leaves 1, and 2 >= 2 steps the
    // quotient to 3; 7/3 leaves 1, and 2 < 3 keeps it at 2.
    const Wide twiceRemainder = (remainder < 0 ? -remainder : remainder) * 2;
    switch (rounding) {
    case RationalTime::Rounding::halfAwayFromZero:
        if (twiceRemainder >= denominator) {
            quotient += negative ? -1 : 1;
        }
        break;
    case RationalTime::Rounding::towardZero:
        break;
    case RationalTime::Rounding::awayFromZero:
        quotient += negative ? -1 : 1;
        break;
    case RationalTime::Rounding::towardPositiveInfinity:
        // Truncation has already moved a negative quotient up: -7/2 gives -3, which is its
        // ceiling. The next case mirrors this for positive ones.
        if (!negative) {
            quotient += 1;
        }
        break;
    case RationalTime::Rounding::towardNegativeInfinity:
        if (negative) {
            quotient -= 1;
        }
        break;
    }
    return quotient;
}

// The time numerator / denominator seconds (denominator > 0), expressed at `timescale`;
// the timescale is halved while the value does not fit, and an unrepresentable result
// becomes an infinity.
RationalTime fromFraction(Wide numerator, Wide denominator, std::int32_t timescale, bool alreadyRounded,
                          std::int64_t epoch) {
    bool rounded = alreadyRounded;
    for (;;) {
        bool inexact = false;
        // Each attempt divides the original fraction again, so errors do not build up over several
        // halvings. The product fits in 128 bits: a sum of two value-by-timescale products stays
        // below 2^95, and a positive timescale adds at most 31 bits.
        const Wide value = divideRounding(numerator * timescale, denominator, RationalTime::Rounding::halfAwayFromZero,
                                          inexact);
        if (fitsInt64(value)) {
            rounded = rounded || inexact;
            return {static_cast<std::int64_t>(value), timescale,
                    RationalTime::valid | (rounded ? RationalTime::hasBeenRounded : 0U), epoch};
        }
        // Whole seconds are the coarsest unit; a value that still does not fit becomes an
        // infinity, and the operands' epoch gives way to 0.
        if (timescale == 1) {
            auto result = numerator < 0 ? RationalTime::negativeInfinityTime() : RationalTime::infinity();
            result.flags |= RationalTime::hasBeenRounded;
            return result;
        }
        timescale /= 2;
        rounded = true;
    }
}

// Position in the strict order of special and numeric times.
int rank(const RationalTime& t) {
    if (!t.isValid()) {
        return 4;
    }
    if (t.isPositiveInfinity()) {
        return 3;
    }
    if (t.isIndefinite()) {
        return 2;
    }
    if (t.isNegativeInfinity()) {
        return 0;
    }
    return 1;
}

// The result of an operation with a non-numeric operand, or nullopt-like invalid
// marker when both are numeric (signalled through `handled`).
RationalTime combineSpecial(const RationalTime& a, const RationalTime& b, bool& handled) {
    handled = true;
    if (!a.isValid() || !b.isValid()) {
        return RationalTime::invalid();
    }
    const bool plus = a.isPositiveInfinity() || b.isPositiveInfinity();
    const bool minus = a.isNegativeInfinity() || b.isNegativeInfinity();
    if (plus && minus) {
        return RationalTime::invalid();
    }
    // Tested before the single infinities so that indefinite + infinity stays indefinite.
    if (a.isIndefinite() || b.isIndefinite()) {
        return RationalTime::indefiniteTime();
    }
    if (plus) {
        return RationalTime::infinity();
    }
    if (minus) {
        return RationalTime::negativeInfinityTime();
    }
    // Compared last because epochs matter only between numeric times: infinity() has epoch 0, and
    // an earlier test would make its sum with a time of epoch 1 invalid.
    if (a.epoch != b.epoch) {
        return RationalTime::invalid();
    }
    handled = false;
    return {};
}

}  // namespace

RationalTime RationalTime::make(std::int64_t value, std::int32_t timescale) {
    // divideRounding() and the cross-multiplication in compare() rely on a positive timescale.
    if (timescale <= 0) {
        return invalid();
    }
    return {value, timescale, valid, 0};
}

RationalTime RationalTime::fromSeconds(double seconds, std::int32_t preferredTimescale) {
    if (std::isnan(seconds) || preferredTimescale <= 0) {
        return invalid();
    }
    if (std::isinf(seconds)) {
        return seconds > 0 ? infinity() : negativeInfinityTime();
    }
    std::int32_t timescale = preferredTimescale;
    bool rounded = false;
    for (;;) {
        const long double scaled = static_cast<long double>(seconds) * timescale;
        const long double nearest = std::round(scaled);
        // The bound lies just below 2^63, so the cast cannot overflow.
        if (std::fabs(nearest) < 9.2233720368547758e18L) {
            const auto value = static_cast<std::int64_t>(nearest);
            // 0.5 s at timescale 600 gives exactly 300 and stays unmarked; 1.5 s at timescale 1
            // gives 2 and is marked.
            rounded = rounded || nearest != scaled;
            return {value, timescale, valid | (rounded ? hasBeenRounded : 0U), 0};
        }
        if (timescale == 1) {
            auto result = seconds > 0 ? infinity() : negativeInfinityTime();
            result.flags |= hasBeenRounded;
            return result;
        }
        // 10^10 s at 1,000,000,000 would need the value 10^19; one halving gives 5 × 10^18 at
        // 500,000,000, which fits. The result is marked rounded even though it is exact.
        timescale /= 2;
        rounded = true;
    }
}

double RationalTime::seconds() const {
    if (!isValid() || isIndefinite()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (isPositiveInfinity()) {
        return std::numeric_limits<double>::infinity();
    }
    if (isNegativeInfinity()) {
        return -std::numeric_limits<double>::infinity();
    }
    // The fields are public, so a time flagged valid can still hold timescale 0, which must not
    // become a divisor.
    if (timescale <= 0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return static_cast<double>(static_cast<long double>(value) / timescale);
}

RationalTime RationalTime::convertScale(std::int32_t newTimescale, Rounding rounding) const {
    // Checked before the new timescale, so an infinity stays an infinity even when newTimescale is
    // 0.
    if (!isNumeric() || timescale <= 0) {
        return *this;
    }
    if (newTimescale <= 0) {
        return invalid();
    }
    if (newTimescale == timescale) {
        return *this;
    }
    bool inexact = false;
    // 1/30 to timescale 600 is 1 × 600 / 30 = 20, exact. 1/3 to timescale 10 is 10 / 3, giving 3
    // with the rounded mark.
    const Wide converted = divideRounding(static_cast<Wide>(value) * newTimescale, timescale, rounding, inexact);
    // Unlike fromFraction(), this does not retry at a smaller timescale, since the caller asked
    // for this one.
    if (!fitsInt64(converted)) {
        auto result = value < 0 ? negativeInfinityTime() : infinity();
        result.flags |= hasBeenRounded;
        return result;
    }
    const bool rounded = inexact || wasRounded();
    return {static_cast<std::int64_t>(converted), newTimescale, valid | (rounded ? hasBeenRounded : 0U), epoch};
}

RationalTime RationalTime::operator+(const RationalTime& other) const {
    bool handled = false;
    const RationalTime special = combineSpecial(*this, other, handled);
    if (handled) {
        return special;
    }
    const bool rounded = wasRounded() || other.wasRounded();
    if (timescale == other.timescale) {
        const Wide sum = static_cast<Wide>(value) + other.value;
        if (fitsInt64(sum)) {
            return {static_cast<std::int64_t>(sum), timescale, valid | (rounded ? hasBeenRounded : 0U), epoch};
        }
        // The sum overflowed 64 bits, so the same fraction is refitted at a smaller timescale.
        return fromFraction(sum, timescale, timescale, rounded, epoch);
    }
    // Worked in 64 bits because the multiple of two 32-bit timescales may exceed 32. For 1/30 +
    // 1/24 it is 120; the fraction is (24 + 30) / 720, and 54 × 120 / 720 gives 9/120.
    const std::int64_t lcm = std::lcm(static_cast<std::int64_t>(timescale), static_cast<std::int64_t>(other.timescale));
    const auto target = static_cast<std::int32_t>(std::min<std::int64_t>(lcm, maxTimescale));
    const Wide numerator = static_cast<Wide>(value) * other.timescale + static_cast<Wide>(other.value) * timescale;
    const Wide denominator = static_cast<Wide>(timescale) * other.timescale;
    return fromFraction(numerator, denominator, target, rounded, epoch);
}

RationalTime RationalTime::operator-() const {
    if (!isValid() || isIndefinite()) {
        return *this;
    }
    if (isPositiveInfinity()) {
        return negativeInfinityTime();
    }
    if (isNegativeInfinity()) {
        return infinity();
    }
    // -2^63 has no positive counterpart in 64 bits. The 128-bit route halves the timescale
    // instead, or gives infinity when the timescale is already 1.
    if (value == std::numeric_limits<std::int64_t>::min()) {
        return fromFraction(-static_cast<Wide>(value), timescale, timescale, wasRounded(), epoch);
    }
    return {-value, timescale, flags, epoch};
}

RationalTime RationalTime::operator-(const RationalTime& other) const {
    // Negating first lets addition settle the special cases: infinity minus infinity becomes +inf
    // + -inf, hence invalid.
    return *this + -other;
}

RationalTime RationalTime::multipliedBy(std::int32_t multiplier) const {
    return multipliedByRatio(multiplier, 1);
}

RationalTime RationalTime::multipliedByRatio(std::int32_t multiplier, std::int32_t divisor) const {
    if (divisor == 0 || !isValid()) {
        return invalid();
    }
    if (isIndefinite()) {
        return *this;
    }
    const bool negate = (multiplier < 0) != (divisor < 0);
    if (isPositiveInfinity() || isNegativeInfinity()) {
        if (multiplier == 0) {
            return invalid();
        }
        // The sign flips when exactly one factor is negative: for -infinity × -2, negate is true,
        // false != true holds, and the result is +infinity.
        return (isPositiveInfinity() != negate) ? infinity() : negativeInfinityTime();
    }
    Wide numerator = static_cast<Wide>(value) * multiplier;
    Wide denominator = static_cast<Wide>(timescale) * divisor;
    // divideRounding() needs a positive denominator, so a negative divisor hands its sign to the
    // numerator.
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    // The timescale does not grow to hold the result: half of 1/30 is 30/60 of a unit, which
    // rounds up to 1/30 again, marked rounded.
    return fromFraction(numerator, denominator, timescale, wasRounded(), epoch);
}

RationalTime RationalTime::absolute() const {
    if (isNegativeInfinity()) {
        return infinity();
    }
    // Negation also covers the smallest 64-bit value; invalid, indefinite and positive times fall
    // through unchanged.
    if (isNumeric() && value < 0) {
        return -*this;
    }
    return *this;
}

int RationalTime::compare(const RationalTime& a, const RationalTime& b) {
    const int rankA = rank(a);
    const int rankB = rank(b);
    if (rankA != rankB) {
        return rankA < rankB ? -1 : 1;
    }
    // Special times of equal rank compare equal whatever their other fields hold.
    if (rankA != 1) {
        return 0;
    }
    // The epoch outranks the value: 5/1 in epoch 0 comes before 1/1 in epoch 1.
    if (a.epoch != b.epoch) {
        return a.epoch < b.epoch ? -1 : 1;
    }
    // Cross-multiplying avoids division and its rounding: 1/30 against 2/60 compares 1 × 60 with 2
    // × 30. Positive timescales keep the direction of the comparison.
    const Wide left = static_cast<Wide>(a.value) * b.timescale;
    const Wide right = static_cast<Wide>(b.value) * a.timescale;
    if (left == right) {
        return 0;
    }
    return left < right ? -1 : 1;
}

std::string RationalTime::description() const {
    if (!isValid()) {
        return "invalid";
    }
    if (isIndefinite()) {
        return "indefinite";
    }
    if (isPositiveInfinity()) {
        return "+infinity";
    }
    if (isNegativeInfinity()) {
        return "-infinity";
    }
    // Printed unreduced, without epoch or rounded mark, so times that differ in those can print
    // alike.
    return std::to_string(value) + "/" + std::to_string(timescale);
}

std::ostream& operator<<(std::ostream& stream, const RationalTime& time) {
    return stream << time.description();
}

// A tie returns a, which matters when equal times differ in timescale or flags: for 1/30 and 2/60
// the result is 1/30. maximum() does the same.
RationalTime minimum(const RationalTime& a, const RationalTime& b) {
    return RationalTime::compare(b, a) < 0 ? b : a;
}

RationalTime maximum(const RationalTime& a, const RationalTime& b) {
    // Invalid ranks highest, so it wins here, whereas minimum() passes over it for a valid
    // operand.
    return RationalTime::compare(b, a) > 0 ? b : a;
}

}  // namespace zentavo
