/*
 * Fixes the JSON form of the export settings: which keys are written, in what order, and what the
 * decoder refuses. The first test encodes settings without and with their optional values and
 * decodes them back to equal ones. The second feeds hand-written objects to the decoder and notes
 * whether each is read.
 */
#include "Foundation/Json/Json.h"
#include "Foundation/Json/JsonValue.h"
#include "ZentavoEditorRender/Export/RenderExportSettings.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace zentavo::render {
namespace {

// Both optional values, the selected range and the bit rate, are left empty, so the tests can add
// them.
RenderExportSettings plainSettings() {
    return {RenderOutputContainer::mov, RenderVideoCodec::hevc, std::nullopt, false, std::nullopt, true, false,
            RenderFailureArtifactPolicy::preserveStaging};
}

std::vector<std::string> keysOf(const std::string& text) {
    std::vector<std::string> keys;
    // The key order can be compared only because the parsed value keeps the order of the text; a
    // map sorted by key would put audioOnly first.
    const json::Value value = json::parse(text);
    for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(it.key());
    return keys;
}

TEST(RenderExportSettingsTest, OptionalKeysAreLeftOutWhenAbsent) {
    const RenderExportSettings settings = plainSettings();
    const std::string text = json::encode(settings);
    EXPECT_EQ(text,
              R"({"container":"mov","videoCodec":"hevc","audioOnly":false,"optimizeForNetworkUse":true,)"
              R"("replaceExistingOutput":false,"failureArtifactPolicy":"preserveStaging"})");
    EXPECT_EQ(json::decode<RenderExportSettings>(text), settings);

    RenderExportSettings full = settings;
    full.selectedRange = RenderTimeRange{RenderTime(600), RenderTime(1200)};
    full.averageVideoBitRate = 8'000'000;
    EXPECT_EQ(keysOf(json::encode(full)),
              (std::vector<std::string>{"container", "videoCodec", "selectedRange", "audioOnly", "averageVideoBitRate",
                                        "optimizeForNetworkUse", "replaceExistingOutput", "failureArtifactPolicy"}));
    EXPECT_EQ(json::decode<RenderExportSettings>(json::encode(full)), full);
}

TEST(RenderExportSettingsTest, ReadingChecksShapeButNotMeaning) {
    const std::string base =
        R"("optimizeForNetworkUse":false,"replaceExistingOutput":true,"failureArtifactPolicy":"deleteStaging")";
    // The first two rows read: null counts as an absent range, and a bit rate of 0 is a number,
    // whatever its use. The others lack audioOnly, misspell an enum value or give a string for a
    // boolean.
    const struct {
        std::string json;
        bool reads;
    } cases[] = {
        {R"({"container":"mp4","videoCodec":"h264","selectedRange":null,"audioOnly":true,)" + base + "}", true},
        {R"({"container":"mp4","videoCodec":"h264","averageVideoBitRate":0,"audioOnly":false,)" + base + "}", true},
        {R"({"container":"mp4","videoCodec":"h264",)" + base + "}", false},
        {R"({"container":"MP4","videoCodec":"h264","audioOnly":false,)" + base + "}", false},
        {R"({"container":"mp4","videoCodec":"h265","audioOnly":false,)" + base + "}", false},
        {R"({"container":"mp4","videoCodec":"h264","audioOnly":"no",)" + base + "}", false},
    };
    for (const auto& c : cases) {
        bool read = true;
        try {
            (void)json::decode<RenderExportSettings>(c.json);
        } catch (const json::DecodingError&) {
            // Only a DecodingError counts as a refusal; an exception of another type leaves the
            // loop and fails the test.
            read = false;
        }
        EXPECT_EQ(read, c.reads) << c.json;
    }
    // Tied to the first row, the one with the null range, so that row has to stay first.
    EXPECT_FALSE(json::decode<RenderExportSettings>(cases[0].json).selectedRange);
}

}  // namespace
}  // namespace zentavo::render
