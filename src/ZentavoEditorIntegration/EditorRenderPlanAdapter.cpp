/*
 * Walks a valid project's tracks once and appends visual and audio layers to two lists that become
 * the render plan. The entry point validates the project, refuses transitions and hands over to a
 * builder, which looks up each item's asset and branches on the item's content. The static
 * conversion functions hold no state; the builder keeps the asset index, the cue orders, the
 * running count of caption layers and the growing lists. Anything that cannot be drawn throws, so
 * a partly filled plan never leaves the builder.
 */
#include "ZentavoEditorIntegration/EditorRenderPlanAdapter.h"

#include "Foundation/Concurrency/Cancellation.h"
#include "Foundation/Hashing/KeyedHash.h"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace zentavo::render {

namespace {

using editor::EditorAsset;
using editor::EditorAssetDescriptor;
using editor::TimelineItem;
using editor::TimelineRange;
using editor::TimelineTime;
using Failure = EditorRenderPlanAdapterError;

// A style naming exactly this family is passed to the renderer without a font name; see
// renderText.
constexpr std::string_view systemFontFamily = "system-ui";
// One media item can yield both a visual and an audio layer. The visual layer takes the item's id
// as it is, so the suffix tells the sound apart.
const std::string embeddedAudioSuffix = ".embedded-audio";
const std::string captionInfix = ".caption.";

// The caption band: a fixed share of the canvas near its bottom edge.
constexpr double captionBandX = 0.08;
// The band ends at 0.78 + 0.14 = 0.92 of the height and is centred, with 0.08 of the width free on
// either side. On a 1920 × 1080 canvas it starts at (153.6, 842.4) and measures 1612.8 × 151.2.
constexpr double captionBandY = 0.78;
constexpr double captionBandWidth = 0.84;
constexpr double captionBandHeight = 0.14;
constexpr double captionCornerRadius = 10;
// The default caption size follows the canvas height but stays readable on small canvases.
constexpr double captionFontShareOfHeight = 0.045;
// Takes over on canvases less than about 622 pixels high: 0.045 × 1080 gives 48.6, but 0.045 × 480
// gives 21.6 and is raised to 28.
constexpr double captionMinimumFontSize = 28;
constexpr double captionBackgroundAlpha = 0.72;
// How many cue layers one item lays out between two looks at the stop.
constexpr std::size_t cueLayersPerStopCheck = 4096;

// The switch has no default label, so compilers that check enum switches can point out a curve
// added later. The return after it only catches a value outside the enumerators.
RenderInterpolation renderInterpolation(editor::KeyframeInterpolation curve) {
    switch (curve) {
        case editor::KeyframeInterpolation::linear: return RenderInterpolation::linear;
        case editor::KeyframeInterpolation::easeIn: return RenderInterpolation::easeIn;
        case editor::KeyframeInterpolation::easeOut: return RenderInterpolation::easeOut;
        case editor::KeyframeInterpolation::easeInOut: return RenderInterpolation::easeInOut;
    }
    return RenderInterpolation::linear;
}

RenderColor renderColor(const editor::RGBAColor& color) {
    return {color.red, color.green, color.blue, color.alpha};
}

RenderTextAlignment renderAlignment(editor::TextAlignment alignment) {
    switch (alignment) {
        case editor::TextAlignment::leading: return RenderTextAlignment::leading;
        case editor::TextAlignment::center: return RenderTextAlignment::center;
        case editor::TextAlignment::trailing: return RenderTextAlignment::trailing;
    }
    return RenderTextAlignment::leading;
}

RenderTextContent renderText(std::string text, const editor::TextStyle& style) {
    std::optional<std::string> fontName;
    // The comparison is exact. An empty optional, not the family string, stands for the system
    // font.
    if (style.fontFamily != systemFontFamily) fontName = style.fontFamily;
    return {std::move(text), std::move(fontName), style.fontSize, renderColor(style.foregroundColor),
            renderColor(style.backgroundColor), renderAlignment(style.alignment)};
}

RenderTimeRange renderRange(const TimelineRange& range) {
    return {EditorRenderPlanAdapter::renderTime(range.start()), EditorRenderPlanAdapter::renderTime(range.duration())};
}

// An audio asset counts as having sound by its type alone, a video only if its descriptor says so;
// other asset types have none.
bool hasSound(const EditorAssetDescriptor& descriptor) {
    if (std::holds_alternative<editor::asset_descriptor::Audio>(descriptor)) return true;
    const auto* video = std::get_if<editor::asset_descriptor::Video>(&descriptor);
    return video != nullptr && video->descriptor.hasAudio();
}

RenderScalarAnimation constant(double value) { return RenderScalarAnimation(value, {}); }

// Everything one call needs while it walks the timeline.
class PlanBuilder {
public:
    // Indexes the assets by id so that each item finds its asset without a scan. The map points
    // into the manifest, which must therefore outlive the builder and stay unchanged while it
    // works.
    PlanBuilder(const editor::EditorProjectManifest& manifest, std::stop_token stop) : manifest_(manifest), stop_(std::move(stop)) {
        assets_.reserve(manifest.assets().size());
        for (const EditorAsset& asset : manifest.assets()) assets_.emplace(asset.id().rawValue(), &asset);
    }

    // Visits tracks in order and items in their order within the track, so the layers come out in
    // that same order, with the track's position as their track index. The stop is looked at
    // before each item. Call it once per builder, because the finished lists are moved out at the
    // end.
    EditorRenderPlan build() {
        const auto& tracks = manifest_.timeline().tracks();
        for (std::size_t index = 0; index < tracks.size(); ++index) {
            const editor::TimelineTrack& track = tracks[index];
            for (const TimelineItem& item : track.items()) {
                throwIfCancelled(stop_);
                mapItem(item, static_cast<std::int64_t>(index), track.isMuted());
            }
        }
        const auto& canvas = manifest_.canvas();
        return {{canvas.pixelSize().width(), canvas.pixelSize().height()},
                canvas.frameRate(),
                renderColor(canvas.backgroundColor()),
                std::move(visual_),
                std::move(audio_)};
    }

private:
    // An id that the manifest does not hold is reported as UnsupportedVisualAsset, whichever kind
    // of item asked for it.
    const EditorAsset& assetOf(const editor::AssetID& id) const {
        const auto found = assets_.find(id.rawValue());
        if (found == assets_.end()) throw Failure(Failure::UnsupportedVisualAsset{id});
        return *found->second;
    }

    // Without an explicit source range an item plays its asset from time zero for as long as the
    // item lasts: an item at 10 s to 14 s then reads 0 s to 4 s of the asset.
    static TimelineRange sourceRangeOf(const TimelineItem& item) {
        if (item.sourceRange()) return *item.sourceRange();
        return TimelineRange(TimelineTime::zero, item.range().duration());
    }

    // Muting treats picture and sound differently. Visual and caption layers of a muted track are
    // left out, along with their checks, so an unsupported effect there does not stop the plan.
    // Audio layers are still added, carrying the muted flag, so an asset without sound is refused
    // even on a muted track.
    void mapItem(const TimelineItem& item, std::int64_t trackIndex, bool muted) {
        const EditorAsset& asset = assetOf(editor::assetID(item.content()));
        std::visit(
            [&](const auto& content) {
                using Content = std::decay_t<decltype(content)>;
                // The branches are chosen at compile time. The last one takes whatever content
                // type is not named above it and reads its caption member, so a new content type
                // without such a member fails to compile until it gets a branch.
                if constexpr (std::is_same_v<Content, editor::item_content::Media>) {
                    const editor::MediaTimelineContent& media = content.media;
                    if (!muted) appendVisual(item, asset, media.layer, trackIndex);
                    if (media.includesAssetAudio) {
                        appendAudio(item, asset, item.id().rawValue() + embeddedAudioSuffix,
                                    EditorRenderPlanAdapter::renderScalarAnimation(
                                        media.layer.volume, media.layer.animation.volume, true),
                                    muted);
                    }
                } else if constexpr (std::is_same_v<Content, editor::item_content::Audio>) {
                    appendAudio(item, asset, item.id().rawValue(),
                                EditorRenderPlanAdapter::renderScalarAnimation(content.audio.gain,
                                                                               content.audio.volumeAnimation, true),
                                muted);
                } else if constexpr (std::is_same_v<Content, editor::item_content::Overlay>) {
                    if (!muted) appendVisual(item, asset, content.overlay.layer, trackIndex);
                } else if constexpr (std::is_same_v<Content, editor::item_content::InsertedScene>) {
                    if (!muted) appendVisual(item, asset, content.insertedScene.layer, trackIndex);
                } else {
                    if (!muted) appendCaptions(item, asset, content.caption, trackIndex);
                }
            },
            item.content());
    }

    // Chooses the drawable form from the asset's descriptor, not from the item's content type.
    // Only video carries a source range, since the other forms do not play through time. A
    // descriptor with no branch here, such as audio, ends in the throw at the bottom.
    RenderVisualContent visualContent(const TimelineItem& item, const EditorAsset& asset) const {
        const std::string& assetID = asset.id().rawValue();
        const EditorAssetDescriptor& descriptor = asset.descriptor();
        if (std::holds_alternative<editor::asset_descriptor::Video>(descriptor)) {
            return visual_content::Video{assetID, renderRange(sourceRangeOf(item))};
        }
        if (std::holds_alternative<editor::asset_descriptor::Image>(descriptor)) return visual_content::Image{assetID};
        if (const auto* text = std::get_if<editor::asset_descriptor::Text>(&descriptor)) {
            return visual_content::Text{renderText(text->descriptor.text, text->descriptor.style)};
        }
        if (const auto* shape = std::get_if<editor::asset_descriptor::Shape>(&descriptor)) {
            const editor::ShapeAssetDescriptor& d = shape->descriptor;
            RenderShapeKind kind = RenderShapeKind::rectangle;
            switch (d.kind) {
                case editor::ShapeKind::rectangle:
                // Both kinds become a plain rectangle here; the corner radius that appendVisual
                // hands on is the layer's own.
                case editor::ShapeKind::roundedRectangle: kind = RenderShapeKind::rectangle; break;
                case editor::ShapeKind::ellipse: kind = RenderShapeKind::ellipse; break;
                case editor::ShapeKind::line:
                case editor::ShapeKind::arrow: throw Failure(Failure::UnsupportedShape{asset.id(), d.kind});
            }
            return visual_content::Shape{{kind, renderColor(d.fillColor), renderColor(d.strokeColor), d.strokeWidth}};
        }
        throw Failure(Failure::UnsupportedVisualAsset{asset.id()});
    }

    void appendVisual(const TimelineItem& item, const EditorAsset& asset, const editor::VisualLayerProperties& layer,
                      std::int64_t trackIndex) {
        // Effects are checked before the content, so an item with both an unsupported effect and
        // an unsupported asset reports the effect.
        EditorRenderPlanAdapter::validateSupportedEffects(layer, item.id());
        RenderVisualContent content = visualContent(item, asset);
        visual_.push_back({item.id().rawValue(), trackIndex, renderRange(item.range()), std::move(content),
                           {std::nullopt, RenderContentMode::fit, layer.cornerRadius},
                           EditorRenderPlanAdapter::renderTransformAnimation(layer, manifest_.canvas()),
                           EditorRenderPlanAdapter::renderScalarAnimation(layer.opacity, layer.animation.opacity, false)});
    }

    // The layer pairs the stretch of the asset to read with the timeline time at which it starts.
    // The gain arrives ready made, because media volume and audio gain come from different fields.
    void appendAudio(const TimelineItem& item, const EditorAsset& asset, std::string id, RenderScalarAnimation gain,
                     bool muted) {
        if (!hasSound(asset.descriptor())) throw Failure(Failure::AssetHasNoAudio{asset.id()});
        audio_.push_back({std::move(id), asset.id().rawValue(), renderRange(sourceRangeOf(item)),
                          EditorRenderPlanAdapter::renderTime(item.range().start()), std::move(gain), std::nullopt,
                          std::nullopt, muted});
    }

    // Turns one caption item into a text layer for each cue its source range overlaps. All of them
    // share one style and one band, and the item's own place on the timeline only shifts them.
    void appendCaptions(const TimelineItem& item, const EditorAsset& asset, const editor::CaptionTimelineContent& caption,
                        std::int64_t trackIndex) {
        const auto* captions = std::get_if<editor::asset_descriptor::Caption>(&asset.descriptor());
        if (captions == nullptr) throw Failure(Failure::UnsupportedVisualAsset{asset.id()});
        const double width = static_cast<double>(manifest_.canvas().pixelSize().width());
        const double height = static_cast<double>(manifest_.canvas().pixelSize().height());
        // An override replaces the default style whole; its fields are not merged with the
        // defaults.
        const editor::TextStyle style = caption.styleOverride.value_or(
            editor::TextStyle{std::string(systemFontFamily), std::max(captionFontShareOfHeight * height, captionMinimumFontSize),
                              editor::RGBAColor::white, editor::RGBAColor{0, 0, 0, captionBackgroundAlpha},
                              editor::TextAlignment::center});
        const RenderVisualLayout band{
            RenderRect{captionBandX * width, captionBandY * height, captionBandWidth * width, captionBandHeight * height},
            RenderContentMode::fit, captionCornerRadius};

        // Cue times are the caption asset's own; the source range picks the stretch the item plays.
        const TimelineRange source = sourceRangeOf(item);
        const auto& cues = captions->descriptor.cues;
        cuesWithin(asset, cues, source, chosen_);
        // Written as a subtraction from the maximum so that the sum of both counts is never
        // formed. With 299,990 layers already counted, an item with 10 cues still fits and one
        // with 11 is refused.
        if (static_cast<std::int64_t>(chosen_.size()) > EditorRenderPlanAdapter::maximumCaptionLayers - captionLayers_) {
            throw Failure(Failure::TooManyCaptionLayers{item.id(), EditorRenderPlanAdapter::maximumCaptionLayers});
        }
        captionLayers_ += static_cast<std::int64_t>(chosen_.size());
        for (std::size_t n = 0; n < chosen_.size(); ++n) {
            // The first look comes at the 4096th cue, not at the first, since build has just
            // checked the stop before this item.
            if (n % cueLayersPerStopCheck == cueLayersPerStopCheck - 1) throwIfCancelled(stop_);
            const std::size_t index = chosen_[n];
            const editor::CaptionCue& cue = cues[index];
            // Cuts the cue to the source range, then moves it from asset time to timeline time.
            // With an item at 10 s playing source 5 s to 8 s, a cue from 4 s to 6 s is cut to 5 s
            // to 6 s and lands at 10 s for 1 s.
            const TimelineTime start = std::max(source.start(), cue.range.start());
            const TimelineTime end = std::min(source.end(), cue.range.end());
            const TimelineRange place(item.range().start().adding(start.subtracting(source.start())),
                                      end.subtracting(start));
            // The id uses the cue's position in the asset, not its place among the chosen cues, so
            // a cue keeps its id when the item is trimmed. The constants are no offset, scale 1,
            // no rotation and full opacity, in the order renderTransformAnimation fills them.
            visual_.push_back({item.id().rawValue() + captionInfix + std::to_string(index), trackIndex,
                               renderRange(place), visual_content::Text{renderText(cue.text, style)}, band,
                               {constant(0), constant(0), constant(1), constant(1), constant(0)}, constant(1)});
        }
    }

    // The positions, in stored order, of the cues that share some time with `source`. An asset
    // may be played by many items, so its cues are ordered by start once and each item finds its
    // stretch by two binary searches rather than a walk over every cue. The project is valid, so
    // no two cues overlap: ordered by start they are ordered by end as well, and the cues an
    // item shows are one run of that order.
    void cuesWithin(const EditorAsset& asset, const std::vector<editor::CaptionCue>& cues, const TimelineRange& source,
                    std::vector<std::size_t>& chosen) {
        // Sorts positions rather than cues, because the manifest is const and the layer ids need
        // the stored positions. The order is built only when the asset is new to the map; later
        // items reuse it.
        auto [found, added] = cueOrders_.try_emplace(&asset);
        std::vector<std::size_t>& order = found->second;
        if (added) {
            order.resize(cues.size());
            for (std::size_t index = 0; index < cues.size(); ++index) order[index] = index;
            std::stable_sort(order.begin(), order.end(), [&cues](std::size_t a, std::size_t b) {
                return cues[a].range.start() < cues[b].range.start();
            });
        }
        // Skips the cues that end at or before the source start, then takes those that start
        // before its end, so a cue that merely touches the range is left out. With cues 0–2, 2–4
        // and 5–6 and a source of 2–5, only the second is chosen. Both searches need starts and
        // ends to rise together.
        const auto first = std::partition_point(order.begin(), order.end(), [&](std::size_t index) {
            return cues[index].range.end() <= source.start();
        });
        const auto last = std::partition_point(first, order.end(), [&](std::size_t index) {
            return cues[index].range.start() < source.end();
        });
        chosen.assign(first, last);
        // Layers keep the cues' stored order, whatever order the asset holds them in.
        if (!std::is_sorted(chosen.begin(), chosen.end())) std::sort(chosen.begin(), chosen.end());
    }

    // Held by reference, with the asset pointers and cue orders depending on its addresses.
    const editor::EditorProjectManifest& manifest_;
    const std::stop_token stop_;
    TextMap<const EditorAsset*> assets_;
    // Per caption asset, the positions of its cues ordered by start; made when an item first plays it.
    std::unordered_map<const EditorAsset*, std::vector<std::size_t>> cueOrders_;
    // Scratch space for cuesWithin, overwritten for each caption item and kept as a member so that
    // its memory is reused.
    std::vector<std::size_t> chosen_;
    // Counts over the whole plan, not per item, as the maximum applies to all caption items
    // together.
    std::int64_t captionLayers_ = 0;
    std::vector<RenderVisualLayer> visual_;
    std::vector<RenderAudioLayer> audio_;
};

}  // namespace

// Splits t into whole groups of five, which convert exactly to three ticks each, and a remainder
// of 0 to 4. Adding 2 before dividing rounds that remainder to the nearest tick: remainders 0, 1,
// 2, 3, 4 give 0, 1, 1, 2, 2. So t = 14 gives 3 × 2 + 14 / 5 = 8, where the exact value is 8.4.
// The rounding relies on t not being negative.
RenderTime EditorRenderPlanAdapter::renderTime(TimelineTime time) {
    const std::int64_t t = time.ticks();
    return RenderTime(3 * (t / 5) + (3 * (t % 5) + 2) / 5);
}

// Validation must come first: the cue search in the builder depends on cues that do not overlap. A
// single transition anywhere refuses the whole project before any item is mapped.
EditorRenderPlan EditorRenderPlanAdapter::makePlan(const editor::EditorProjectManifest& manifest, std::stop_token stop) {
    manifest.validate();
    if (!manifest.timeline().transitions().empty()) throw Failure(Failure::TransitionsRequireDedicatedRenderer{});
    return PlanBuilder(manifest, std::move(stop)).build();
}

void EditorRenderPlanAdapter::validateSupportedEffects(const editor::VisualLayerProperties& layer,
                                                       const editor::TimelineItemID& itemID) {
    const auto fail = [&itemID](const char* effect) { throw Failure(Failure::UnsupportedVisualEffect{itemID, effect}); };
    const editor::CropInsets& crop = layer.crop;
    // Written as "not equal" so that a NaN inset counts as a crop.
    if (crop.top != 0 || crop.leading != 0 || crop.bottom != 0 || crop.trailing != 0 || layer.animation.crop) {
        fail("crop");
    }
    // Border, shadow and blur count only when they would show: a zero width, a fully clear shadow
    // colour or a zero radius passes. An animated blur counts by its mere presence, whatever its
    // keyframes hold.
    if (layer.border.width > 0) fail("border");
    if (layer.shadow.color.alpha > 0) fail("shadow");
    if (layer.blurRadius > 0 || layer.animation.blurRadius) fail("blur");
}

RenderTransformAnimation EditorRenderPlanAdapter::renderTransformAnimation(const editor::VisualLayerProperties& layer,
                                                                           const editor::EditorProjectCanvas& canvas) {
    const double width = static_cast<double>(canvas.pixelSize().width());
    const double height = static_cast<double>(canvas.pixelSize().height());
    const auto& track = layer.animation.transform;
    // A present track replaces the static transform entirely, even without keyframes.
    const editor::LayerTransform base = track ? track->defaultValue() : layer.transform;
    // One transform keyframe becomes five scalar keyframes that share its time and curve, so the
    // five animations stay in step.
    std::vector<RenderScalarKeyframe> x, y, sx, sy, rotation;
    if (track) {
        for (const auto& keyframe : track->keyframes()) {
            const RenderTime time = renderTime(keyframe.time());
            const RenderInterpolation curve = renderInterpolation(keyframe.interpolation());
            const editor::LayerTransform& value = keyframe.value();
            // Measures from the canvas centre in pixels: on a canvas 1920 wide, position 0.75
            // gives an offset of 480 and 0.5 gives 0. Scale and rotation pass through unchanged.
            x.push_back({time, (value.position.x - 0.5) * width, curve});
            y.push_back({time, (value.position.y - 0.5) * height, curve});
            sx.push_back({time, value.scale.x, curve});
            sy.push_back({time, value.scale.y, curve});
            rotation.push_back({time, value.rotationDegrees, curve});
        }
    }
    return {RenderScalarAnimation((base.position.x - 0.5) * width, std::move(x)),
            RenderScalarAnimation((base.position.y - 0.5) * height, std::move(y)),
            RenderScalarAnimation(base.scale.x, std::move(sx)), RenderScalarAnimation(base.scale.y, std::move(sy)),
            RenderScalarAnimation(base.rotationDegrees, std::move(rotation))};
}

// The track's default value is scaled by the same factor as its keyframes. A volume of 0.5 with a
// keyframe of 0.8 gives 0.4, while an opacity of 0.5 with the same keyframe gives 0.8, as the base
// is then ignored. Without a track the base value stands alone in both modes.
RenderScalarAnimation EditorRenderPlanAdapter::renderScalarAnimation(
    double baseValue, const std::optional<editor::KeyframeTrack<double>>& track, bool multipliesBase) {
    if (!track) return RenderScalarAnimation(baseValue, {});
    const double factor = multipliesBase ? baseValue : 1;
    std::vector<RenderScalarKeyframe> keyframes;
    keyframes.reserve(track->keyframes().size());
    for (const auto& keyframe : track->keyframes()) {
        keyframes.push_back(
            {renderTime(keyframe.time()), factor * keyframe.value(), renderInterpolation(keyframe.interpolation())});
    }
    return RenderScalarAnimation(factor * track->defaultValue(), std::move(keyframes));
}

}  // namespace zentavo::render
