/*
 * Checks the lookup between enumeration cases, their stored values and their titles, first at
 * compile time and then at run time, and the JSON coding that rests on it.
 */
#include "Foundation/Json/JsonTestModel.h"

#include <gtest/gtest.h>

namespace zentavo::testing {
namespace {

// These assertions also hold the lookups to being usable in constant expressions; a change that
// breaks that stops the build.
static_assert(storedValue(Mode::window) == "window");
static_assert(storedValue(Rate::fps60) == 60);
static_assert(enumTitle(Rate::fps30) == "30 fps");
static_assert(allCases<Mode>() == std::array{Mode::display, Mode::window, Mode::application});
static_assert(fromStoredValue<Rate>(30) == Rate::fps30);
static_assert(!fromStoredValue<Rate>(45).has_value());

TEST(EnumTable, LooksUpStoredValuesAndTitles) {
    EXPECT_EQ(fromStoredValue<Mode>("application"), Mode::application);
    EXPECT_EQ(fromStoredValue<Mode>("Application"), std::nullopt);
    EXPECT_EQ(enumTitle(Mode::window), "Window");
    // A number that names no case gives an empty stored value here, but encoding it below throws,
    // so no such value reaches a document.
    EXPECT_EQ(storedValue(static_cast<Mode>(42)), "");
}

TEST(EnumTable, CodesAsTheStoredValue) {
    EXPECT_EQ(json::encode(std::vector<Mode>{Mode::display, Mode::window}), R"(["display","window"])");
    EXPECT_EQ(json::encode(Rate::fps60), "60");
    EXPECT_EQ(json::decode<Rate>("30"), Rate::fps30);
    EXPECT_EQ(json::decode<Mode>("\"window\""), Mode::window);
    // The JSON type must match the stored type: "30" in quotes is no Rate, though the bare number
    // 30 is.
    EXPECT_THROW((void)json::decode<Rate>("\"30\""), json::DecodingError);
    EXPECT_THROW((void)json::decode<Mode>("1"), json::DecodingError);
    EXPECT_THROW((void)json::encode(static_cast<Mode>(42)), json::EncodingError);
}

}  // namespace
}  // namespace zentavo::testing
