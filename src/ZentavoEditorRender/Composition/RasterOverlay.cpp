#include "Foundation/Error.h"
#include "Platform/Graphics/BitmapCanvas.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/MediaFileReader.h"
#include "Platform/Media/MediaHeaderCheck.h"
#include "ZentavoEditorRender/Composition/RasterLayerBounds.h"
#include "ZentavoEditorRender/Composition/RasterOverlayPictures.h"
#include "ZentavoEditorRender/Composition/RenderCompositionBuildError.h"
#include "ZentavoEditorRender/Composition/RenderCompositionBuilder.h"
#include "ZentavoEditorRender/Composition/RenderCompositionReader.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <numbers>
#include <set>
#include <string>
#include <tuple>
#include <utility>

namespace zentavo::render {

namespace {

bool isRaster(const RenderVisualLayer& layer) { return !std::holds_alternative<visual_content::Video>(layer.content); }

bool sameValues(const RasterOverlayLayer::Key& a, const RasterOverlayLayer::Key& b) {
    return a.opacity == b.opacity && a.transform == b.transform;
}

// A layer's own pixels span its frame's size rounded up, within what a picture can hold.
// Bounded before converting: a frame may be any double, also not finite.
double layerSide(double extent) { return std::isfinite(extent) ? std::clamp(std::ceil(extent), 1.0, 16384.0) : 1; }

// The largest picture a layer gets, in pixels: a few canvases, so that a layer moving across
// the canvas keeps its own resolution. A layer whose visible part is larger (one scaled far
// down, or sweeping over far more than the canvas) is drawn at a lower resolution to fit.
double largestPicture(RenderSize canvas) {
    constexpr double canvases = 4;
    constexpr double smallest = 1024.0 * 1024.0;
    return std::max(smallest, canvases * static_cast<double>(canvas.width) * static_cast<double>(canvas.height));
}

// The size of the picture a layer's visible part gets; 1 × 1 when nothing of it shows.
struct PictureSize {
    int width = 1;
    int height = 1;
};

PictureSize pictureSize(const RenderRect& visible, RenderSize canvas) {
    if (!(visible.width > 0) || !(visible.height > 0)) return {};
    const double area = visible.width * visible.height;
    const double largest = largestPicture(canvas);
    const double scale = area > largest ? std::sqrt(largest / area) : 1;
    const auto side = [scale](double extent) { return static_cast<int>(std::max(1.0, std::ceil(extent * scale))); };
    return {side(visible.width), side(visible.height)};
}

// A picture being decoded is held in its decoder's own format (up to 16-bit RGBA, 8 bytes a
// pixel) and converted to BGRA (4) beside it.
constexpr std::int64_t decodingBytesPerPixel = 8 + 4;
constexpr std::int64_t keptBytesPerPixel = 4;

// Where the layer's opacity may be above 0: from just after the last key before it rises to
// just before the first key after it falls, by the straight lines between keys; nothing
// shows outside the keys.
std::optional<RasterOverlayLayer::Span> shownSpan(const RasterOverlayLayer& layer) {
    const std::vector<RasterOverlayLayer::Key>& keys = layer.keys;
    const auto showing = [](const RasterOverlayLayer::Key& key) { return key.opacity > 0; };
    const auto rises = std::find_if(keys.begin(), keys.end(), showing);
    if (rises == keys.end()) return std::nullopt;
    const auto falls = std::find_if(keys.rbegin(), keys.rend(), showing);
    const auto first = static_cast<std::size_t>(rises - keys.begin());
    const auto last = static_cast<std::size_t>(keys.rend() - falls) - 1;
    const RenderTime from = first == 0 ? keys.front().instant : keys[first - 1].instant + RenderTime(1);
    const RenderTime to = last + 1 == keys.size() ? keys.back().instant : keys[last + 1].instant - RenderTime(1);
    return RasterOverlayLayer::Span{from, to};
}

// Where the layers one frame shows first cost more than `bound` to draw together (`costs`, by
// layer, from layerDrawCost): the layer that passes it, in drawing order, and what all those
// showing then cost.
struct FrameOverBound {
    std::size_t index = 0;
    RenderTime instant;
    std::int64_t cost = 0;
};

std::optional<FrameOverBound> firstFrameOverBound(const std::vector<RasterOverlayLayer>& layers,
                                                  const std::vector<std::int64_t>& costs, std::int64_t bound) {
    // At one instant, what is let go goes first, then what shows, back to front.
    struct Change {
        RenderTime instant;
        bool shows = false;
        std::size_t index = 0;
        bool operator<(const Change& other) const {
            return std::tie(instant, shows, index) < std::tie(other.instant, other.shows, other.index);
        }
    };
    std::vector<Change> changes;
    for (std::size_t index = 0; index < layers.size(); ++index) {
        if (!layers[index].shown) continue;
        changes.push_back({layers[index].shown->first, true, index});
        changes.push_back({layers[index].shown->last + RenderTime(1), false, index});
    }
    std::sort(changes.begin(), changes.end());
    std::int64_t cost = 0;
    std::optional<FrameOverBound> over;
    for (const Change& change : changes) {
        if (over && over->instant < change.instant) break;
        cost += change.shows ? costs[change.index] : -costs[change.index];
        if (!over && cost > bound) over = FrameOverBound{change.index, change.instant, 0};
        if (over) over->cost = cost;
    }
    return over;
}

// The most the pictures of layers showing together take at once, each layer counted from the
// first instant it shows until `lingering` after its last.
std::int64_t mostShownTogether(const std::vector<RasterOverlayLayer>& layers, RenderTime lingering) {
    std::vector<std::pair<RenderTime, std::int64_t>> changes;
    for (const RasterOverlayLayer& layer : layers) {
        if (!layer.shown) continue;
        changes.emplace_back(layer.shown->first, layer.pictureBytes());
        changes.emplace_back(layer.shown->last + lingering + RenderTime(1), -layer.pictureBytes());
    }
    // At one instant, what is let go goes before what is drawn.
    std::sort(changes.begin(), changes.end());
    std::int64_t held = 0;
    std::int64_t most = 0;
    for (const auto& [instant, bytes] : changes) {
        held += bytes;
        most = std::max(most, held);
    }
    return most;
}

// The most the layers' pictures hold at once while the frames are composed. The pictures that
// show at the instant being prepared are held, and each frame prepared ahead or being composed
// holds those that showed at its own instant: no more than those shown within that many
// frames of each other, nor than the most shown at one instant once for each of those frames.
// Beyond the pictures' limits a layer is drawn for one frame where it is composed, so the
// limits bound them too: once for the held pictures, once for those that ended while frames
// still hold them, and the one being drawn.
std::int64_t heldPictureBytes(const std::vector<RasterOverlayLayer>& layers, double frameRate) {
    constexpr auto framesHolding = static_cast<std::int64_t>(composedFramesPreparedAhead + 2);
    const RenderTime lingering = RenderTime::fromSeconds(static_cast<double>(framesHolding) / frameRate);
    std::int64_t largest = 0;
    for (const RasterOverlayLayer& layer : layers) {
        if (layer.shown) largest = std::max(largest, layer.pictureBytes());
    }
    const RasterPictureLimits limits;
    return std::min({mostShownTogether(layers, lingering), framesHolding * mostShownTogether(layers, RenderTime::zero()),
                     2 * limits.bytes + largest});
}

// The most the image layers' decoded pictures hold at once while the layers are drawn: the
// kept pictures, read when the tree is built and kept for the layers that show them (no more
// than `keptImageBytes`), and the one being decoded. Sizes come from
// the files' headers; a file that declares none counts as the largest picture the media layer
// decodes.
std::int64_t plannedImageBytes(const std::vector<const RenderVisualLayer*>& rasters, const RenderAssetSession& assets,
                               const platform::MediaReadPolicy& policy, std::int64_t keptImageBytes) {
    std::map<std::filesystem::path, std::pair<std::int64_t, int>> images;  // pixels, uses
    for (const RenderVisualLayer* model : rasters) {
        const auto* image = std::get_if<visual_content::Image>(&model->content);
        if (image == nullptr) continue;
        auto [entry, first] = images.try_emplace(assets.url(image->assetID), policy.maximumPixels, 0);
        ++entry->second.second;
        if (!first) continue;
        try {
            const platform::MediaSourceFile file = assets.file(image->assetID);
            if (const auto size = platform::declaredPictureSize(file.fd()); size && size->width > 0 && size->height > 0 &&
                                                                            size->height <= policy.maximumPixels / size->width) {
                entry->second.first = size->width * size->height;
            }
        } catch (const platform::MediaError&) {
            // A file that cannot be opened fails when it is decoded, with the layer's own error.
        }
    }
    std::int64_t kept = 0;
    std::int64_t decoding = 0;
    for (const auto& [url, entry] : images) {
        const auto [pixels, uses] = entry;
        if (uses > 0) kept += pixels * keptBytesPerPixel;
        decoding = std::max(decoding, pixels * decodingBytesPerPixel);
    }
    return std::min(kept, keptImageBytes) + decoding;
}

}  // namespace

std::optional<RasterOverlayTree> RenderCompositionBuilder::makeRasterOverlayTree(
    const EditorRenderPlan& plan, const RenderAssetSession& assets, const std::function<void(std::int64_t)>& beforeDrawing,
    std::shared_ptr<platform::DecodeBudget> decoding, std::int64_t keptImageBytes, std::int64_t framePicturePixels) {
    std::vector<const RenderVisualLayer*> rasters;
    for (const RenderVisualLayer& layer : plan.visualLayers) {
        if (isRaster(layer)) rasters.push_back(&layer);
    }
    if (rasters.empty()) return std::nullopt;
    std::stable_sort(rasters.begin(), rasters.end(), [](const RenderVisualLayer* a, const RenderVisualLayer* b) {
        return a->zIndex != b->zIndex ? a->zIndex < b->zIndex : a->id < b->id;
    });
    const RenderRect canvas{0, 0, static_cast<double>(plan.canvasSize.width), static_cast<double>(plan.canvasSize.height)};
    RasterOverlayTree tree;
    tree.assets = &assets;
    tree.keptImageBytes = keptImageBytes;
    // Layers in a row drawn alike share their look: the cues of a caption track, whose layers
    // differ in their characters only, hold one.
    std::shared_ptr<const RasterOverlayLook> lastLook;
    const auto sharedLook = [&lastLook](RasterOverlayLook&& look) {
        if (!lastLook || !(*lastLook == look)) lastLook = std::make_shared<const RasterOverlayLook>(std::move(look));
        return lastLook;
    };
    // Every picture is sized here and drawn only when a frame shows it, so the caller can refuse
    // what they would hold together before anything is held.
    tree.layers.reserve(rasters.size());
    // The export's cancel (also its memory watch's) ends the sampling and, further down, the
    // reading of images.
    const std::shared_ptr<const std::atomic<bool>> stop = assets.readPolicy().stop;
    const auto stopped = [&stop] { return stop && stop->load(); };
    // Keys are held for the whole export: however many keyframes the layers have, they take no
    // more than their bound.
    const RasterKeySampling sampling{boundedSampleRate(rasters, overlaySampleRate, maximumRasterKeySamples), stopped};
    for (const RenderVisualLayer* model : rasters) {
        if (stopped()) throw CancellationError();
        RasterOverlayLayer layer;
        layer.id = model->id;
        RasterOverlayLook look{model->content, model->layout.contentMode, model->layout.cornerRadius};
        if (auto* text = std::get_if<visual_content::Text>(&look.content)) layer.text = std::exchange(text->content.text, {});
        layer.look = sharedLook(std::move(look));
        layer.frame = model->layout.frame.value_or(canvas);
        addRasterAnimations(*model, sampling, layer);
        // Only what can show is drawn: a layer far larger than the canvas costs no more than
        // the canvas, and one that never shows costs nothing.
        const RenderRect visible =
            visibleLayerBounds(layer, layerSide(layer.frame.width), layerSide(layer.frame.height), plan.canvasSize, stopped);
        const PictureSize size = pictureSize(visible, plan.canvasSize);
        layer.pictureWidth = size.width;
        layer.pictureHeight = size.height;
        if (visible.width > 0 && visible.height > 0) {
            layer.pictureBounds = visible;
            layer.shown = shownSpan(layer);
        } else {
            layer.pictureBounds = {0, 0, 1, 1};
        }
        tree.layers.push_back(std::move(layer));
    }
    for (std::size_t index = 0; index < tree.layers.size(); ++index) {
        if (tree.layers[index].shown) tree.byFirstShown.push_back(index);
    }
    std::stable_sort(tree.byFirstShown.begin(), tree.byFirstShown.end(), [&](std::size_t a, std::size_t b) {
        return tree.layers[a].shown->first < tree.layers[b].shown->first;
    });
    // Every frame places the pictures it shows, and draws those beyond the held ones again: what
    // one frame may cost is bounded before anything is drawn or counted against the memory.
    std::vector<std::int64_t> costs;
    costs.reserve(tree.layers.size());
    for (const RasterOverlayLayer& layer : tree.layers) costs.push_back(layerDrawCost(layer, plan.canvasSize, stopped));
    const std::int64_t canvasPixels = plan.canvasSize.width * plan.canvasSize.height;
    const std::int64_t pixelBound = std::max(framePicturePixels, 16 * canvasPixels);
    if (const auto over = firstFrameOverBound(tree.layers, costs, pixelBound)) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f", over->instant.seconds());
        throw RenderCompositionBuildError(RenderCompositionBuildError::Kind::rasterLayersTooLargeForFrame,
                                          tree.layers[over->index].id,
                                          std::string("At ") + seconds + " s the raster layers showing cost as much to draw as " +
                                              std::to_string(over->cost) + " plain pixels, more than the " +
                                              std::to_string(pixelBound) + " one frame may draw.");
    }
    platform::MediaReadPolicy policy = assets.readPolicy();
    if (decoding) policy.decodeBudgets.push_back(std::move(decoding));
    tree.heldPictureBytes = heldPictureBytes(tree.layers, plan.frameRate);
    tree.heldImageBytes = plannedImageBytes(rasters, assets, policy, keptImageBytes);
    if (beforeDrawing) beforeDrawing(tree.heldPictureBytes + tree.heldImageBytes);
    // Each image file is read through once now, shown or not, so a file that is no picture
    // fails the build rather than the export halfway; the picture is kept for the layers that
    // show it while the kept images fit their bound, else read again when a frame shows it.
    std::set<std::filesystem::path> checked;
    std::map<std::filesystem::path, int> shownUses;
    for (const RasterOverlayLayer& layer : tree.layers) {
        const auto* image = std::get_if<visual_content::Image>(&layer.look->content);
        if (image != nullptr && layer.shown) ++shownUses[assets.url(image->assetID)];
    }
    for (const RenderVisualLayer* model : rasters) {
        if (stopped()) throw CancellationError();
        const auto* image = std::get_if<visual_content::Image>(&model->content);
        if (image == nullptr || !checked.insert(assets.url(image->assetID)).second) continue;
        std::optional<platform::MediaSourceFile> file;
        try {
            file = assets.file(image->assetID);
        } catch (const platform::MediaError& error) {
            std::string reason = error.message();
            const std::string name = assets.url(image->assetID).filename().string();
            if (reason.find(name) == std::string::npos) reason = name + ": " + reason;
            throw RenderCompositionBuildError(RenderCompositionBuildError::Kind::imageCannotBeDecoded, image->assetID,
                                              std::move(reason));
        }
        platform::PixelBuffer decoded = RasterOverlayPictures::decodeImage(image->assetID, *file, policy);
        const std::filesystem::path& url = assets.url(image->assetID);
        const std::int64_t bytes = static_cast<std::int64_t>(decoded.width()) * decoded.height() * keptBytesPerPixel;
        if (shownUses[url] > 0 && tree.checkedImageBytes + bytes <= keptImageBytes) {
            tree.checkedImageBytes += bytes;
            tree.checkedImages.emplace(url, std::move(decoded.freeze()));
        }
    }
    if (stopped()) throw CancellationError();
    return tree;
}

AffineTransform RasterOverlayLayer::placement(const RenderTransform& values) const {
    const double halfWidth = frame.width / 2;
    const double halfHeight = frame.height / 2;
    return AffineTransform::translation(-halfWidth, -halfHeight)
        .then(AffineTransform::rotation(values.rotationDegrees * std::numbers::pi / 180))
        .then(AffineTransform::scale(values.scaleX, values.scaleY))
        .then(AffineTransform::translation(frame.x + halfWidth + values.translation.x, frame.y + halfHeight + values.translation.y));
}

void RenderCompositionBuilder::addRasterAnimations(const RenderVisualLayer& model, const RasterKeySampling& sampling,
                                                   RasterOverlayLayer& layer) {
    const RenderTime start = model.timelineRange.start;
    const RenderTime length = model.timelineRange.duration;
    // The layer's last instant: frames fall on whole ticks, so none lies between it and the end.
    const RenderTime last = std::max(start, start + length - RenderTime(1));
    // The samples become the instants in place: at the bound they are millions.
    std::vector<RenderTime> instants = visualSampleTimes(model, sampling.rate);
    std::erase_if(instants, [&](RenderTime local) { return !(local < length); });
    for (RenderTime& instant : instants) instant = start + instant;
    instants.push_back(last);
    std::sort(instants.begin(), instants.end());
    instants.erase(std::unique(instants.begin(), instants.end()), instants.end());
    const VisualAnimationLookup values(model);
    // Held for the whole export, once per layer: no room to spare. A curve gives a key for each
    // instant; a still layer keeps two.
    std::vector<RasterOverlayLayer::Key> keys;
    keys.reserve(instants.size());
    std::size_t sinceAsked = 0;
    for (const RenderTime instant : instants) {
        if (++sinceAsked == 4096) {
            sinceAsked = 0;
            if (sampling.stopped && sampling.stopped()) throw CancellationError();
        }
        const double opacity = values.opacity(instant - start);
        const RasterOverlayLayer::Key key{instant, static_cast<float>(opacity <= 0 ? 0 : (opacity > 1 ? 1 : opacity)),
                                          values.transform(std::clamp(instant - start, RenderTime::zero(), length))};
        // A key between two with its own values adds nothing to the straight lines: a caption
        // that neither moves nor fades keeps its two ends whatever its length.
        if (keys.size() >= 2 && sameValues(keys[keys.size() - 2], keys.back()) && sameValues(keys.back(), key)) {
            keys.back() = key;
        } else {
            keys.push_back(key);
        }
    }
    if (keys.size() == keys.capacity()) {
        layer.keys = std::move(keys);
    } else {
        layer.keys.assign(keys.begin(), keys.end());
    }
}

}  // namespace zentavo::render
