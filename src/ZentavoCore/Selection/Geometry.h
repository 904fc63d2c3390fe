#pragma once

// Points, sizes and rectangles in points (doubles) with the conventions the capture model was
// designed around: a rectangle may carry a negative width or height, and every accessor reads
// the standardized form; the null rectangle (infinite origin) is what an empty intersection
// yields. Which way y grows depends on the coordinate space the caller is in; the rectangle
// itself does not care.

namespace zentavo::core {

struct Point {
    double x = 0;
    double y = 0;

    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;

    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(Point rectOrigin, Size rectSize) : origin(rectOrigin), size(rectSize) {}
    Rect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}

    // The rectangle that stands for "no area at all"; intersections of disjoint rectangles.
    [[nodiscard]] static Rect null();

    [[nodiscard]] bool isNull() const;
    // True for the null rectangle and for a zero width or height.
    [[nodiscard]] bool isEmpty() const;

    // Same area with non-negative width and height.
    [[nodiscard]] Rect standardized() const;

    [[nodiscard]] double minX() const;
    [[nodiscard]] double midX() const;
    [[nodiscard]] double maxX() const;
    [[nodiscard]] double minY() const;
    [[nodiscard]] double midY() const;
    [[nodiscard]] double maxY() const;
    // Non-negative extent of the standardized rectangle.
    [[nodiscard]] double width() const;
    [[nodiscard]] double height() const;

    // Half-open: the minimum edges belong to the rectangle, the maximum edges do not.
    [[nodiscard]] bool contains(Point point) const;
    [[nodiscard]] bool contains(const Rect& other) const;

    // The null rectangle when the two are apart; rectangles that only touch give a zero-extent
    // rectangle on the shared edge, which intersects() does not count.
    [[nodiscard]] Rect intersection(const Rect& other) const;
    [[nodiscard]] bool intersects(const Rect& other) const;
    // Smallest rectangle holding both; a null operand is ignored.
    [[nodiscard]] Rect united(const Rect& other) const;
    [[nodiscard]] Rect offsetBy(double dx, double dy) const;
    // Negative insets grow the rectangle; shrinking past nothing gives the null rectangle.
    [[nodiscard]] Rect insetBy(double dx, double dy) const;

    // Equal origin and size as stored (not standardized), like the platform's rectangle equality.
    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace zentavo::core
