/*
 * Checks how an editor project becomes a render plan: times, visual and audio layers, captions,
 * and the errors for content the renderer cannot take. The helpers at the top build assets, items
 * and tracks, and project() wraps them in a manifest that most tests hand to makePlan. Expected
 * times are in render ticks, three for every five editor ticks, rounded to the nearest. Caption
 * selection is also compared with a plain scan written in this file, so the adapter may choose
 * cues in any way that gives the same layers in the same order. The last tests cover the bound on
 * caption layers and cancellation.
 */
#include "ZentavoEditorIntegration/EditorRenderPlanAdapter.h"
#include "ZentavoEditor/Timeline/TimelineFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <ostream>
#include <stop_token>

namespace zentavo::render {

namespace editor_render_plan_adapter_tests {
namespace {

using namespace editor;
using namespace editor::testing;
using Failure = EditorRenderPlanAdapterError;
// Editor ticks in one second, which become 600'000 render ticks.
constexpr std::int64_t second = TimelineTime::ticksPerSecond;

// Assets differ only in identifier and descriptor here; origin, availability and name are the same
// for each.
EditorAsset asset(const std::string& id, EditorAssetDescriptor descriptor) {
    return EditorAsset(assetID(id), "Asset", asset_origin::Inline{}, asset_availability::Available{},
                       std::move(descriptor), std::nullopt);
}
// The clip is 100 seconds long, enough for the ranges that the tests take from it. Turning
// hasAudio off gives an asset whose sound cannot be rendered.
EditorAsset videoAsset(const std::string& id, bool hasAudio = true) {
    return asset(id, asset_descriptor::Video{VideoAssetDescriptor(TimelineTime(100 * second), PixelSize(1920, 1080), 30,
                                                                  hasAudio)});
}
EditorAsset soundAsset(const std::string& id) {
    return asset(id, asset_descriptor::Audio{AudioAssetDescriptor(TimelineTime(100 * second), 48'000, 2)});
}
EditorAsset imageAsset(const std::string& id) { return asset(id, asset_descriptor::Image{{PixelSize(10, 10), false}}); }
// The family is a parameter because one particular name is treated as a request for the default
// font.
EditorAsset textAsset(const std::string& id, std::string family) {
    return asset(id, asset_descriptor::Text{{"Hello", {std::move(family), 30, RGBAColor::white, RGBAColor::black,
                                                       TextAlignment::trailing}}});
}
EditorAsset shapeAsset(const std::string& id, ShapeKind kind) {
    return asset(id, asset_descriptor::Shape{{kind, RGBAColor::white, RGBAColor::black, 2}});
}
EditorAsset captionAsset(const std::string& id, std::vector<CaptionCue> cues) {
    return asset(id, asset_descriptor::Caption{{std::nullopt, std::move(cues)}});
}

TimelineItem overlayItem(const std::string& id, std::int64_t start, std::int64_t duration, const std::string& asset,
                         VisualLayerProperties layer = {}) {
    return TimelineItem(itemID(id), span(start, duration), std::nullopt,
                        item_content::Overlay{{assetID(asset), std::move(layer)}}, std::nullopt);
}
// The false flag leaves the asset's own sound out, so this item yields a picture but no embedded
// audio layer.
TimelineItem silentMediaItem(const std::string& id, std::int64_t start, std::int64_t duration, const std::string& asset) {
    return TimelineItem(itemID(id), span(start, duration), std::nullopt, item_content::Media{{assetID(asset), false, {}}},
                        std::nullopt);
}
// The first of the two flags mutes the track.
TimelineTrack mutedTrack(const std::string& id, TimelineTrackKind kind, std::vector<TimelineItem> items) {
    return TimelineTrack(trackID(id), id, kind, TrackCollisionPolicy::disallowOverlap, true, false, std::move(items));
}

// The timeline is validated as it is built here, so tracks and transitions must already satisfy
// the model. What the adapter refuses in these tests is therefore valid editor content. The date
// is a constant, which keeps the manifest the same on each run.
EditorProjectManifest project(std::vector<EditorAsset> assets, std::vector<TimelineTrack> tracks,
                              std::vector<TimelineTransition> transitions = {}, PixelSize size = PixelSize(1920, 1080)) {
    return EditorProjectManifest(EditorProjectSchemaVersion::current(), ProjectID::validating("project"), "Demo",
                                 Date{1'765'000'000}, std::nullopt, EditorProjectCanvas(size, 30, RGBAColor::black),
                                 std::move(assets), EditorTimeline(0, std::move(tracks), std::move(transitions), {}), {});
}

// Returns the adapter's error, or nothing if a plan was made. Another type of exception passes
// through and fails the test.
std::optional<Failure> adapterFailure(const EditorProjectManifest& manifest) {
    try {
        (void)EditorRenderPlanAdapter::makePlan(manifest);
    } catch (const Failure& failure) {
        return failure;
    }
    return std::nullopt;
}

std::vector<std::string> visualIDs(const EditorRenderPlan& plan) {
    std::vector<std::string> ids;
    for (const auto& layer : plan.visualLayers) ids.push_back(layer.id);
    return ids;
}

TEST(EditorRenderPlanAdapterTest, ConvertsTimesToTheNearestRenderTick) {
    // The ratio is 3/5: 2 gives 1.2 and so 1, 3 gives 1.8 and so 2, and 33'333 gives 19'999.8 and
    // so 20'000. The largest input shows that the conversion does not overflow, although three
    // times that value would not fit in 64 bits.
    const struct {
        std::int64_t editor;
        std::int64_t render;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {7, 4}, {33'333, 20'000}, {second, 600'000},
                 {std::numeric_limits<std::int64_t>::max(), 5'534'023'222'112'865'484}};
    for (const auto& c : cases) {
        EXPECT_EQ(EditorRenderPlanAdapter::renderTime(TimelineTime(c.editor)).ticks(), c.render) << c.editor;
    }
}

TEST(EditorRenderPlanAdapterTest, AnEmptyProjectKeepsItsCanvas) {
    // A track without items adds no layer, so only the canvas size, frame rate and background
    // remain.
    const EditorRenderPlan plan = EditorRenderPlanAdapter::makePlan(project({}, {track("t", TimelineTrackKind::overlay, {})}));
    EXPECT_EQ(plan, (EditorRenderPlan{{1920, 1080}, 30, RenderColor::black(), {}, {}}));
}

TEST(EditorRenderPlanAdapterTest, MapsItemsInTrackOrderWithTheirAudio) {
    VisualLayerProperties layer;
    layer.volume = 0.5;
    layer.cornerRadius = 12;
    // The source range of a starts at tick 4, which is 2.4 render ticks and rounds to 2. The empty
    // track in the middle is there to show its effect on the z-order.
    const auto manifest = project(
        {videoAsset("clip"), imageAsset("logo")},
        {track("main", TimelineTrackKind::primaryVideo,
               {mediaItem("a", 1 * second, 2 * second, "clip", span(4, 2 * second), layer),
                silentMediaItem("b", 3 * second, 1 * second, "clip")}),
         track("empty", TimelineTrackKind::overlay, {}),
         track("over", TimelineTrackKind::overlay, {overlayItem("c", 0, 1, "logo")})});
    const EditorRenderPlan plan = EditorRenderPlanAdapter::makePlan(manifest);

    EXPECT_EQ(visualIDs(plan), (std::vector<std::string>{"a", "b", "c"}));
    // The z-index is the position of the track, shared by its items. The empty track still uses up
    // index 1, so the logo gets 2.
    EXPECT_EQ(plan.visualLayers[0].zIndex, 0);
    EXPECT_EQ(plan.visualLayers[1].zIndex, 0);
    EXPECT_EQ(plan.visualLayers[2].zIndex, 2);
    EXPECT_EQ(plan.visualLayers[0].timelineRange, (RenderTimeRange{RenderTime(600'000), RenderTime(1'200'000)}));
    EXPECT_EQ(plan.visualLayers[0].content,
              RenderVisualContent(visual_content::Video{"clip", {RenderTime(2), RenderTime(1'200'000)}}));
    EXPECT_EQ(plan.visualLayers[0].layout, (RenderVisualLayout{std::nullopt, RenderContentMode::fit, 12}));
    // One editor tick is 0.6 render ticks and rounds up to 1, so the shortest item does not
    // vanish.
    EXPECT_EQ(plan.visualLayers[2].timelineRange, (RenderTimeRange{RenderTime(0), RenderTime(1)}));

    // Only a gives audio: b leaves out its asset's sound and c shows an image.
    ASSERT_EQ(plan.audioLayers.size(), 1u);
    const RenderAudioLayer& audio = plan.audioLayers[0];
    // Embedded audio takes the item's place and source range, and the layer volume of 0.5 becomes
    // its gain. The suffix keeps its identifier apart from that of the visual layer.
    EXPECT_EQ(audio, (RenderAudioLayer{"a.embedded-audio", "clip", {RenderTime(2), RenderTime(1'200'000)},
                                       RenderTime(600'000), RenderScalarAnimation(0.5, {}), std::nullopt, std::nullopt,
                                       false}));
}

TEST(EditorRenderPlanAdapterTest, MutedTracksKeepOnlyMutedAudio) {
    // The item's gain of 0.5 scales the whole track: the default 1 becomes 0.5, and the keys 0.2
    // and 0.8 become 0.1 and 0.4. The key at tick 5 moves to render tick 3.
    const KeyframeTrack<double> volume(1, {Keyframe<double>(TimelineTime(0), 0.2), Keyframe<double>(TimelineTime(5), 0.8)});
    // A crop is refused on a visible track, as the next test shows. It passes here because the
    // pictures of a muted track are left out without being checked.
    VisualLayerProperties cropped;
    cropped.crop.top = 0.1;
    const auto manifest = project(
        {videoAsset("clip"), soundAsset("sound"), imageAsset("logo")},
        {mutedTrack("main", TimelineTrackKind::primaryVideo,
                    {mediaItem("a", 0, second, "clip"), silentMediaItem("b", second, second, "clip")}),
         mutedTrack("music", TimelineTrackKind::audio, {audioItem("m", 0, 10, "sound", 0.5, volume)}),
         mutedTrack("over", TimelineTrackKind::overlay, {overlayItem("c", 0, 1, "logo", cropped)})});
    const EditorRenderPlan plan = EditorRenderPlanAdapter::makePlan(manifest);

    EXPECT_TRUE(plan.visualLayers.empty());
    // Muted audio stays in the plan with its flag set instead of being dropped. Item b has no part
    // in this, since it never asked for sound.
    ASSERT_EQ(plan.audioLayers.size(), 2u);
    EXPECT_EQ(plan.audioLayers[0].id, "a.embedded-audio");
    EXPECT_TRUE(plan.audioLayers[0].muted);
    EXPECT_EQ(plan.audioLayers[1].id, "m");
    EXPECT_TRUE(plan.audioLayers[1].muted);
    EXPECT_EQ(plan.audioLayers[1].gain,
              RenderScalarAnimation(0.5, {{RenderTime(0), 0.1, RenderInterpolation::linear},
                                          {RenderTime(3), 0.4, RenderInterpolation::linear}}));
}

TEST(EditorRenderPlanAdapterTest, RefusesWhatTheRendererCannotDraw) {
    // Starts from a default layer and applies one change, so each row shows just the property it
    // is about.
    const auto layerWith = [](std::function<void(VisualLayerProperties&)> change) {
        VisualLayerProperties layer;
        change(layer);
        return layer;
    };
    const auto overlayProject = [](EditorAsset asset, VisualLayerProperties layer = {}) {
        // The identifier is copied out before the asset is moved into the project on the next
        // line.
        const std::string id = asset.id().rawValue();
        return project({std::move(asset)}, {track("o", TimelineTrackKind::overlay, {overlayItem("item", 0, 10, id, layer)})});
    };
    // The item name matches the one overlayProject gives its only item.
    const auto effect = [](const char* name) {
        return Failure(Failure::UnsupportedVisualEffect{itemID("item"), name});
    };
    // A row without a failure must produce a plan, and a null message leaves the wording
    // unchecked. A property counts by what it would draw: a border of width 0 or a fully
    // transparent shadow passes, while a shadow with alpha 0.1 does not. A crop or blur track is
    // refused merely for being there, even if it holds zero. The embedded audio row sits on a
    // muted track, so missing sound is refused there too.
    const struct {
        const char* name;
        EditorProjectManifest manifest;
        std::optional<Failure> failure;
        const char* message;
    } cases[] = {
        {"crop", overlayProject(imageAsset("i"), layerWith([](auto& l) { l.crop.trailing = 0.2; })), effect("crop"),
         "Timeline item item uses the unsupported effect \u201Ccrop\u201D."},
        {"empty crop track",
         overlayProject(imageAsset("i"), layerWith([](auto& l) { l.animation.crop = KeyframeTrack<CropInsets>(CropInsets::zero); })),
         effect("crop"), nullptr},
        {"crop before border and blur", overlayProject(imageAsset("i"), layerWith([](auto& l) {
             // Three unsupported effects are set at once, and only the crop is reported, which
             // fixes the order of the checks.
             l.border.width = 2;
             l.blurRadius = 3;
             l.crop.top = 0.1;
         })),
         effect("crop"), nullptr},
        {"border", overlayProject(imageAsset("i"), layerWith([](auto& l) { l.border = {1, RGBAColor::white}; })),
         effect("border"), nullptr},
        {"zero border", overlayProject(imageAsset("i"), layerWith([](auto& l) { l.border = {0, RGBAColor::white}; })),
         std::nullopt, nullptr},
        {"transparent blurred shadow",
         overlayProject(imageAsset("i"), layerWith([](auto& l) { l.shadow = {{4, 4}, 20, RGBAColor::clear}; })),
         std::nullopt, nullptr},
        {"faint shadow", overlayProject(imageAsset("i"), layerWith([](auto& l) { l.shadow = {{0, 0}, 0, {0, 0, 0, 0.1}}; })),
         effect("shadow"), nullptr},
        {"blur track",
         overlayProject(imageAsset("i"), layerWith([](auto& l) { l.animation.blurRadius = KeyframeTrack<double>(0); })),
         effect("blur"), nullptr},
        {"line shape", overlayProject(shapeAsset("s", ShapeKind::arrow)),
         Failure(Failure::UnsupportedShape{assetID("s"), ShapeKind::arrow}), "Shape arrow in asset s is not yet renderable."},
        {"animation asset",
         overlayProject(asset("n", asset_descriptor::Animation{{AnimationAssetFormat::lottieJSON, std::nullopt, false}})),
         Failure(Failure::UnsupportedVisualAsset{assetID("n")}), "Asset n uses a visual format that is not yet renderable."},
        {"embedded audio without sound",
         project({videoAsset("v", false)}, {mutedTrack("m", TimelineTrackKind::primaryVideo, {mediaItem("item", 0, 10, "v")})}),
         Failure(Failure::AssetHasNoAudio{assetID("v")}), "Asset v has no audio track to render."},
        {"silent media without sound",
         project({videoAsset("v", false)}, {track("m", TimelineTrackKind::primaryVideo, {silentMediaItem("item", 0, 10, "v")})}),
         std::nullopt, nullptr},
        {"transition",
         project({videoAsset("v")}, {track("m", TimelineTrackKind::primaryVideo,
                                           {mediaItem("x", 0, second, "v"), mediaItem("y", second, second, "v")})},
                 {transition("t", "x", "y", 1000)}),
         Failure(Failure::TransitionsRequireDedicatedRenderer{}),
         "This project uses transitions that are not yet supported by the export renderer."},
    };
    for (const auto& c : cases) {
        const auto failure = adapterFailure(c.manifest);
        // The actual message is added to the output, so a wrong failure can be read without a
        // debugger.
        EXPECT_EQ(failure, c.failure) << c.name << (failure ? ": " + failure->message() : std::string());
        // The failure is tested again because the expectation above does not stop the loop, and an
        // empty optional has no message to read.
        if (c.message != nullptr && failure) {
            EXPECT_EQ(failure->message(), c.message) << c.name;
        }
    }
}

TEST(EditorRenderPlanAdapterTest, MapsVisualContentByAssetKind) {
    // Plans a project with a single overlay item and returns its content. The at(0) throws if no
    // layer was made, so a missing layer ends the test instead of reading past the vector.
    const auto contentOf = [](EditorAsset asset) {
        const std::string id = asset.id().rawValue();
        return EditorRenderPlanAdapter::makePlan(
                   project({std::move(asset)}, {track("o", TimelineTrackKind::overlay, {overlayItem("item", 0, 10, id)})}))
            .visualLayers.at(0)
            .content;
    };
    EXPECT_EQ(contentOf(imageAsset("i")), RenderVisualContent(visual_content::Image{"i"}));
    // A rounded rectangle is passed on as a plain rectangle shape.
    EXPECT_EQ(contentOf(shapeAsset("s", ShapeKind::roundedRectangle)),
              RenderVisualContent(visual_content::Shape{
                  {RenderShapeKind::rectangle, RenderColor::white(), RenderColor::black(), 2}}));
    // The family "system-ui" gives no font name. The match is case-sensitive, so "System-UI"
    // further down is kept as an ordinary font name.
    EXPECT_EQ(contentOf(textAsset("t", "system-ui")),
              RenderVisualContent(visual_content::Text{{"Hello", std::nullopt, 30, RenderColor::white(),
                                                        RenderColor::black(), RenderTextAlignment::trailing}}));
    const auto named = std::get<visual_content::Text>(contentOf(textAsset("t", "System-UI")));
    EXPECT_EQ(named.content.fontName, "System-UI");
}

TEST(EditorRenderPlanAdapterTest, TurnsCanvasFractionsIntoPixelOffsets) {
    const EditorProjectCanvas canvas(PixelSize(1000, 800), 30, RGBAColor::black);
    VisualLayerProperties layer;
    // Positions are fractions of the canvas and offsets are measured from its centre: (0.25 - 0.5)
    // * 1000 is -250 and (0.75 - 0.5) * 800 is 200. Scale and rotation pass through unchanged.
    layer.transform = {{0.25, 0.75}, {2, 3}, 45};
    EXPECT_EQ(EditorRenderPlanAdapter::renderTransformAnimation(layer, canvas),
              (RenderTransformAnimation{{-250, {}}, {200, {}}, {2, {}}, {3, {}}, {45, {}}}));

    // A track replaces the static transform, even without keyframes.
    layer.animation.transform = KeyframeTrack<LayerTransform>(LayerTransform{});
    // The default transform sits at the centre with scale 1 and no rotation, so the static values
    // set above have no influence any more.
    EXPECT_EQ(EditorRenderPlanAdapter::renderTransformAnimation(layer, canvas),
              (RenderTransformAnimation{{0, {}}, {0, {}}, {1, {}}, {1, {}}, {0, {}}}));

    // Each key is split into one key per channel with the same time and easing. Tick 10 becomes 6,
    // x = 0 gives -500 and y = 1 gives 400.
    layer.animation.transform = KeyframeTrack<LayerTransform>(
        LayerTransform{}, {Keyframe<LayerTransform>(TimelineTime(10), {{0, 1}, {1, 1}, 90}, KeyframeInterpolation::easeOut)});
    const RenderTransformAnimation animated = EditorRenderPlanAdapter::renderTransformAnimation(layer, canvas);
    EXPECT_EQ(animated.translationX.keyframes,
              (std::vector<RenderScalarKeyframe>{{RenderTime(6), -500, RenderInterpolation::easeOut}}));
    EXPECT_EQ(animated.translationY.keyframes.at(0).value, 400);
    EXPECT_EQ(animated.rotationDegrees.keyframes.at(0).value, 90);

    // Opacity tracks replace the static opacity rather than scaling it.
    EXPECT_EQ(EditorRenderPlanAdapter::renderScalarAnimation(0.2, KeyframeTrack<double>(0.5), false),
              RenderScalarAnimation(0.5, {}));
    // Without a track the static value stands alone, with no keyframes.
    EXPECT_EQ(EditorRenderPlanAdapter::renderScalarAnimation(0.2, std::nullopt, true), RenderScalarAnimation(0.2, {}));
}

TEST(EditorRenderPlanAdapterTest, LaysCaptionCuesOutInTheBand) {
    // Start and end are in seconds here, and the text names the start so that a layer can be
    // traced back to its cue.
    const auto cue = [](std::int64_t start, std::int64_t end) {
        return CaptionCue{span(start * second, (end - start) * second), "line " + std::to_string(start), std::nullopt};
    };
    // The item plays source seconds 2 to 8 at timeline seconds 10 to 16. Cue 0 ends at 2 and cue 2
    // starts at 9, so neither shows. Cue 1 starts at 3, one second into the source range, and so
    // appears at 11.
    const auto manifest = project(
        {captionAsset("subs", {cue(0, 2), cue(3, 5), cue(9, 10), cue(7, 9)})},
        {track("c", TimelineTrackKind::caption, {captionItem("cap", 10 * second, 6 * second, "subs", span(2 * second, 6 * second))})});
    const EditorRenderPlan plan = EditorRenderPlanAdapter::makePlan(manifest);

    // The number in the identifier is the cue's position in the asset's list, not a count of the
    // layers made, so it skips the cues that do not show.
    EXPECT_EQ(visualIDs(plan), (std::vector<std::string>{"cap.caption.1", "cap.caption.3"}));
    const RenderVisualLayer& layer = plan.visualLayers[0];
    EXPECT_EQ(layer.timelineRange, (RenderTimeRange{RenderTime(11 * 600'000), RenderTime(2 * 600'000)}));
    // The last cue crosses the end of the source range and is cut there.
    EXPECT_EQ(plan.visualLayers[1].timelineRange, (RenderTimeRange{RenderTime(15 * 600'000), RenderTime(600'000)}));
    // The caption band is a fixed share of the canvas: 8% in from the left, 78% down, 84% wide and
    // 14% high.
    EXPECT_EQ(layer.layout, (RenderVisualLayout{RenderRect{0.08 * 1920, 0.78 * 1080, 0.84 * 1920, 0.14 * 1080},
                                                RenderContentMode::fit, 10}));
    // The font size follows the canvas height, here 0.045 * 1080 = 48.6, and the text is white on
    // a mostly opaque black.
    EXPECT_EQ(layer.content, RenderVisualContent(visual_content::Text{{"line 3", std::nullopt, 0.045 * 1080,
                                                                       RenderColor::white(), {0, 0, 0, 0.72},
                                                                       RenderTextAlignment::center}}));
    EXPECT_EQ(layer.transform.value(RenderTime(0)), RenderTransform::identity());
    EXPECT_EQ(layer.opacity, RenderScalarAnimation(1, {}));

    // On a canvas 480 high the same share gives 21.6, below the smallest size of 28, so 28 is
    // used.
    const auto small = project({captionAsset("subs", {cue(0, 1)})},
                               {track("c", TimelineTrackKind::caption, {captionItem("cap", 0, second, "subs")})}, {},
                               PixelSize(1280, 480));
    EXPECT_EQ(std::get<visual_content::Text>(EditorRenderPlanAdapter::makePlan(small).visualLayers.at(0).content).content.fontSize,
              28);
}

// The cue layers of a caption project as a plain walk over every cue of every item lays them
// out: identifier, place on the render timeline and text, in plan order.
struct CueLayer {
    std::string id;
    RenderTimeRange range;
    std::string text;
    // Memberwise equality lets whole vectors of layers be compared in one expectation.
    friend bool operator==(const CueLayer&, const CueLayer&) = default;
    // GoogleTest prints values through this operator, so a mismatch shows the identifier, ticks
    // and text rather than raw bytes.
    friend std::ostream& operator<<(std::ostream& out, const CueLayer& layer) {
        return out << layer.id << " @" << layer.range.start.ticks() << "+" << layer.range.duration.ticks() << " " << layer.text;
    }
};

// Serves as the reference for the adapter's choice of cues, kept simple by intersecting every cue
// with every item's source range. It expects each item to be a caption whose asset is in the
// manifest, since the result of the search is used directly.
std::vector<CueLayer> cueLayersByScan(const EditorProjectManifest& manifest) {
    std::vector<CueLayer> layers;
    for (const TimelineTrack& track : manifest.timeline().tracks()) {
        for (const TimelineItem& item : track.items()) {
            // The qualified name picks the model's function that reads the asset from an item's
            // content, not the fixture that parses a string.
            const AssetID& id = editor::assetID(item.content());
            const auto asset = std::find_if(manifest.assets().begin(), manifest.assets().end(),
                                            [&](const EditorAsset& a) { return a.id() == id; });
            const auto& cues = std::get<asset_descriptor::Caption>(asset->descriptor()).descriptor.cues;
            // An item without a source range plays its asset from 0 for the item's own length.
            const TimelineRange source = item.sourceRange().value_or(TimelineRange(TimelineTime::zero, item.range().duration()));
            for (std::size_t n = 0; n < cues.size(); ++n) {
                const TimelineTime start = std::max(source.start(), cues[n].range.start());
                const TimelineTime end = std::min(source.end(), cues[n].range.end());
                // A cue that only touches the range gives start == end and has nothing to show, so
                // it is skipped along with those wholly outside.
                if (start >= end) continue;
                // Moves the visible part from source time to timeline time. For an item at 0 with
                // source 35 to 65, the cue 30 to 40 is cut to 35 to 40 and lands at 0 with 5
                // ticks.
                const TimelineRange place(item.range().start().adding(start.subtracting(source.start())), end.subtracting(start));
                // Start and duration are rounded separately, and the adapter must do the same to
                // match. Rounding the end instead could differ by a tick.
                layers.push_back({item.id().rawValue() + ".caption." + std::to_string(n),
                                  {EditorRenderPlanAdapter::renderTime(place.start()),
                                   EditorRenderPlanAdapter::renderTime(place.duration())},
                                  cues[n].text});
            }
        }
    }
    return layers;
}

// Reduces a plan to the fields the scan produces. Each visual layer must hold text, or std::get
// throws.
std::vector<CueLayer> cueLayers(const EditorRenderPlan& plan) {
    std::vector<CueLayer> layers;
    for (const RenderVisualLayer& layer : plan.visualLayers) {
        layers.push_back({layer.id, layer.timelineRange, std::get<visual_content::Text>(layer.content).content.text});
    }
    return layers;
}

TEST(EditorRenderPlanAdapterTest, ChoosesTheCuesAPlainScanChooses) {
    // Cues in ticks, [start, end), named by their start.
    const auto cue = [](std::int64_t start, std::int64_t end) {
        return CaptionCue{span(start, end - start), "cue " + std::to_string(start), std::nullopt};
    };
    std::vector<CaptionCue> sorted;  // 0-10, 10-20, ... 90-100, with a gap 100-150, then 150-160
    for (std::int64_t start = 0; start < 100; start += 10) sorted.push_back(cue(start, start + 10));
    sorted.push_back(cue(150, 160));
    // These cues do not overlap but are out of order, with a gap from 30 to 50, so a search that
    // relies on sorted cues would miss some.
    const std::vector<CaptionCue> shuffled{cue(50, 60), cue(0, 7), cue(90, 100), cue(20, 30), cue(7, 20), cue(60, 90)};
    // Arguments run from the place on the timeline to the source start to the length, which both
    // ranges share.
    const auto item = [](const std::string& id, std::int64_t at, std::int64_t source, std::int64_t length,
                         const std::string& asset = "subs") {
        return captionItem(id, at, length, asset, span(source, length));
    };
    // Overlap is allowed because several items in the last case share timeline ticks. The second
    // asset, with a single long cue, shows that cues are looked up per asset.
    const auto captionProject = [](std::vector<CaptionCue> cues, std::vector<TimelineItem> items) {
        return project({captionAsset("subs", std::move(cues)), captionAsset("other", {CaptionCue{span(0, 1000), "all", std::nullopt}})},
                       {track("c", TimelineTrackKind::caption, std::move(items), TrackCollisionPolicy::allowOverlap)});
    };
    // The counts follow from the ranges. Source 35 to 65 meets the cues starting at 30, 40, 50 and
    // 60, so 4. Source 95 to 155 meets the one ending at 100 and the one starting at 150, so 2.
    // The last row adds up items a to f in turn; f, for instance, takes 58 to 93 and meets three
    // cues.
    const struct {
        const char* name;
        EditorProjectManifest manifest;
        std::size_t layers;
    } cases[] = {
        {"a run in the middle", captionProject(sorted, {item("i", 1000, 30, 30)}), 3},
        {"cues straddling both edges", captionProject(sorted, {item("i", 0, 35, 30)}), 4},
        {"edges on cue boundaries", captionProject(sorted, {item("i", 500, 40, 20)}), 2},
        {"one tick inside a cue", captionProject(sorted, {item("i", 0, 44, 1)}), 1},
        {"one tick before a cue ends", captionProject(sorted, {item("i", 0, 9, 1)}), 1},
        {"in the gap between cues", captionProject(sorted, {item("i", 0, 110, 30)}), 0},
        {"past the first cue into the gap", captionProject(sorted, {item("i", 0, 95, 60)}), 2},
        {"the whole asset", captionProject(sorted, {item("i", 0, 0, 160)}), 11},
        {"no source range", captionProject(sorted, {captionItem("i", 500, 25, "subs")}), 3},
        {"before every cue", captionProject({cue(50, 60)}, {item("i", 0, 0, 50)}), 0},
        {"no cues", project({captionAsset("subs", {})}, {track("c", TimelineTrackKind::caption, {item("i", 0, 0, 50)})}), 0},
        {"unsorted cues, a run", captionProject(shuffled, {item("i", 0, 5, 50)}), 4},
        {"unsorted cues, all of them", captionProject(shuffled, {item("i", 0, 0, 100)}), 6},
        {"items reusing the asset", captionProject(shuffled, {item("a", 0, 55, 10), item("b", 0, 0, 25), item("c", 40, 55, 10),
                                                              item("d", 100, 10, 1), item("e", 0, 3, 90, "other"),
                                                              item("f", 7, 58, 35)}),
         2 + 3 + 2 + 1 + 1 + 3},
    };
    for (const auto& c : cases) {
        const std::vector<CueLayer> expected = cueLayersByScan(c.manifest);
        // The written count checks the scan itself, so a mistake shared by scan and adapter, such
        // as finding nothing, does not pass.
        EXPECT_EQ(expected.size(), c.layers) << c.name;
        EXPECT_EQ(cueLayers(EditorRenderPlanAdapter::makePlan(c.manifest)), expected) << c.name;
    }
}

TEST(EditorRenderPlanAdapterTest, RefusesCaptionsPastTheLayerBound) {
    // One-tick cues, exactly as many as a plan may lay out: one item showing them all fits on
    // its own, but not after another item's cue. The refusal comes before any of its layers.
    const std::int64_t count = EditorRenderPlanAdapter::maximumCaptionLayers;
    std::vector<CaptionCue> cues(static_cast<std::size_t>(count), CaptionCue{span(0, 1), "", std::nullopt});
    // Gives cue n the range from n to n + 1, so the cues follow each other without gaps and a
    // range of count ticks meets each once.
    for (std::int64_t n = 0; n < count; ++n) cues[static_cast<std::size_t>(n)].range = span(n, 1);
    // Item a uses one layer and b needs the full bound, which makes one more than allowed. They
    // touch at tick 1, so the track needs no overlap.
    const auto manifest = project({captionAsset("subs", std::move(cues))},
                                  {track("c", TimelineTrackKind::caption,
                                         {captionItem("a", 0, 1, "subs", span(0, 1)), captionItem("b", 1, count, "subs", span(0, count))})});
    const auto failure = adapterFailure(manifest);
    // The error names b, the item that would cross the bound, together with the bound itself.
    EXPECT_EQ(failure, Failure(Failure::TooManyCaptionLayers{itemID("b"), count}));
    // The text spells out the number, so changing maximumCaptionLayers means changing this line
    // too.
    EXPECT_EQ(failure->message(),
              "The captions of timeline item b would take the project past 300000 caption layers, more than an export can hold.");
}

TEST(EditorRenderPlanAdapterTest, AStopEndsThePlanning) {
    std::vector<CaptionCue> cues;
    for (std::int64_t n = 0; n < 100; ++n) cues.push_back(CaptionCue{span(n, 1), "cue", std::nullopt});
    std::vector<TimelineItem> items;
    // Ten items each show the same 100 cues at the same time, which gives the 1000 layers expected
    // below and requires a track that allows overlap.
    for (int n = 0; n < 10; ++n) items.push_back(captionItem("i" + std::to_string(n), 0, 100, "subs", span(0, 100)));
    const auto manifest = project({captionAsset("subs", cues)},
                                  {track("c", TimelineTrackKind::caption, std::move(items), TrackCollisionPolicy::allowOverlap)});
    std::stop_source stop;
    // A token that could stop but has not must leave the plan complete. This run has to come
    // first, because a stop request cannot be withdrawn.
    EXPECT_EQ(EditorRenderPlanAdapter::makePlan(manifest, stop.get_token()).visualLayers.size(), 1000u);
    stop.request_stop();
    // After the stop, planning ends with an exception rather than a partial plan that a caller
    // might take for a whole one.
    EXPECT_THROW((void)EditorRenderPlanAdapter::makePlan(manifest, stop.get_token()), CancellationError);
}

}  // namespace
}  // namespace editor_render_plan_adapter_tests

}  // namespace zentavo::render
