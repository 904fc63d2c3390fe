#include "Foundation/Error.h"
#include "Platform/Graphics/BitmapCanvas.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/MediaFileReader.h"
#include "Platform/Media/MediaHeaderCheck.h"
#include "ZentavoEditorRender/Composition/RasterLayerBounds.h"
#include "ZentavoEditorRender/Composition/RenderCompositionBuilder.h"
#include "ZentavoEditorRender/Composition/RenderCompositionBuildError.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <set>

namespace zentavo::render {

namespace {

// Overlay animations are sampled at this rate whatever the plan's frame rate.
constexpr double overlaySampleRate = 60;

bool isRaster(const RenderVisualLayer& layer) { return !std::holds_alternative<visual_content::Video>(layer.content); }

platform::RgbaColor colourOf(const RenderColor& colour) {
    return {colour.red, colour.green, colour.blue, colour.alpha};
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

// The picture of a layer's visible part and the rectangle of the layer's own pixels it covers.
struct LayerPicture {
    platform::PixelBuffer picture;
    RenderRect bounds;
};

// The size of the picture a layer's visible part gets; 1 × 1 when nothing of it shows.
struct PictureSize {
    int width = 1;
    int height = 1;

    [[nodiscard]] std::int64_t bytes() const { return static_cast<std::int64_t>(width) * height * 4; }
};

PictureSize pictureSize(const RenderRect& visible, RenderSize canvas) {
    if (!(visible.width > 0) || !(visible.height > 0)) return {};
    const double area = visible.width * visible.height;
    const double largest = largestPicture(canvas);
    const double scale = area > largest ? std::sqrt(largest / area) : 1;
    const auto side = [scale](double extent) { return static_cast<int>(std::max(1.0, std::ceil(extent * scale))); };
    return {side(visible.width), side(visible.height)};
}

LayerPicture blankPicture(const RenderRect& visible, PictureSize size) {
    platform::PixelBuffer picture = platform::PixelBuffer::allocate(size.width, size.height);
    picture.fill(0);
    if (!(visible.width > 0) || !(visible.height > 0)) return {std::move(picture), {0, 0, 1, 1}};
    return {std::move(picture), visible};
}

AffineTransform layerToPicture(const LayerPicture& drawn) {
    return AffineTransform::translation(-drawn.bounds.x, -drawn.bounds.y)
        .then(AffineTransform::scale(drawn.picture.width() / drawn.bounds.width, drawn.picture.height() / drawn.bounds.height));
}

// A picture being decoded is held in its decoder's own format (up to 16-bit RGBA, 8 bytes a
// pixel) and converted to BGRA (4) beside it.
constexpr std::int64_t decodingBytesPerPixel = 8 + 4;
constexpr std::int64_t keptBytesPerPixel = 4;

// Pictures decoded for one overlay tree, by file: a file is read once for as many of its layers
// as the kept pictures' bytes allow, and its picture is let go after the last of them is drawn.
struct DecodedImages {
    std::int64_t maximumKeptBytes = defaultKeptImageBytes;
    std::map<std::filesystem::path, int> usesLeft;
    std::map<std::filesystem::path, platform::PixelBuffer> kept;
    std::int64_t keptBytes = 0;
};

std::int64_t bytesOf(const platform::PixelBuffer& image) {
    return static_cast<std::int64_t>(image.width()) * image.height() * keptBytesPerPixel;
}

platform::PixelBuffer decodedImage(const std::string& assetID, const RenderAssetSession& assets,
                                   const platform::MediaReadPolicy& policy, DecodedImages& decoded) {
    const std::filesystem::path& url = assets.url(assetID);
    const bool last = --decoded.usesLeft[url] <= 0;
    if (const auto found = decoded.kept.find(url); found != decoded.kept.end()) {
        platform::PixelBuffer image = found->second;
        if (last) {
            decoded.keptBytes -= bytesOf(image);
            decoded.kept.erase(found);
        }
        return image;
    }
    // Why, naming the file: changed while it was read, too large, too complex, no picture.
    const std::string name = url.filename().string();
    std::string reason = name + " holds no picture.";
    try {
        platform::VideoFrameSource source(assets.file(assetID), policy);
        platform::PixelBuffer image = source.frameAt(0);
        if (!image.isEmpty()) {
            if (!last && decoded.keptBytes + bytesOf(image) <= decoded.maximumKeptBytes) {
                decoded.keptBytes += bytesOf(image);
                decoded.kept.emplace(url, image);
            }
            return image;
        }
    } catch (const platform::MediaError& error) {
        // The export's time for reading ran out: that names the file, and is no fault of the picture.
        for (const auto& budget : policy.decodeBudgets) {
            if (budget->exhausted()) throw;
        }
        reason = error.message();
        if (reason.find(name) == std::string::npos) reason = name + ": " + reason;
    }
    throw RenderCompositionBuildError(RenderCompositionBuildError::Kind::imageCannotBeDecoded, assetID, std::move(reason));
}

// The most the image layers' decoded pictures hold at once while the layers are drawn in order:
// the kept pictures (no more than `keptImageBytes`) and the one being decoded. Sizes come from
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
        if (uses > 1) kept += pixels * keptBytesPerPixel;
        decoding = std::max(decoding, pixels * decodingBytesPerPixel);
    }
    return std::min(kept, keptImageBytes) + decoding;
}

void drawImage(const platform::PixelBuffer& image, const RenderVisualLayout& layout, const RenderRect& frame,
               platform::BitmapCanvas& canvas) {
    const double sx = frame.width / image.width();
    const double sy = frame.height / image.height();
    double scaleX = sx;
    double scaleY = sy;
    if (layout.contentMode == RenderContentMode::fit) scaleX = scaleY = std::min(sx, sy);
    if (layout.contentMode == RenderContentMode::fill) scaleX = scaleY = std::max(sx, sy);
    const double x = (frame.width - image.width() * scaleX) / 2;
    const double y = (frame.height - image.height() * scaleY) / 2;
    // The picture's own bounds, within the frame's, clip a filled image to the frame.
    canvas.drawImageTransformed(image, platform::AffineTransform{scaleX, 0, 0, scaleY, x, y}, 1);
}

// Draws the layer in its own coordinates (origin at the frame's top left) onto the picture;
// a text's layout ends early when `stopped` answers true.
void drawLayer(const RenderVisualLayer& layer, const RenderRect& frame, const RenderAssetSession& assets,
               const platform::MediaReadPolicy& policy, DecodedImages& images, LayerPicture& drawn,
               const std::function<bool()>& stopped) {
    if (const auto* image = std::get_if<visual_content::Image>(&layer.content)) {
        const platform::PixelBuffer decoded = decodedImage(image->assetID, assets, policy, images);
        platform::BitmapCanvas canvas(drawn.picture);
        canvas.transform(layerToPicture(drawn));
        drawImage(decoded, layer.layout, frame, canvas);
        // An image layer masks to its bounds with their rounded corners: the cut follows the
        // frame, not the image, so a letterboxed image loses only what reaches a frame corner.
        if (platform::roundedCornerRadius(layer.layout.cornerRadius, frame.width, frame.height) > 0) {
            canvas.maskToRoundedRectangle(0, 0, frame.width, frame.height, layer.layout.cornerRadius);
        }
        return;
    }
    platform::BitmapCanvas canvas(drawn.picture);
    canvas.transform(layerToPicture(drawn));
    if (const auto* text = std::get_if<visual_content::Text>(&layer.content)) {
        const RenderTextContent& content = text->content;
        platform::FontSpec font;
        // Without a name, or with one fontconfig cannot match, the system's interface font.
        font.family = content.fontName.value_or("Sans");
        font.pixelSize = content.fontSize;
        const auto alignment = content.alignment == RenderTextAlignment::leading  ? platform::TextBoxAlignment::left
                               : content.alignment == RenderTextAlignment::center ? platform::TextBoxAlignment::center
                                                                                  : platform::TextBoxAlignment::right;
        canvas.drawTextBox(content.text, font, colourOf(content.foregroundColor), colourOf(content.backgroundColor), 0,
                           0, frame.width, frame.height, alignment, layer.layout.cornerRadius, stopped);
    } else if (const auto* shape = std::get_if<visual_content::Shape>(&layer.content)) {
        const RenderShapeContent& content = shape->content;
        canvas.drawShape(content.kind == RenderShapeKind::ellipse, 0, 0, frame.width, frame.height,
                         colourOf(content.fillColor), colourOf(content.strokeColor), content.strokeWidth);
    }
}

}  // namespace

std::optional<RasterOverlayTree> RenderCompositionBuilder::makeRasterOverlayTree(
    const EditorRenderPlan& plan, const RenderAssetSession& assets, const std::function<void(std::int64_t)>& beforeDrawing,
    std::shared_ptr<platform::DecodeBudget> decoding, std::int64_t keptImageBytes) {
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
    DecodedImages images;
    images.maximumKeptBytes = keptImageBytes;
    for (const RenderVisualLayer* model : rasters) {
        if (const auto* image = std::get_if<visual_content::Image>(&model->content)) {
            ++images.usesLeft[assets.url(image->assetID)];
        }
    }
    const RenderTime duration = plan.duration();
    // Every picture is sized before any is drawn, so the caller can refuse what they would
    // hold together before it is held.
    std::vector<RenderRect> visibleParts;
    std::vector<PictureSize> sizes;
    std::int64_t pictureBytes = 0;
    for (const RenderVisualLayer* model : rasters) {
        RasterOverlayLayer layer;
        layer.id = model->id;
        layer.frame = model->layout.frame.value_or(canvas);
        addRasterAnimations(*model, duration, layer);
        // Only what can show is drawn: a layer far larger than the canvas costs no more than
        // the canvas.
        visibleParts.push_back(
            visibleLayerBounds(layer, layerSide(layer.frame.width), layerSide(layer.frame.height), plan.canvasSize));
        sizes.push_back(pictureSize(visibleParts.back(), plan.canvasSize));
        pictureBytes += sizes.back().bytes();
        tree.layers.push_back(std::move(layer));
    }
    platform::MediaReadPolicy policy = assets.readPolicy();
    if (decoding) policy.decodeBudgets.push_back(std::move(decoding));
    if (beforeDrawing) beforeDrawing(pictureBytes + plannedImageBytes(rasters, assets, policy, keptImageBytes));
    // The export's cancel (also its memory watch's) ends the drawing between layers and inside
    // a text's layout.
    const std::shared_ptr<const std::atomic<bool>> stop = policy.stop;
    const std::function<bool()> stopped = [&stop] { return stop && stop->load(); };
    for (std::size_t index = 0; index < rasters.size(); ++index) {
        if (stopped()) throw CancellationError();
        const RenderVisualLayer* model = rasters[index];
        RasterOverlayLayer& layer = tree.layers[index];
        const RenderRect& visible = visibleParts[index];
        LayerPicture drawn = blankPicture(visible, sizes[index]);
        if (visible.width > 0 && visible.height > 0) {
            drawLayer(*model, layer.frame, assets, policy, images, drawn, stopped);
        } else if (const auto* image = std::get_if<visual_content::Image>(&model->content)) {
            // Still decoded, so a file that is no picture fails the build whether or not it shows.
            static_cast<void>(decodedImage(image->assetID, assets, policy, images));
        }
        layer.picture = std::move(drawn.picture);
        layer.pictureBounds = drawn.bounds;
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

void RenderCompositionBuilder::addRasterAnimations(const RenderVisualLayer& model, RenderTime planDuration,
                                                   RasterOverlayLayer& layer) {
    const RenderTime start = model.timelineRange.start;
    const RenderTime length = model.timelineRange.duration;
    const RenderTime end = start + length;
    const RenderTime last = std::max(start, end - RenderTime(1));
    std::set<RenderTime> instants{RenderTime::zero(), planDuration, start, last, end};
    if (start > RenderTime::zero()) instants.insert(start - RenderTime(1));
    for (const RenderTime local : visualSampleTimes(model, overlaySampleRate)) {
        if (local < length) instants.insert(start + local);
    }
    layer.keyInstants.assign(instants.begin(), instants.end());
    for (const RenderTime instant : layer.keyInstants) {
        double opacity = 0;
        if (!(instant < start) && !(instant > last)) {
            opacity = model.opacity.value(instant - start);
            opacity = opacity <= 0 ? 0 : (opacity > 1 ? 1 : opacity);
        }
        layer.opacities.push_back(static_cast<float>(opacity));
        const RenderTime local = std::clamp(instant - start, RenderTime::zero(), length);
        layer.transforms.push_back(model.transform.value(local));
    }
}

}  // namespace zentavo::render
