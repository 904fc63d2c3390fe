/*
 * Checks that decimal literals are parsed without rounding, printed in one plain form, and ordered
 * by value whatever their spelling.
 */
#include "ZentavoCore/Watermark/ExactDecimal.h"

#include <gtest/gtest.h>

namespace exact_decimal_tests {

using zentavo::core::ExactDecimal;

TEST(ExactDecimal, ReadsJsonNumberLiteralsExactly) {
    const std::pair<const char*, const char*> cases[] = {
        {"0", "0"},           {"-0.0", "0"},         {"1250.50", "1250.5"}, {"1e8", "100000000"},
        {"1.5E-3", "0.0015"}, {"-12.340e+1", "-123.4"}, {"100000000.000000000000000001", "100000000.000000000000000001"}};
    for (const auto& [literal, text] : cases) {
        const auto value = ExactDecimal::parse(literal);
        ASSERT_TRUE(value) << literal;
        EXPECT_EQ(value->text(), text) << literal;
    }
    // The last literal follows the JSON grammar and is refused for its huge exponent; the others
    // break the grammar.
    for (const char* refused : {"", "-", "01", "1.", ".5", "1e", "+1", "1e+", "0x10", "1 ", "NaN", "1e1234567890"}) {
        EXPECT_FALSE(ExactDecimal::parse(refused)) << refused;
    }
}

TEST(ExactDecimal, ComparesByValue) {
    // Dereferences without a check, so it must be given valid literals.
    const auto d = [](const char* text) { return *ExactDecimal::parse(text); };
    EXPECT_EQ(d("100000000"), d("1e8"));
    EXPECT_EQ(d("0.10"), d("1e-1"));
    // The right side has 27 significant digits. A double would round it to 100000000 and make the
    // two equal.
    EXPECT_LT(d("100000000"), d("100000000.000000000000000001"));
    EXPECT_LT(d("99999999.99"), d("100000000"));
    EXPECT_LT(d("-2"), d("-1.5"));
    EXPECT_LT(d("-0.001"), d("0"));
    EXPECT_LT(d("0"), d("0.001"));
    EXPECT_GT(d("12"), d("9.99"));
    EXPECT_LT(d("1e-100"), d("1e-99"));
}

}  // namespace exact_decimal_tests
