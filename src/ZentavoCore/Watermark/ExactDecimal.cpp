/*
 * Parses JSON number literals into a sign, a digit string and a power of ten, and prints and
 * orders them without going through floating point. parse() is where outside text enters, and it
 * strips zeros at both ends so that each value has one representation. The defaulted equality, the
 * ordering and text() all rely on that form.
 */
#include "ZentavoCore/Watermark/ExactDecimal.h"

#include <algorithm>

namespace zentavo::core {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Gives 0 when `from` is at the end or on another character, which parse() takes as a missing
// number part.
std::size_t digitRun(std::string_view text, std::size_t from) {
    std::size_t end = from;
    while (end < text.size() && isDigit(text[end])) ++end;
    return end - from;
}

// Orders two magnitudes; zero has no digits.
std::strong_ordering compareMagnitude(const std::string& aDigits, std::int64_t aExponent, const std::string& bDigits,
                                      std::int64_t bExponent) {
    if (aDigits.empty() || bDigits.empty()) return !aDigits.empty() <=> !bDigits.empty();
    // The power of ten just above the leading digit decides first.
    const std::int64_t aTop = static_cast<std::int64_t>(aDigits.size()) + aExponent;
    const std::int64_t bTop = static_cast<std::int64_t>(bDigits.size()) + bExponent;
    // 12.5 is held as 125 and -1, so its top is 3 - 1 = 2; 9 has top 1 and is smaller whatever its
    // digits.
    if (aTop != bTop) return aTop <=> bTop;
    const std::size_t length = std::max(aDigits.size(), bDigits.size());
    // Equal tops line up the leading digits, so the shorter number is padded with zeros on the
    // right: 1.2 against 1.25 compares 120 with 125.
    for (std::size_t i = 0; i < length; ++i) {
        const char a = i < aDigits.size() ? aDigits[i] : '0';
        const char b = i < bDigits.size() ? bDigits[i] : '0';
        if (a != b) return a <=> b;
    }
    return std::strong_ordering::equal;
}

}  // namespace

std::optional<ExactDecimal> ExactDecimal::parse(std::string_view text) {
    std::size_t i = 0;
    const bool negative = i < text.size() && text[i] == '-';
    if (negative) ++i;
    const std::size_t integerLength = digitRun(text, i);
    // A lone 0 may precede a fraction or exponent, but 01 is refused, as in JSON.
    if (integerLength == 0 || (integerLength > 1 && text[i] == '0')) return std::nullopt;
    std::string digits(text.substr(i, integerLength));
    i += integerLength;
    std::int64_t exponent = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        const std::size_t fractionLength = digitRun(text, i);
        if (fractionLength == 0) return std::nullopt;
        digits += text.substr(i, fractionLength);
        // Each fraction digit joins the integer digits and lowers the exponent by one: 12.50
        // becomes 1250 and -2.
        exponent -= static_cast<std::int64_t>(fractionLength);
        i += fractionLength;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool exponentNegative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) exponentNegative = text[i++] == '-';
        const std::size_t exponentLength = digitRun(text, i);
        // Nine digits at most keep the sum below far inside 64 bits.
        if (exponentLength == 0 || exponentLength > 9) return std::nullopt;
        std::int64_t written = 0;
        for (std::size_t k = 0; k < exponentLength; ++k) written = written * 10 + (text[i + k] - '0');
        exponent += exponentNegative ? -written : written;
        i += exponentLength;
    }
    // Leftover text such as a space or a second point refuses the whole literal.
    if (i != text.size()) return std::nullopt;

    ExactDecimal result;
    const std::size_t firstNonZero = digits.find_first_not_of('0');
    if (firstNonZero == std::string::npos) return result;  // zero, whatever its sign
    const std::size_t lastNonZero = digits.find_last_not_of('0');
    // Dropped trailing zeros move into the exponent: 1250 and -2 become 125 and -1. Dropped
    // leading zeros change nothing, so 0.05 is 5 and -2.
    result.exponent_ = exponent + static_cast<std::int64_t>(digits.size() - 1 - lastNonZero);
    result.digits_ = digits.substr(firstNonZero, lastNonZero - firstNonZero + 1);
    result.negative_ = negative;
    return result;
}

std::string ExactDecimal::text() const {
    if (digits_.empty()) return "0";
    std::string text = negative_ ? "-" : "";
    if (exponent_ > 64 || exponent_ < -64) {
        // Written out, such a number would be mostly zeros.
        return text + digits_ + "e" + std::to_string(exponent_);
    }
    if (exponent_ >= 0) {
        text += digits_;
        text.append(static_cast<std::size_t>(exponent_), '0');
        return text;
    }
    // Counts the digits before the point. 125 with -1 gives 2, hence 12.5; 5 with -3 gives -2, so
    // two zeros follow the point, hence 0.005.
    const std::int64_t integerDigits = static_cast<std::int64_t>(digits_.size()) + exponent_;
    if (integerDigits > 0) {
        text += digits_.substr(0, static_cast<std::size_t>(integerDigits));
        text += '.';
        text += digits_.substr(static_cast<std::size_t>(integerDigits));
    } else {
        text += "0.";
        text.append(static_cast<std::size_t>(-integerDigits), '0');
        text += digits_;
    }
    return text;
}

std::strong_ordering operator<=>(const ExactDecimal& a, const ExactDecimal& b) {
    const int aSign = a.isZero() ? 0 : a.negative_ ? -1 : 1;
    const int bSign = b.isZero() ? 0 : b.negative_ ? -1 : 1;
    if (aSign != bSign) return aSign <=> bSign;
    const auto magnitude = compareMagnitude(a.digits_, a.exponent_, b.digits_, b.exponent_);
    // Among negative numbers the larger magnitude is the smaller value, so the result is reversed:
    // -3 is less than -2.
    return aSign < 0 ? 0 <=> magnitude : magnitude;
}

}  // namespace zentavo::core
