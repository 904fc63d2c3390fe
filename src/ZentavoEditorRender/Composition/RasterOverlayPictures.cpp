#include "ZentavoEditorRender/Composition/RasterOverlayPictures.h"

#include "Foundation/Error.h"
#include "Platform/Graphics/BitmapCanvas.h"
#include "Platform/Media/MediaError.h"
#include "ZentavoEditorRender/Assets/RenderAssetSession.h"
#include "ZentavoEditorRender/Composition/RenderCompositionBuildError.h"

#include <algorithm>
#include <atomic>

namespace zentavo::render {

namespace {

platform::RgbaColor colourOf(const RenderColor& colour) { return {colour.red, colour.green, colour.blue, colour.alpha}; }

std::int64_t bytesOf(const platform::PixelBuffer& image) {
    return static_cast<std::int64_t>(image.width()) * image.height() * platform::PixelBuffer::bytesPerPixel;
}

// From the layer's own pixels to the picture that holds the part of them that shows.
AffineTransform layerToPicture(const RasterOverlayLayer& layer) {
    return AffineTransform::translation(-layer.pictureBounds.x, -layer.pictureBounds.y)
        .then(AffineTransform::scale(layer.pictureWidth / layer.pictureBounds.width, layer.pictureHeight / layer.pictureBounds.height));
}

void drawImage(const platform::PixelBuffer& image, RenderContentMode mode, const RenderRect& frame,
               platform::BitmapCanvas& canvas) {
    const double sx = frame.width / image.width();
    const double sy = frame.height / image.height();
    double scaleX = sx;
    double scaleY = sy;
    if (mode == RenderContentMode::fit) scaleX = scaleY = std::min(sx, sy);
    if (mode == RenderContentMode::fill) scaleX = scaleY = std::max(sx, sy);
    const double x = (frame.width - image.width() * scaleX) / 2;
    const double y = (frame.height - image.height() * scaleY) / 2;
    // The picture's own bounds, within the frame's, clip a filled image to the frame.
    canvas.drawImageTransformed(image, platform::AffineTransform{scaleX, 0, 0, scaleY, x, y}, 1);
}

}  // namespace

RasterOverlayPictures::RasterOverlayPictures(const RasterOverlayTree& tree, platform::MediaReadPolicy policy,
                                             RasterPictureLimits limits)
    : tree_(tree), policy_(std::move(policy)), limits_(limits) {
    // The export's cancel (also its memory watch's) ends the drawing between layers and inside
    // a text's layout.
    stopped_ = [stop = policy_.stop] { return stop && stop->load(); };
    keptImages_ = tree_.checkedImages;
    keptImageBytes_ = tree_.checkedImageBytes;
    for (const std::size_t index : tree_.byFirstShown) {
        const RasterOverlayLayer& layer = tree_.layers[index];
        if (const auto* image = std::get_if<visual_content::Image>(&layer.look->content); image != nullptr && tree_.assets != nullptr) {
            ++usesLeft_[tree_.assets->url(image->assetID)];
        }
    }
}

platform::PixelBuffer RasterOverlayPictures::decodeImage(const std::string& assetID, const platform::MediaSourceFile& file,
                                                         const platform::MediaReadPolicy& policy) {
    // Why, naming the file: changed while it was read, too large, too complex, no picture.
    const std::string name = file.name();
    std::string reason = name + " holds no picture.";
    try {
        platform::VideoFrameSource source(file, policy);
        platform::PixelBuffer image = source.frameAt(0);
        if (!image.isEmpty()) return image;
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

platform::PixelBuffer RasterOverlayPictures::image(const std::string& assetID) {
    const std::filesystem::path& url = tree_.assets->url(assetID);
    const bool last = --usesLeft_[url] <= 0;
    if (const auto found = keptImages_.find(url); found != keptImages_.end()) {
        platform::PixelBuffer image = found->second;
        if (last) {
            keptImageBytes_ -= bytesOf(image);
            keptImages_.erase(found);
        }
        return image;
    }
    const auto failed = [&](const std::string& reason) {
        return RenderCompositionBuildError(RenderCompositionBuildError::Kind::imageCannotBeDecoded, assetID,
                                           url.filename().string() + ": " + reason);
    };
    platform::MediaSourceFile file = [&] {
        try {
            return tree_.assets->file(assetID);
        } catch (const platform::MediaError& error) {
            throw failed(error.message());
        }
    }();
    platform::PixelBuffer image = decodeImage(assetID, file, policy_);
    if (!last && keptImageBytes_ + bytesOf(image) <= tree_.keptImageBytes) {
        keptImageBytes_ += bytesOf(image);
        keptImages_.emplace(url, image);
    }
    return image;
}

void RasterOverlayPictures::forgetUse(const RasterOverlayLayer& layer) {
    const auto* image = std::get_if<visual_content::Image>(&layer.look->content);
    if (image == nullptr || tree_.assets == nullptr) return;
    const std::filesystem::path& url = tree_.assets->url(image->assetID);
    if (--usesLeft_[url] > 0) return;
    if (const auto found = keptImages_.find(url); found != keptImages_.end()) {
        keptImageBytes_ -= bytesOf(found->second);
        keptImages_.erase(found);
    }
}

platform::PixelBuffer RasterOverlayPictures::draw(const RasterOverlayLayer& layer) {
    if (stopped_()) throw CancellationError();
    platform::PixelBuffer picture = platform::PixelBuffer::allocate(layer.pictureWidth, layer.pictureHeight);
    picture.fill(0);
    if (!layer.shown) return picture;
    const RenderRect& frame = layer.frame;
    if (const auto* image = std::get_if<visual_content::Image>(&layer.look->content)) {
        if (tree_.assets == nullptr) throw RenderCompositionBuildError(RenderCompositionBuildError::Kind::imageCannotBeDecoded, image->assetID);
        const platform::PixelBuffer decoded = this->image(image->assetID);
        platform::BitmapCanvas canvas(picture);
        canvas.transform(layerToPicture(layer));
        drawImage(decoded, layer.look->contentMode, frame, canvas);
        // An image layer masks to its bounds with their rounded corners: the cut follows the
        // frame, not the image, so a letterboxed image loses only what reaches a frame corner.
        if (platform::roundedCornerRadius(layer.look->cornerRadius, frame.width, frame.height) > 0) {
            canvas.maskToRoundedRectangle(0, 0, frame.width, frame.height, layer.look->cornerRadius);
        }
        return picture;
    }
    platform::BitmapCanvas canvas(picture);
    canvas.transform(layerToPicture(layer));
    if (const auto* text = std::get_if<visual_content::Text>(&layer.look->content)) {
        const RenderTextContent& content = text->content;
        platform::FontSpec font;
        // Without a name, or with one fontconfig cannot match, the system's interface font.
        font.family = content.fontName.value_or("Sans");
        font.pixelSize = content.fontSize;
        const auto alignment = content.alignment == RenderTextAlignment::leading  ? platform::TextBoxAlignment::left
                               : content.alignment == RenderTextAlignment::center ? platform::TextBoxAlignment::center
                                                                                  : platform::TextBoxAlignment::right;
        canvas.drawTextBox(layer.text, font, colourOf(content.foregroundColor), colourOf(content.backgroundColor), 0, 0,
                           frame.width, frame.height, alignment, layer.look->cornerRadius, stopped_);
        // A layout cut short by the stop is no picture to show.
        if (stopped_()) throw CancellationError();
    } else if (const auto* shape = std::get_if<visual_content::Shape>(&layer.look->content)) {
        const RenderShapeContent& content = shape->content;
        canvas.drawShape(content.kind == RenderShapeKind::ellipse, 0, 0, frame.width, frame.height, colourOf(content.fillColor),
                         colourOf(content.strokeColor), content.strokeWidth);
    }
    return picture;
}

std::vector<RasterOverlayPictures::Shown> RasterOverlayPictures::at(RenderTime time) {
    if (stopped_()) throw CancellationError();
    // Layers past their last instant let go of their pictures (a frame still on its way keeps
    // its own handle until it is composed).
    std::erase_if(shown_, [&](const Held& held) {
        const RasterOverlayLayer& layer = tree_.layers[held.index];
        if (!(layer.shown->last < time)) return false;
        if (!held.picture.isEmpty()) {
            --heldCount_;
            heldBytes_ -= layer.pictureBytes();
        }
        return true;
    });
    // Layers that have begun to show by now are drawn; one that shows only between two frames
    // never is.
    const std::size_t before = shown_.size();
    for (; cursor_ < tree_.byFirstShown.size(); ++cursor_) {
        const std::size_t index = tree_.byFirstShown[cursor_];
        const RasterOverlayLayer& layer = tree_.layers[index];
        if (time < layer.shown->first) break;
        if (layer.shown->last < time) {
            forgetUse(layer);
            continue;
        }
        Held held{index, {}};
        if (heldCount_ < limits_.count && heldBytes_ + layer.pictureBytes() <= limits_.bytes) {
            held.picture = draw(index);
            held.picture.freeze();
            ++heldCount_;
            heldBytes_ += layer.pictureBytes();
        }
        shown_.push_back(std::move(held));
    }
    if (shown_.size() != before) {
        std::sort(shown_.begin(), shown_.end(), [](const Held& a, const Held& b) { return a.index < b.index; });
    }
    std::vector<Shown> result;
    result.reserve(shown_.size());
    for (const Held& held : shown_) {
        const RasterOverlayLayer& layer = tree_.layers[held.index];
        result.push_back({&layer, held.picture});
    }
    return result;
}

}  // namespace zentavo::render
