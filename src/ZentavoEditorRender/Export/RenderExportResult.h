#pragma once

#include "ZentavoEditorRender/Export/RenderExportSettings.h"
#include "ZentavoEditorRender/RenderPlan/RenderGeometry.h"
#include "ZentavoEditorRender/RenderPlan/RenderTime.h"

#include <filesystem>
#include <optional>

namespace zentavo::render {

// What an export wrote, as measured in the written file.
struct RenderExportResult {
    std::filesystem::path outputURL;  // as the caller passed it
    RenderTime duration;
    std::optional<RenderSize> dimensions;
    std::optional<double> nominalFrameRate;
    bool hasAudio = false;
    std::optional<RenderVideoCodec> videoCodec;

    friend bool operator==(const RenderExportResult&, const RenderExportResult&) = default;
};

}  // namespace zentavo::render
