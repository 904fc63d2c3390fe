/*
 * Writes the export settings to JSON and reads them back under the same keys. Both directions list
 * the fields by hand, so a field added to the struct must be added to encode and decode with one
 * spelling, or it is lost on the round trip. Values are carried over as they stand, and nothing
 * here relates them to each other.
 */
#include "ZentavoEditorRender/Export/RenderExportSettings.h"

#include "Foundation/Json/Json.h"

namespace zentavo::render {

void RenderExportSettings::encode(json::Encoder& encoder) const {
    encoder.encode("container", container);
    encoder.encode("videoCodec", videoCodec);
    encoder.encode("selectedRange", selectedRange);
    encoder.encode("audioOnly", audioOnly);
    encoder.encode("averageVideoBitRate", averageVideoBitRate);
    encoder.encode("optimizeForNetworkUse", optimizeForNetworkUse);
    encoder.encode("replaceExistingOutput", replaceExistingOutput);
    encoder.encode("failureArtifactPolicy", failureArtifactPolicy);
}

RenderExportSettings RenderExportSettings::decode(const json::Decoder& decoder) {
    RenderExportSettings settings;
    settings.container = decoder.decode<RenderOutputContainer>("container");
    settings.videoCodec = decoder.decode<RenderVideoCodec>("videoCodec");
    // Read as optional because an absent range stands for the whole plan, which no stored range
    // could say.
    settings.selectedRange = decoder.decodeIfPresent<RenderTimeRange>("selectedRange");
    settings.audioOnly = decoder.decode<bool>("audioOnly");
    settings.averageVideoBitRate = decoder.decodeIfPresent<std::int64_t>("averageVideoBitRate");
    settings.optimizeForNetworkUse = decoder.decode<bool>("optimizeForNetworkUse");
    settings.replaceExistingOutput = decoder.decode<bool>("replaceExistingOutput");
    settings.failureArtifactPolicy = decoder.decode<RenderFailureArtifactPolicy>("failureArtifactPolicy");
    return settings;
}

}  // namespace zentavo::render
