/*
 * Writes floating-point numbers as the shortest text that reads back to the same value. describe
 * takes the digits and exponent from to_chars and lays them out again in plain or exponent form;
 * the public functions supply the type and the upper limit for plain form.
 */
#include "Foundation/Formatting/DoubleDescription.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace zentavo {
namespace {

// F must be the caller's own type: 0.1f widened to double would need many more digits to read back
// than "0.1".
template <class F>
std::string describe(F value, F exponentAbove) {
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Zero has to leave here, since it lies below 1e-4 and would otherwise come out in exponent
    // form. It equals -0.0, so only signbit tells them apart.
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

    // Shortest round-trip digits, in scientific form: "-1.2345e+02".
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));

    std::string out;
    if (text.front() == '-') {
        out += '-';
        text.remove_prefix(1);
    }
    const std::size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e)) {
        if (c != '.') digits += c;
    }
    const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());

    const F magnitude = std::fabs(value);
    // The upper limit itself still gets plain form; only larger values take an exponent.
    if (magnitude < F(1e-4) || magnitude > exponentAbove) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += exponent < 0 ? '-' : '+';
        const int absExponent = std::abs(exponent);
        // Pads the exponent to two digits, as in "1e-05"; three-digit exponents stay whole.
        if (absExponent < 10) out += '0';
        out += std::to_string(absExponent);
        return out;
    }
    if (exponent >= 0) {
        const auto integerDigits = static_cast<std::size_t>(exponent) + 1;
        // 1500 has digits "15" and exponent 3, so four integer digits are needed and two zeros are
        // added: "1500.0". 123.45 has more digits than its three integer places and is split after
        // them.
        if (digits.size() <= integerDigits) {
            out += digits;
            out.append(integerDigits - digits.size(), '0');
            out += ".0";
        } else {
            out.append(digits, 0, integerDigits);
            out += '.';
            out.append(digits, integerDigits);
        }
    } else {
        out += "0.";
        // 0.00012 has digits "12" and exponent -4, so three zeros go between the point and the
        // digits.
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    }
    return out;
}

}  // namespace

std::string doubleDescription(double value) {
    return describe(value, 9007199254740992.0);  // 2^53
}

std::string floatDescription(float value) {
    return describe(value, 16777216.0f);  // 2^24
}

std::string jsonNumberText(double value) {
    std::string text = doubleDescription(value);
    // Exponent forms such as "1e+16" do not end in ".0" and stay as they are, while "-0.0" becomes
    // "-0".
    if (text.size() > 2 && text.ends_with(".0")) text.resize(text.size() - 2);
    return text;
}

}  // namespace zentavo
