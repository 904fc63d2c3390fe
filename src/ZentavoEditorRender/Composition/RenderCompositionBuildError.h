#pragma once

#include "Foundation/Error.h"

#include <optional>
#include <string>

namespace zentavo::render {

// Why a valid plan cannot be turned into a composition.
class RenderCompositionBuildError final : public Error {
public:
    enum class Kind {
        assetHasNoVideo,                 // carries an asset id
        assetHasNoAudio,                 // carries an asset id
        sourceRangeExceedsAsset,         // carries the layer id, although the text says "asset"
        imageCannotBeDecoded,            // carries an asset id, and why (naming the file)
        couldNotCreateCompositionTrack,  // carries a layer id
        rasterLayerBehindVideo,          // carries a layer id
        requiresVideoSource,
        // carries the layer id at which one frame's raster pictures pass their bound, and the figures
        rasterLayersTooLargeForFrame,
    };

    RenderCompositionBuildError(Kind kind, std::string value, std::string reason = {})
        : kind_(kind), value_(std::move(value)), reason_(std::move(reason)) {}
    [[nodiscard]] static RenderCompositionBuildError requiresVideoSource() { return {Kind::requiresVideoSource, {}}; }

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] const std::string& value() const { return value_; }
    // The media layer's account of the refusal, which names the file ("logo.png changed while
    // it was being read."), or the figures of a bound passed; empty where there is none.
    [[nodiscard]] const std::string& reason() const { return reason_; }
    [[nodiscard]] std::string message() const override;

    friend bool operator==(const RenderCompositionBuildError& a, const RenderCompositionBuildError& b) {
        return a.kind_ == b.kind_ && a.value_ == b.value_ && a.reason_ == b.reason_;
    }

private:
    Kind kind_;
    std::string value_;
    std::string reason_;
};

}  // namespace zentavo::render
