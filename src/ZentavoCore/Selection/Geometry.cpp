/*
 * Rectangle arithmetic that accepts negative extents and a null value. Combining operations work
 * from the min and max accessors or a standardized copy, so callers need not standardize operands
 * first. Null is tested up front, since its infinite origin would otherwise enter the sums and
 * differences.
 */
#include "ZentavoCore/Selection/Geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zentavo::core {

Rect Rect::null() {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    return Rect(infinity, infinity, 0, 0);
}

// One infinite coordinate of either sign is enough.
bool Rect::isNull() const { return std::isinf(origin.x) || std::isinf(origin.y); }

bool Rect::isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }

Rect Rect::standardized() const {
    if (isNull()) {
        return null();
    }
    return Rect(minX(), minY(), width(), height());
}

// With origin 10 and width -4, minX is 6, maxX is 10 and width() is 4.
double Rect::minX() const { return std::min(origin.x, origin.x + size.width); }
double Rect::maxX() const { return std::max(origin.x, origin.x + size.width); }
// Needs no min or max, since half the signed width leads to the same centre: 10 - 2 = 8.
double Rect::midX() const { return origin.x + size.width / 2; }
double Rect::minY() const { return std::min(origin.y, origin.y + size.height); }
double Rect::maxY() const { return std::max(origin.y, origin.y + size.height); }
double Rect::midY() const { return origin.y + size.height / 2; }
double Rect::width() const { return std::fabs(size.width); }
double Rect::height() const { return std::fabs(size.height); }

bool Rect::contains(Point point) const {
    if (isNull()) {
        return false;
    }
    return point.x >= minX() && point.x < maxX() && point.y >= minY() && point.y < maxY();
}

// Edges may coincide here, so a non-null rectangle contains itself, unlike the half-open point
// test.
bool Rect::contains(const Rect& other) const {
    if (isNull() || other.isNull()) {
        return false;
    }
    return other.minX() >= minX() && other.maxX() <= maxX() && other.minY() >= minY() &&
           other.maxY() <= maxY();
}

Rect Rect::intersection(const Rect& other) const {
    if (isNull() || other.isNull()) {
        return null();
    }
    const double left = std::max(minX(), other.minX());
    const double right = std::min(maxX(), other.maxX());
    const double bottom = std::max(minY(), other.minY());
    const double top = std::min(maxY(), other.maxY());
    if (left > right || bottom > top) {
        return null();
    }
    return Rect(left, bottom, right - left, top - bottom);
}

bool Rect::intersects(const Rect& other) const { return !intersection(other).isEmpty(); }

// An empty operand that is not null still counts, so a zero-size rectangle stretches the result to
// its position.
Rect Rect::united(const Rect& other) const {
    if (isNull()) {
        return other.standardized();
    }
    if (other.isNull()) {
        return standardized();
    }
    const double left = std::min(minX(), other.minX());
    const double bottom = std::min(minY(), other.minY());
    return Rect(left, bottom, std::max(maxX(), other.maxX()) - left,
                std::max(maxY(), other.maxY()) - bottom);
}

Rect Rect::offsetBy(double dx, double dy) const {
    if (isNull()) {
        return null();
    }
    // The result is standardized even for a zero offset, so it may differ under == from a source
    // with negative extents.
    const Rect base = standardized();
    return Rect(base.origin.x + dx, base.origin.y + dy, base.size.width, base.size.height);
}

Rect Rect::insetBy(double dx, double dy) const {
    if (isNull()) {
        return null();
    }
    const Rect base = standardized();
    const double newWidth = base.size.width - 2 * dx;
    const double newHeight = base.size.height - 2 * dy;
    // Tested before building the result, because a negative extent would read as a flipped
    // rectangle with area. Width 10 inset by 5 leaves width 0; inset by 6 gives -2 and so null.
    if (newWidth < 0 || newHeight < 0) {
        return null();
    }
    return Rect(base.origin.x + dx, base.origin.y + dy, newWidth, newHeight);
}

}  // namespace zentavo::core
