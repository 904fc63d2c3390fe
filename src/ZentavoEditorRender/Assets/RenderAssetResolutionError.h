#pragma once

#include "Foundation/Error.h"

#include <string>

namespace zentavo::render {

// Why an asset of a plan cannot be used.
class RenderAssetResolutionError final : public Error {
public:
    enum class Kind { unresolvedAsset, unreadableAsset };

    // No file is known for the asset id.
    [[nodiscard]] static RenderAssetResolutionError unresolvedAsset(std::string assetID) {
        return {Kind::unresolvedAsset, std::move(assetID)};
    }
    // The file cannot be read; carries the file's name, not an asset id.
    [[nodiscard]] static RenderAssetResolutionError unreadableAsset(std::string fileName) {
        return {Kind::unreadableAsset, std::move(fileName)};
    }

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] const std::string& value() const { return value_; }
    [[nodiscard]] std::string message() const override {
        return kind_ == Kind::unresolvedAsset ? "No source URL could be resolved for asset " + value_ + "."
                                              : "The source for asset " + value_ + " is not readable.";
    }

    friend bool operator==(const RenderAssetResolutionError& a, const RenderAssetResolutionError& b) {
        return a.kind_ == b.kind_ && a.value_ == b.value_;
    }

private:
    RenderAssetResolutionError(Kind kind, std::string value) : kind_(kind), value_(std::move(value)) {}

    Kind kind_;
    std::string value_;
};

}  // namespace zentavo::render
