/*
 * These tests fix the edge rules of the rectangle type: negative sizes are standardized first, the
 * far edges are excluded, and a null rectangle differs from one that is merely empty.
 */
#include <gtest/gtest.h>

#include "ZentavoCore/Selection/Geometry.h"

namespace zentavo::core {
namespace {

TEST(Geometry, ContainsIsHalfOpenOnTheStandardizedRectangle) {
    const Rect flipped(10, 10, -10, -10);  // covers 0..10 on both axes
    EXPECT_EQ(flipped.standardized(), Rect(0, 0, 10, 10));
    EXPECT_TRUE(flipped.contains(Point{0, 0}));
    EXPECT_TRUE(flipped.contains(Point{9.999, 9.999}));
    EXPECT_FALSE(flipped.contains(Point{10, 5}));
    EXPECT_FALSE(flipped.contains(Point{5, 10}));
    EXPECT_FALSE(Rect::null().contains(Point{0, 0}));
    EXPECT_DOUBLE_EQ(flipped.midX(), 5);
    EXPECT_DOUBLE_EQ(flipped.width(), 10);
}

TEST(Geometry, IntersectionOfApartTouchingAndOverlappingRectangles) {
    const Rect left(0, 0, 10, 10);
    EXPECT_TRUE(left.intersection(Rect(20, 0, 5, 5)).isNull());
    // Touching rectangles share an edge of zero width, so the result is empty but not null, and
    // intersects() still answers false.
    const Rect edge = left.intersection(Rect(10, 0, 10, 10));
    EXPECT_FALSE(edge.isNull());
    EXPECT_TRUE(edge.isEmpty());
    EXPECT_FALSE(left.intersects(Rect(10, 0, 10, 10)));
    EXPECT_EQ(left.intersection(Rect(5, -5, 10, 10)), Rect(5, 0, 5, 5));
    EXPECT_TRUE(left.intersects(Rect(5, -5, 10, 10)));
}

TEST(Geometry, UnionIgnoresTheNullRectangleAndInsetCanEmptyIt) {
    EXPECT_EQ(Rect::null().united(Rect(1, 2, 3, 4)), Rect(1, 2, 3, 4));
    // The second rectangle covers 3 to 4 on both axes, so the union ends at 4.
    EXPECT_EQ(Rect(0, 0, 1, 1).united(Rect(4, 4, -1, -1)), Rect(0, 0, 4, 4));
    EXPECT_EQ(Rect(0, 0, 10, 10).insetBy(2, 3), Rect(2, 3, 6, 4));
    // Insetting by 6 on both sides leaves a width of 10 - 12 = -2, which gives null.
    EXPECT_TRUE(Rect(0, 0, 10, 10).insetBy(6, 0).isNull());
    EXPECT_EQ(Rect(0, 0, 10, 10).offsetBy(-1, 2), Rect(-1, 2, 10, 10));
}

}  // namespace
}  // namespace zentavo::core
