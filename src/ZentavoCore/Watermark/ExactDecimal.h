#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentavo::core {

// A decimal number held exactly as written (digits and a power of ten), so that money amounts
// compare without binary rounding: 100000000.01 is more than 100000000.
class ExactDecimal {
public:
    ExactDecimal() = default;

    // Reads a JSON number literal ("-12.50", "1e8"). Absent for any other text, and for
    // exponents beyond nine digits, which no amount needs.
    [[nodiscard]] static std::optional<ExactDecimal> parse(std::string_view literal);

    [[nodiscard]] bool isZero() const { return digits_.empty(); }
    // The shortest plain form: "-12.5", "100000000", "0".
    [[nodiscard]] std::string text() const;

    friend bool operator==(const ExactDecimal&, const ExactDecimal&) = default;
    friend std::strong_ordering operator<=>(const ExactDecimal& a, const ExactDecimal& b);

private:
    // value = (negative ? -1 : 1) × digits × 10^exponent; digits without leading or trailing
    // zeros, empty for zero (which is never negative).
    bool negative_ = false;
    std::string digits_;
    std::int64_t exponent_ = 0;
};

}  // namespace zentavo::core
