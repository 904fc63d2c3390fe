#pragma once

#include "Platform/Media/ProcessMemory.h"
#include "ZentavoEditorRender/Composition/BuiltRenderComposition.h"
#include "ZentavoEditorRender/Composition/RenderCompositionBuilder.h"
#include "ZentavoEditorRender/Export/RenderExportSettings.h"

#include <chrono>
#include <cstdint>
#include <functional>

namespace zentavo::render {

// What one export may hold in memory. The export runs inside the application, beside a
// recording or a preview, so no limit on the whole process can stand for it; it is held to
// its budget twice instead. Before anything is written, what the built composition needs by
// its own sizes (pictures in flight, decoders, the encoder, overlays, sound) must fit. While
// it runs, the process's resident memory may not grow by more than the budget over where it
// stood when the export began: that charges the export with whatever else the process grows
// by meanwhile, never with less than its own use, so a decoder or encoder that holds far more
// than its sizes promise is caught as well.
struct RenderMemoryBudget {
    std::int64_t bytes = defaultBytes();
    // The process's resident memory now, in bytes. Tests stand in their own figures.
    std::function<std::int64_t()> residentBytes = platform::ownResidentBytes;
    std::chrono::milliseconds sampleInterval{50};
    // Decoded images kept for a later layer that shows the same file; beyond, decoded again.
    std::int64_t keptImageBytes = defaultKeptImageBytes;

    // Half the machine's memory, at least 1 GiB: an export of 4K sources in several layers
    // fits, and the rest of the desktop keeps room.
    [[nodiscard]] static std::int64_t defaultBytes();
};

// The memory exporting `built` with `settings` holds at its most, by the render's own sizes.
[[nodiscard]] std::int64_t plannedExportBytes(const BuiltRenderComposition& built, const RenderExportSettings& settings);

}  // namespace zentavo::render
