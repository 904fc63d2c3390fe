#pragma once

#include "ZentavoEditorRender/Export/RenderExportSettings.h"
#include "ZentavoEditorRender/RenderPlan/RenderGeometry.h"
#include "ZentavoEditorRender/RenderPlan/RenderTime.h"
#include "ZentavoEditorRender/Validation/RenderOutputValidationError.h"

#include <filesystem>
#include <optional>

namespace zentavo::render {

// What a written file measured.
struct RenderExportValidation {
    RenderTime duration;
    std::optional<RenderSize> dimensions;  // of the first video track, as shown
    std::optional<double> nominalFrameRate;  // only when above 0
    bool hasAudio = false;
    std::optional<RenderVideoCodec> videoCodec;  // avc1 or hvc1; absent for anything else

    friend bool operator==(const RenderExportValidation&, const RenderExportValidation&) = default;
};

// What a written file must be.
struct RenderOutputExpectation {
    RenderTime duration;
    std::optional<RenderSize> dimensions;
    std::optional<double> frameRate;
    bool audio = false;
    std::optional<RenderVideoCodec> videoCodec;
    bool audioOnly = false;
};

// The facts read from a file, before they are judged.
struct RenderOutputMeasurement {
    RenderTime duration;
    bool hasVideo = false;
    bool hasAudio = false;
    RenderSize displayedSize;  // first video track
    double nominalFrameRate = 0;
    std::optional<RenderVideoCodec> videoCodec;
};

// Checks a written file against what the export asked for, before it is published.
class RenderOutputValidator {
public:
    // Throws RenderOutputValidationError (the first failing check) or the media layer's error
    // for a file it cannot parse. Never changes the file.
    [[nodiscard]] static RenderExportValidation validate(const std::filesystem::path& url, RenderTime expectedDuration,
                                                         std::optional<RenderSize> expectedDimensions,
                                                         std::optional<double> expectedFrameRate, bool expectedAudio,
                                                         std::optional<RenderVideoCodec> expectedVideoCodec,
                                                         bool audioOnly);

    // The judgement alone, from measured facts: duration, video presence, audio presence,
    // size, frame rate, codec, in that order.
    [[nodiscard]] static RenderExportValidation judge(const RenderOutputMeasurement& measured,
                                                      const RenderOutputExpectation& expected);

    // Seconds the duration may be off: two frame durations, but at least 0.075 s (2 s for a
    // rate of 1 or less).
    [[nodiscard]] static double durationTolerance(std::optional<double> frameRate);
};

}  // namespace zentavo::render
