#pragma once

#include <string>

namespace zentavo {

// The original platform's description of a number: the shortest digits that read back to the
// same value, "640.0" for whole numbers, exponent form below 1e-4 and above 2^53
// (2^24 for floats): "1e-05", "1e+16", and "nan", "inf", "-inf", "-0.0".
std::string doubleDescription(double value);
std::string floatDescription(float value);

// The same digits as written into JSON: a whole number loses its ".0" ("640").
std::string jsonNumberText(double value);

}  // namespace zentavo
