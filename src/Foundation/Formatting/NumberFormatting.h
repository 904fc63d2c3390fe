#pragma once

#include <string>

namespace zentavo {

// printf-style formatting that never follows the process locale: "%.2f" always writes a point,
// whatever the user's locale, so stored and compared texts stay the same. The format is checked
// by the compiler.
std::string formatString(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

// The value with exactly `decimals` digits after the point, rounded as "%.Nf" rounds.
std::string fixed(double value, int decimals);

}  // namespace zentavo
