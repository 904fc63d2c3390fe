/*
 * Implements the validity rules, JSON forms and interpolation of the editor's geometry and colour
 * values. Points, sizes, rectangles and colours are decoded as they stand, and their checks run
 * only when a holder calls them. Pixel sizes differ: decoding ends in the constructor, which
 * throws, so none exists with a side below 1. Rectangles build on the point and size code for both
 * checking and coding.
 */
#include "ZentavoEditor/Document/EditorGeometry.h"

#include "Foundation/Formatting/DoubleDescription.h"
#include "Foundation/Json/Json.h"

#include <cmath>
#include <string>

namespace zentavo::editor {
namespace {

// Values outside the range are refused, not clamped: a component of 1.2 makes its whole colour
// invalid.
bool isUnitInterval(double value) { return std::isfinite(value) && value >= 0 && value <= 1; }

}  // namespace

bool Point2D::isFinite() const { return std::isfinite(x) && std::isfinite(y); }

void Point2D::encode(json::Encoder& encoder) const {
    encoder.encode("x", x);
    encoder.encode("y", y);
}

Point2D Point2D::decode(const json::Decoder& decoder) { return {decoder.decode<double>("x"), decoder.decode<double>("y")}; }

// Progress is not clamped here: from x = 10 to x = 20, 0.25 gives 12.5 and 1.5 gives 25.
Point2D interpolate(const Point2D& from, const Point2D& to, double progress) {
    return {from.x + (to.x - from.x) * progress, from.y + (to.y - from.y) * progress};
}

bool isValidKeyframeValue(const Point2D& value) { return value.isFinite(); }

// A side of -0.0 passes, since it compares equal to zero.
bool Size2D::isFiniteAndNonNegative() const {
    return std::isfinite(width) && std::isfinite(height) && width >= 0 && height >= 0;
}

void Size2D::encode(json::Encoder& encoder) const {
    encoder.encode("width", width);
    encoder.encode("height", height);
}

Size2D Size2D::decode(const json::Decoder& decoder) {
    return {decoder.decode<double>("width"), decoder.decode<double>("height")};
}

bool Rect2D::isFiniteAndNonNegative() const { return origin.isFinite() && size.isFiniteAndNonNegative(); }

void Rect2D::encode(json::Encoder& encoder) const {
    encoder.encode("origin", origin);
    encoder.encode("size", size);
}

Rect2D Rect2D::decode(const json::Decoder& decoder) {
    return {decoder.decode<Point2D>("origin"), decoder.decode<Size2D>("size")};
}

bool RGBAColor::isValid() const {
    return isUnitInterval(red) && isUnitInterval(green) && isUnitInterval(blue) && isUnitInterval(alpha);
}

void RGBAColor::encode(json::Encoder& encoder) const {
    encoder.encode("red", red);
    encoder.encode("green", green);
    encoder.encode("blue", blue);
    encoder.encode("alpha", alpha);
}

RGBAColor RGBAColor::decode(const json::Decoder& decoder) {
    return {decoder.decode<double>("red"), decoder.decode<double>("green"), decoder.decode<double>("blue"),
            decoder.decode<double>("alpha")};
}

std::string EditorGeometryError::message() const {
    struct Describe {
        std::string operator()(const InvalidPixelSize& c) const {
            return "Invalid pixel size " + std::to_string(c.width) + " x " + std::to_string(c.height) + ".";
        }
        std::string operator()(const InvalidNormalizedValue& c) const {
            return "Invalid normalized value " + doubleDescription(c.value) + ".";
        }
        std::string operator()(const NonFiniteValue&) const { return "A geometry value is not finite."; }
    };
    // Describe needs an overload for each alternative of Case; a case added without one does not
    // compile.
    return std::visit(Describe{}, case_);
}

PixelSize::PixelSize(std::int64_t width, std::int64_t height) : width_(width), height_(height) {
    // Throwing from the constructor means no object comes into being, so 0 x 1080 is reported with
    // both numbers. There is no upper limit here.
    if (width < 1 || height < 1) throw EditorGeometryError::invalidPixelSize(width, height);
}

void PixelSize::encode(json::Encoder& encoder) const {
    encoder.encode("width", width_);
    encoder.encode("height", height_);
}

PixelSize PixelSize::decode(const json::Decoder& decoder) {
    // Named locals fix the reading order, width before height; as constructor arguments in
    // parentheses the two calls could run in either order.
    const auto width = decoder.decode<std::int64_t>("width");
    const auto height = decoder.decode<std::int64_t>("height");
    return PixelSize(width, height);
}

}  // namespace zentavo::editor
