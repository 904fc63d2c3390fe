/*
 * Examines which layer settings count as valid, how animation tracks override them at a given
 * time, and how layers are stored. A layer is a plain set of fields that can hold anything;
 * isValid judges it on request, and neither evaluation nor decoding a static field does so. Code
 * that loads a layer must therefore ask for itself. An optional track, when present, takes the
 * place of the static field of the same name.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "ZentavoEditor/Document/VisualLayerProperties.h"
#include "ZentavoEditor/EditorTestSupport.h"

namespace zentavo::editor {

namespace visual_layer_properties_tests {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

TimelineTime at(double seconds) { return TimelineTime::fromSeconds(seconds); }

// The valid starting point for the tests. The transform lists position, scale and rotation in that
// order. Corner radius, blur radius and animation are not set here and keep their defaults.
VisualLayerProperties neutralLayer() {
    VisualLayerProperties layer;
    layer.transform = {{0.5, 0.5}, {1, 1}, 0};
    layer.opacity = 1;
    layer.crop = CropInsets::zero;
    layer.border = {0, RGBAColor::clear};
    layer.shadow = {{0, 0}, 0, RGBAColor::clear};
    layer.volume = 1;
    return layer;
}

TEST(VisualLayerProperties, ValidityRules) {
    EXPECT_TRUE(neutralLayer().isValid());
    EXPECT_EQ(VisualLayerProperties{}, neutralLayer());  // a default-built layer is the neutral one

    // Each row changes one aspect of a valid layer, so a false result can only come from that
    // change. Opposite crop sides must add up to less than 1: 0.5 + 0.5 leaves nothing, while 0.5
    // + 0.49 leaves a strip of 0.01. A scale may be negative but not 0, and volume has no upper
    // bound at 1. A track with opacity 1.2 can be built, as it is finite; the range is the layer's
    // rule and covers keyframes and defaults alike.
    const struct {
        const char* what;
        // std::function gives the separate lambdas one common type, so they can share a table
        // column.
        std::function<void(VisualLayerProperties&)> change;
        bool valid;
    } cases[] = {
        {"zero scale", [](auto& l) { l.transform.scale = {0, 1}; }, false},
        {"mirrored", [](auto& l) { l.transform.scale = {-1, 1}; }, true},
        {"two turns", [](auto& l) { l.transform.rotationDegrees = 720; }, true},
        {"infinite position", [](auto& l) { l.transform.position.y = inf; }, false},
        {"opacity 0", [](auto& l) { l.opacity = 0; }, true},
        {"opacity 1.01", [](auto& l) { l.opacity = 1.01; }, false},
        {"opacity -0.01", [](auto& l) { l.opacity = -0.01; }, false},
        {"opacity NaN", [](auto& l) { l.opacity = std::nan(""); }, false},
        {"crop halves", [](auto& l) { l.crop = {0.5, 0, 0.5, 0}; }, false},
        {"crop below one", [](auto& l) { l.crop = {0.5, 0, 0.49, 0}; }, true},
        {"crop leading 1.2", [](auto& l) { l.crop.leading = 1.2; }, false},
        {"crop width sum", [](auto& l) { l.crop.leading = 0.7; l.crop.trailing = 0.3; }, false},
        {"volume 4", [](auto& l) { l.volume = 4; }, true},
        {"volume -0.1", [](auto& l) { l.volume = -0.1; }, false},
        {"corner -1", [](auto& l) { l.cornerRadius = -1; }, false},
        {"blur -1", [](auto& l) { l.blurRadius = -1; }, false},
        {"blur -0", [](auto& l) { l.blurRadius = -0.0; }, true},
        {"border colour", [](auto& l) { l.border = {2, {0, 0, 0, 1.5}}; }, false},
        {"border width", [](auto& l) { l.border.width = -1; }, false},
        {"shadow offset", [](auto& l) { l.shadow.offset.x = inf; }, false},
        {"shadow blur", [](auto& l) { l.shadow.blurRadius = -2; }, false},
        {"opacity key 1.2", [](auto& l) { l.animation.opacity = KeyframeTrack<double>(1, {{at(1), 1.2}}); }, false},
        {"opacity track ok", [](auto& l) { l.animation.opacity = KeyframeTrack<double>(0, {{at(1), 1}}); }, true},
        {"blur default -1", [](auto& l) { l.animation.blurRadius = KeyframeTrack<double>(-1); }, false},
        {"volume key -1", [](auto& l) { l.animation.volume = KeyframeTrack<double>(1, {{at(1), -1}}); }, false},
    };
    for (const auto& c : cases) {
        // A fresh layer for each row keeps one change from leaking into the next.
        VisualLayerProperties layer = neutralLayer();
        c.change(layer);
        EXPECT_EQ(layer.isValid(), c.valid) << c.what;
    }
}

TEST(VisualLayerProperties, PresentTracksReplaceTheirStaticField) {
    VisualLayerProperties layer = neutralLayer();
    layer.opacity = 0.8;
    EXPECT_EQ(layer.evaluated(at(1)).opacity, 0.8);
    // The track now decides alone: at 1 s, before its keyframe, its default 0.2 applies and not
    // the static 0.8.
    layer.animation.opacity = KeyframeTrack<double>(0.2, {{at(2), 1}});
    EXPECT_EQ(layer.evaluated(at(1)).opacity, 0.2);
    EXPECT_EQ(layer.evaluated(at(3)).opacity, 1);

    // Interpolated values are not clamped: a scale from 1 to -1 crosses 0.
    layer.animation.transform = KeyframeTrack<LayerTransform>(
        layer.transform, {{at(0), LayerTransform{{0.5, 0.5}, {1, 1}, 0}}, {at(2), LayerTransform{{0.5, 0.5}, {-1, 1}, 90}}});
    const auto middle = layer.evaluated(at(1));
    // Half way between 1 and -1 the x scale is 0, which isValid would refuse in a static
    // transform. Code that uses evaluated values must cope with it.
    EXPECT_EQ(middle.transform.scale, (Point2D{0, 1}));
    EXPECT_EQ(middle.transform.rotationDegrees, 45);
    // Fields without a track come through unchanged from the layer.
    EXPECT_EQ(middle.cornerRadius, layer.cornerRadius);
    EXPECT_EQ(middle.crop, CropInsets::zero);
}

TEST(LayerAnimation, FitsWhenEveryTrackFits) {
    LayerAnimation animation;
    EXPECT_TRUE(animation.fits(TimelineTime::zero));
    // The last keyframes lie at 5 s and 4 s. A duration of 5 s holds both, and one tick less fails
    // because of the crop track alone, so a single track is enough to fail.
    animation.crop = KeyframeTrack<CropInsets>(CropInsets::zero, {{at(5), CropInsets{0.1, 0, 0, 0}}});
    animation.volume = KeyframeTrack<double>(1, {{at(4), 0}});
    EXPECT_TRUE(animation.fits(at(5)));
    EXPECT_FALSE(animation.fits(TimelineTime(4'999'999)));
}

TEST(VisualLayerProperties, JsonWritesEveryKeyAndReadsWithoutValidating) {
    // The adjacent raw strings join into one text. Static fields are written even at their
    // defaults, and an animation without tracks is still written as an empty object.
    const std::string neutral =
        R"({"transform":{"position":{"x":0.5,"y":0.5},"scale":{"x":1,"y":1},"rotationDegrees":0},"opacity":1,)"
        R"("crop":{"top":0,"leading":0,"bottom":0,"trailing":0},"cornerRadius":0,)"
        R"("border":{"width":0,"color":{"red":0,"green":0,"blue":0,"alpha":0}},)"
        R"("shadow":{"offset":{"x":0,"y":0},"blurRadius":0,"color":{"red":0,"green":0,"blue":0,"alpha":0}},)"
        R"("blurRadius":0,"volume":1,"animation":{}})";
    EXPECT_EQ(json::encode(neutralLayer()), neutral);
    EXPECT_EQ(json::decode<VisualLayerProperties>(neutral), neutralLayer());

    std::string invalid = neutral;
    // 11 is the length of the searched text. If the text were missing, find would return npos and
    // replace would throw, so a changed format cannot slip through unnoticed.
    invalid.replace(invalid.find("\"opacity\":1"), 11, "\"opacity\":3");
    EXPECT_EQ(json::decode<VisualLayerProperties>(invalid).opacity, 3);

    std::string nullTrack = neutral;
    // A null track reads as no track at all.
    nullTrack.replace(nullTrack.find("\"animation\":{}"), 14, R"("animation":{"opacity":null})");
    EXPECT_FALSE(json::decode<VisualLayerProperties>(nullTrack).animation.opacity);

    std::string withoutAnimation = neutral;
    // The leading comma goes too, which keeps the JSON well-formed, so the failure is about the
    // missing key. The animation key is required even though it may be empty.
    withoutAnimation.replace(withoutAnimation.find(",\"animation\":{}"), 15, "");
    EXPECT_EQ(testing::decodingErrorKind<VisualLayerProperties>(withoutAnimation), json::DecodingError::Kind::keyNotFound);

    VisualLayerProperties animated = neutralLayer();
    animated.animation.blurRadius = KeyframeTrack<double>(0, {{at(1), 3}});
    EXPECT_EQ(json::decode<VisualLayerProperties>(json::encode(animated)), animated);
    // Only tracks that are present get a key, and the time is stored in ticks, so 1 s is 1000000.
    EXPECT_EQ(json::encode(animated.animation), R"({"blurRadius":{"defaultValue":0,"keyframes":[{"time":1000000,"value":3,"interpolation":"linear"}]}})");
}

}  // namespace
}  // namespace visual_layer_properties_tests

}  // namespace zentavo::editor
