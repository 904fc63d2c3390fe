#pragma once

#include "Foundation/Error.h"
#include "Foundation/Json/Coding.h"

#include <cstdint>
#include <variant>

namespace zentavo::editor {

// Points, sizes, rectangles and colours accept any numbers; whoever holds one asks whether it
// is acceptable. Equality is numeric: -0 equals 0 and a NaN component is unequal to itself.

struct Point2D {
    double x = 0;
    double y = 0;

    [[nodiscard]] bool isFinite() const;
    friend bool operator==(const Point2D&, const Point2D&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static Point2D decode(const json::Decoder& decoder);
};

// Point2D as a keyframe value: component-wise interpolation; valid when both are finite.
[[nodiscard]] Point2D interpolate(const Point2D& from, const Point2D& to, double progress);
[[nodiscard]] bool isValidKeyframeValue(const Point2D& value);

struct Size2D {
    double width = 0;
    double height = 0;

    // Zero sides are accepted.
    [[nodiscard]] bool isFiniteAndNonNegative() const;
    friend bool operator==(const Size2D&, const Size2D&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static Size2D decode(const json::Decoder& decoder);
};

struct Rect2D {
    Point2D origin;
    Size2D size;

    // A finite origin of any sign and a finite, non-negative size.
    [[nodiscard]] bool isFiniteAndNonNegative() const;
    friend bool operator==(const Rect2D&, const Rect2D&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static Rect2D decode(const json::Decoder& decoder);
};

struct RGBAColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;

    static const RGBAColor clear;
    static const RGBAColor black;
    static const RGBAColor white;

    // Every component finite and within 0 to 1, both ends included.
    [[nodiscard]] bool isValid() const;
    friend bool operator==(const RGBAColor&, const RGBAColor&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static RGBAColor decode(const json::Decoder& decoder);
};

inline constexpr RGBAColor RGBAColor::clear{0, 0, 0, 0};
inline constexpr RGBAColor RGBAColor::black{0, 0, 0, 1};
inline constexpr RGBAColor RGBAColor::white{1, 1, 1, 1};

// Only the pixel-size case is ever raised; the others complete the enumeration.
class EditorGeometryError final : public Error {
public:
    struct InvalidPixelSize {
        std::int64_t width;
        std::int64_t height;
        bool operator==(const InvalidPixelSize&) const = default;
    };
    struct InvalidNormalizedValue {
        double value;
        bool operator==(const InvalidNormalizedValue&) const = default;
    };
    struct NonFiniteValue {
        bool operator==(const NonFiniteValue&) const = default;
    };
    using Case = std::variant<InvalidPixelSize, InvalidNormalizedValue, NonFiniteValue>;

    static EditorGeometryError invalidPixelSize(std::int64_t width, std::int64_t height) {
        return EditorGeometryError(InvalidPixelSize{width, height});
    }
    static EditorGeometryError invalidNormalizedValue(double value) { return EditorGeometryError(InvalidNormalizedValue{value}); }
    static EditorGeometryError nonFiniteValue() { return EditorGeometryError(NonFiniteValue{}); }

    [[nodiscard]] const Case& errorCase() const { return case_; }
    [[nodiscard]] std::string message() const override;  // for logs

    friend bool operator==(const EditorGeometryError& a, const EditorGeometryError& b) { return a.case_ == b.case_; }

private:
    explicit EditorGeometryError(Case value) : case_(value) {}
    Case case_;
};

// Whole-pixel dimensions, each at least 1; checked when built and when decoded.
class PixelSize {
public:
    // Throws EditorGeometryError::invalidPixelSize with both values.
    PixelSize(std::int64_t width, std::int64_t height);

    [[nodiscard]] std::int64_t width() const { return width_; }
    [[nodiscard]] std::int64_t height() const { return height_; }

    friend bool operator==(const PixelSize&, const PixelSize&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static PixelSize decode(const json::Decoder& decoder);

private:
    std::int64_t width_;
    std::int64_t height_;
};

}  // namespace zentavo::editor
