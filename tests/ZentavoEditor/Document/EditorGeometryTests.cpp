/*
 * Checks the limits and JSON forms of the colour, pixel size and plane geometry types. Colours and
 * sizes in doubles can hold bad values and are tested through a separate query, while a pixel size
 * refuses bad sides when built, so decoding one can throw the same geometry error. The expected
 * JSON strings also pin key order and number format.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ZentavoEditor/Document/EditorGeometry.h"
#include "ZentavoEditor/EditorTestSupport.h"

namespace zentavo::editor {

namespace editor_geometry_tests {
namespace {

using testing::thrown;
constexpr double inf = std::numeric_limits<double>::infinity();
const double nan = std::nan("");

// Minus zero compares equal to 0, so it lies inside the lower bound.
TEST(RGBAColor, IsValidWithinZeroAndOneInclusive) {
    for (const RGBAColor& color : {RGBAColor::white, RGBAColor::black, RGBAColor::clear, RGBAColor{-0.0, 1, 0, 1}}) {
        EXPECT_TRUE(color.isValid());
    }
    // 1.0000001 is just past the upper bound. NaN fails every ordered comparison, so a range test
    // has to be written so that a failed comparison means invalid.
    for (const double bad : {1.0000001, -0.5, inf, nan}) {
        EXPECT_FALSE((RGBAColor{0, 0, 0, bad}.isValid())) << bad;
        EXPECT_FALSE((RGBAColor{bad, 0, 0, 1}.isValid())) << bad;
    }
}

TEST(RGBAColor, OutOfRangeValuesSurviveJson) {
    const RGBAColor red{2, 0, 0, 1};
    EXPECT_EQ(json::encode(red), R"({"red":2,"green":0,"blue":0,"alpha":1})");
    EXPECT_EQ(json::decode<RGBAColor>(json::encode(red)), red);
    EXPECT_FALSE(red.isValid());
}

TEST(PixelSize, RequiresBothSidesAtLeastOne) {
    EXPECT_EQ(PixelSize(1, 1).width(), 1);
    EXPECT_EQ(thrown<EditorGeometryError>([] { (void)PixelSize(0, 1080); }), EditorGeometryError::invalidPixelSize(0, 1080));
    EXPECT_EQ(thrown<EditorGeometryError>([] { (void)PixelSize(1920, -1); }), EditorGeometryError::invalidPixelSize(1920, -1));
    EXPECT_EQ(json::encode(PixelSize(1920, 1080)), R"({"width":1920,"height":1080})");
    EXPECT_EQ(thrown<EditorGeometryError>([] { (void)json::decode<PixelSize>(R"({"width":1920,"height":0})"); }),
              EditorGeometryError::invalidPixelSize(1920, 0));
    EXPECT_EQ(testing::decodingErrorKind<PixelSize>(R"({"height":5})"), json::DecodingError::Kind::keyNotFound);
    // A fraction is still a JSON number, so 1.5 gives dataCorrupted and not a type mismatch, and
    // it is not cut down to 1.
    EXPECT_EQ(testing::decodingErrorKind<PixelSize>(R"({"width":1.5,"height":5})"), json::DecodingError::Kind::dataCorrupted);
}

TEST(Geometry, FinitenessTests) {
    EXPECT_TRUE((Size2D{0, 0}.isFiniteAndNonNegative()));
    EXPECT_FALSE((Size2D{-1, 0}.isFiniteAndNonNegative()));
    EXPECT_TRUE((Rect2D{{-10, -20}, {5, 5}}.isFiniteAndNonNegative()));
    EXPECT_FALSE((Rect2D{{inf, 0}, {5, 5}}.isFiniteAndNonNegative()));
    EXPECT_EQ((Point2D{0, 0}), (Point2D{-0.0, 0}));
    // Equality follows double comparison, not bytes: -0.0 equals 0, yet a NaN coordinate makes a
    // point differ from itself.
    const Point2D withNan{nan, 0};
    EXPECT_NE(withNan, withNan);
    const Rect2D rect{{1, 2}, {3, 4}};
    EXPECT_EQ(json::encode(rect), R"({"origin":{"x":1,"y":2},"size":{"width":3,"height":4}})");
    EXPECT_EQ(json::decode<Rect2D>(json::encode(rect)), rect);
}

}  // namespace
}  // namespace editor_geometry_tests

}  // namespace zentavo::editor
