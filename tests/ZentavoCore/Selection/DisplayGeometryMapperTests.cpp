/*
 * Checks two lookups on a display arrangement: which display holds a point, and where a point
 * measured from the top left lands in the space measured from the bottom left. The containment
 * cases share one arrangement with mirrored displays, so several displays can hold the same point
 * and the tie-breaking rules show. The flip test adds a scaled display whose bounds and frame
 * differ in both place and size.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "ZentavoCore/Selection/DisplayGeometryMapper.h"

namespace zentavo::core {
namespace {

// The pixel size simply repeats the frame size at scale 1. Bounds matter only to the flip test, so
// they are absent by default.
DisplayDescriptor display(std::uint32_t id, Rect frame, bool isMain,
                          std::optional<Rect> bounds = std::nullopt) {
    return DisplayDescriptor(id, "Display " + std::to_string(id), frame, bounds,
                             Size{frame.width(), frame.height()}, 1, std::nullopt, 0, isMain);
}

// An empty preferring means no preference, and an empty expected means that no display holds the
// point.
struct ContainmentCase {
    const char* name;
    Point point;
    std::optional<std::uint32_t> preferring;
    std::optional<std::uint32_t> expected;
};

class DisplayContainingPoint : public testing::TestWithParam<ContainmentCase> {};

// GoogleTest requires these names to be unique and free of spaces and punctuation.
std::string caseName(const testing::TestParamInfo<ContainmentCase>& param) {
    return param.param.name;
}

// Side by side: 1 (main) at 0..1920, 2 to its right; 3 (not main) mirrors 2 exactly; 5 and 4
// (neither main) mirror each other above, listed with the higher number first.
const std::vector<DisplayDescriptor> arrangement{
    display(1, Rect(0, 0, 1920, 1080), true),
    display(2, Rect(1920, 0, 1920, 1080), false),
    display(3, Rect(1920, 0, 1920, 1080), false),
    display(5, Rect(0, 1080, 1920, 1080), false),
    display(4, Rect(0, 1080, 1920, 1080), false),
};

TEST_P(DisplayContainingPoint, PicksByPreferenceThenMainThenLowerNumber) {
    const ContainmentCase& c = GetParam();
    const auto found = DisplayGeometryMapper::display(c.point, arrangement, c.preferring);
    // Once both sides agree on having a value, reading c.expected inside the branch is valid.
    ASSERT_EQ(found.has_value(), c.expected.has_value());
    if (found) {
        EXPECT_EQ(found->id, *c.expected);
    }
}

// A frame includes its lower edges but not its upper ones. x = 1920 is thus outside display 1 and
// inside 2 and 3, and y = 2160 (1080 + 1080) is outside the top row. At (10, 1500) displays 5 and
// 4 tie, and 4 wins although it is listed later.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayContainingPoint,
    testing::Values(
        ContainmentCase{"SharedEdgeBelongsToTheDisplayStartingThere", {1920, 10}, {}, 2},
        ContainmentCase{"MirrorWithoutPreferenceTakesLowerNumber", {2000, 10}, {}, 2},
        ContainmentCase{"PreferredMirrorWins", {2000, 10}, 3, 3},
        ContainmentCase{"PreferenceNotHoldingThePointIsIgnored", {10, 10}, 3, 1},
        ContainmentCase{"NeitherMainLowerNumberWinsRegardlessOfOrder", {10, 1500}, {}, 4},
        ContainmentCase{"TopEdgeOfTopmostDisplayIsOutside", {10, 2160}, {}, std::nullopt},
        ContainmentCase{"OutsideEveryFrame", {-1, 10}, {}, std::nullopt}),
    caseName);

// Both frames hold the point, and being main lets 9 beat the lower number 1.
TEST(DisplayGeometryMapper, MainDisplayWinsOverLowerNumberedMirror) {
    const std::vector<DisplayDescriptor> mirrored{display(1, Rect(0, 0, 100, 100), false),
                                                  display(9, Rect(0, 0, 100, 100), true)};
    EXPECT_EQ(DisplayGeometryMapper::display(Point{5, 5}, mirrored)->id, 9U);
    EXPECT_FALSE(DisplayGeometryMapper::display(Point{5, 5}, {}).has_value());
}

TEST(DisplayGeometryMapper, FlipsTopLeftPointsIntoTheBottomLeftSpace) {
    const std::vector<DisplayDescriptor> displays{
        display(1, Rect(0, 0, 1920, 1080), true),
        // A 2x-scaled second display whose bounds sit right of the main one in top-left
        // coordinates and above it in bottom-left coordinates.
        display(2, Rect(0, 1080, 1000, 500), false, Rect(1920, 0, 2000, 1000))};
    EXPECT_EQ(DisplayGeometryMapper::bottomLeftOriginPoint(Point{100, 0}, displays), (Point{100, 1080}));
    EXPECT_EQ(DisplayGeometryMapper::bottomLeftOriginPoint(Point{100, 1079}, displays), (Point{100, 1}));
    // The point lies 1000 right of and 500 below the top-left corner of display 2's bounds. Those
    // bounds are twice the frame's size, so this becomes 500 and 250 in the frame. Measured down
    // from the frame's top at 1080 + 500 = 1580, y is 1330.
    EXPECT_EQ(DisplayGeometryMapper::bottomLeftOriginPoint(Point{2920, 500}, displays), (Point{500, 1330}));
    // A point outside all displays has no counterpart, so the result is empty and not clamped to
    // an edge.
    EXPECT_FALSE(DisplayGeometryMapper::bottomLeftOriginPoint(Point{-5, 0}, displays).has_value());
}

}  // namespace
}  // namespace zentavo::core
