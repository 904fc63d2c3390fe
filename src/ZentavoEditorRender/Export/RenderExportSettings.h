#pragma once

#include "Foundation/EnumTable.h"
#include "Foundation/Json/Coding.h"
#include "ZentavoEditorRender/RenderPlan/RenderTime.h"

#include <cstdint>
#include <optional>

namespace zentavo::render {

enum class RenderVideoCodec { h264, hevc };
constexpr auto enumTable(RenderVideoCodec) {
    return makeEnumTable<RenderVideoCodec>("RenderVideoCodec", {
        {RenderVideoCodec::h264, "h264"},
        {RenderVideoCodec::hevc, "hevc"},
    });
}

enum class RenderOutputContainer { mp4, mov, m4a };
constexpr auto enumTable(RenderOutputContainer) {
    return makeEnumTable<RenderOutputContainer>("RenderOutputContainer", {
        {RenderOutputContainer::mp4, "mp4"},
        {RenderOutputContainer::mov, "mov"},
        {RenderOutputContainer::m4a, "m4a"},
    });
}

// What becomes of the staging file after a failed write or a failed validation.
enum class RenderFailureArtifactPolicy { deleteStaging, preserveStaging };
constexpr auto enumTable(RenderFailureArtifactPolicy) {
    return makeEnumTable<RenderFailureArtifactPolicy>("RenderFailureArtifactPolicy", {
        {RenderFailureArtifactPolicy::deleteStaging, "deleteStaging"},
        {RenderFailureArtifactPolicy::preserveStaging, "preserveStaging"},
    });
}

// What an export writes. Nothing is checked here: the export operation relates the fields to
// each other and to the plan when it starts.
struct RenderExportSettings {
    RenderOutputContainer container = RenderOutputContainer::mp4;
    RenderVideoCodec videoCodec = RenderVideoCodec::h264;  // not read for audio-only exports
    std::optional<RenderTimeRange> selectedRange;  // absent: the whole plan
    bool audioOnly = false;
    // Bits per second; present means re-encoding at this average rate.
    std::optional<std::int64_t> averageVideoBitRate;
    bool optimizeForNetworkUse = false;
    bool replaceExistingOutput = false;
    RenderFailureArtifactPolicy failureArtifactPolicy = RenderFailureArtifactPolicy::deleteStaging;

    friend bool operator==(const RenderExportSettings&, const RenderExportSettings&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static RenderExportSettings decode(const json::Decoder& decoder);
};

}  // namespace zentavo::render
