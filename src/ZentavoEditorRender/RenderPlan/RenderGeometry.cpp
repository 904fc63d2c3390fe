/*
 * Carries the geometry and colour values to and from JSON as objects with named components. Sizes
 * are whole pixels and are read as 64-bit integers, while points, rectangles and colours use
 * doubles. No range is checked on the way in, so a negative side or a colour component above 1 is
 * passed on as read.
 */
#include "ZentavoEditorRender/RenderPlan/RenderGeometry.h"

#include "Foundation/Json/Json.h"

namespace zentavo::render {

void RenderSize::encode(json::Encoder& encoder) const {
    encoder.encode("width", width);
    encoder.encode("height", height);
}

RenderSize RenderSize::decode(const json::Decoder& decoder) {
    const auto width = decoder.decode<std::int64_t>("width");
    // Filled by position, so width must stay the first field of the struct; swapping the two would
    // compile and silently turn the canvas on its side.
    return {width, decoder.decode<std::int64_t>("height")};
}

void RenderPoint::encode(json::Encoder& encoder) const {
    encoder.encode("x", x);
    encoder.encode("y", y);
}

RenderPoint RenderPoint::decode(const json::Decoder& decoder) {
    const auto x = decoder.decode<double>("x");
    return {x, decoder.decode<double>("y")};
}

void RenderRect::encode(json::Encoder& encoder) const {
    encoder.encode("x", x);
    encoder.encode("y", y);
    encoder.encode("width", width);
    encoder.encode("height", height);
}

RenderRect RenderRect::decode(const json::Decoder& decoder) {
    // Set field by field, since four doubles in a row would give no type error if two were
    // swapped.
    RenderRect rect;
    rect.x = decoder.decode<double>("x");
    rect.y = decoder.decode<double>("y");
    rect.width = decoder.decode<double>("width");
    rect.height = decoder.decode<double>("height");
    return rect;
}

// Components are written as held, without clamping or scaling to bytes, so reading them back does
// not depend on a bit depth.
void RenderColor::encode(json::Encoder& encoder) const {
    encoder.encode("red", red);
    encoder.encode("green", green);
    encoder.encode("blue", blue);
    encoder.encode("alpha", alpha);
}

RenderColor RenderColor::decode(const json::Decoder& decoder) {
    RenderColor color;
    color.red = decoder.decode<double>("red");
    color.green = decoder.decode<double>("green");
    color.blue = decoder.decode<double>("blue");
    color.alpha = decoder.decode<double>("alpha");
    return color;
}

}  // namespace zentavo::render
