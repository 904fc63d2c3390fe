/*
 * Checks what a RenderExportOperation decides before it renders: whether settings suit a plan,
 * what the staging file is called, and in which order a failing export reports its errors. The
 * rule tests start from one set of settings that passes, change it per case and compare the
 * resulting message, so both the rules and their order are fixed by text. The staging tests look
 * only at the path returned, and the last test calls exportPlan itself with a folder that should
 * not exist. An operation can be started once, even if that start fails, so a test that needs a
 * later error has to create a new one.
 */
#include "ZentavoEditorRender/Export/RenderExportOperation.h"
#include "ZentavoEditorRender/Export/RenderExportError.h"
#include "ZentavoEditorRender/RenderPlan/PlanFixtures.h"

#include <gtest/gtest.h>

#include <regex>

namespace zentavo::render {
namespace {

using namespace testing;

// The baseline that passes for a plan with a video layer. The values go in by position, so a
// reordering of the settings' members has to be followed here.
RenderExportSettings videoSettings() {
    return {RenderOutputContainer::mp4, RenderVideoCodec::h264, std::nullopt, false, std::nullopt, false, false,
            RenderFailureArtifactPolicy::deleteStaging};
}

// Turns the outcome into text, so passing and failing cases fit one table. Only RenderExportError
// is caught; another exception type escapes and fails the test.
std::string checkOf(const RenderExportSettings& settings, const EditorRenderPlan& plan) {
    try {
        RenderExportOperation::validate(settings, plan);
    } catch (const RenderExportError& error) {
        return error.message();
    }
    return "passed";
}

TEST(ExportSettingsCheckTest, RulesRunInOrderAndTheFirstFailureIsReported) {
    // Both layers end at tick 600'000, the limit the range cases below are measured against.
    const EditorRenderPlan clip = plan({visualLayer("v", video("a"), 0, 600'000)}, {audioLayer("m", "a", 0, 600'000)});
    const EditorRenderPlan titlesOnly = plan({visualLayer("t", textContent("Hi"), 0, 600'000)});
    EditorRenderPlan mutedOnly = plan({}, {audioLayer("m", "a", 0, 600'000)});
    mutedOnly.audioLayers[0].muted = true;

    struct Case {
        std::string name;
        RenderExportSettings settings;
        EditorRenderPlan plan;
        std::string text;
    };
    std::vector<Case> cases;
    // Each case changes a fresh copy of the baseline, so nothing carries over from the case
    // before. `change` is auto because every lambda has its own type.
    const auto add = [&](std::string name, auto change, const EditorRenderPlan& target, std::string text) {
        RenderExportSettings settings = videoSettings();
        change(settings);
        cases.push_back({std::move(name), settings, target, std::move(text)});
    };
    // Sets the container along with the flag, since audio-only export into the baseline's mp4 is
    // not the combination these cases start from.
    const auto audioOnly = [](RenderExportSettings& s) { s.audioOnly = true; s.container = RenderOutputContainer::m4a; };
    const std::string incompatible = "The requested container is incompatible with the selected export mode.";
    add("plain video", [](auto&) {}, clip, "passed");
    // These settings break two rules, as audio-only export refuses even a valid bit rate; the
    // message shows that the bit rate's value is checked first.
    add("bit rate 0 before the mode", [&](auto& s) { audioOnly(s); s.averageVideoBitRate = 0; }, clip,
        "Invalid video bitrate: 0.");
    add("negative bit rate", [](auto& s) { s.averageVideoBitRate = -5; }, clip, "Invalid video bitrate: -5.");
    add("video into m4a", [](auto& s) { s.container = RenderOutputContainer::m4a; }, clip, incompatible);
    add("titles only", [](auto&) {}, titlesOnly, "Video export requires at least one video layer.");
    add("audio-only with a bit rate", [&](auto& s) { audioOnly(s); s.averageVideoBitRate = 1'000'000; }, clip, incompatible);
    add("audio-only into mov", [&](auto& s) { audioOnly(s); s.container = RenderOutputContainer::mov; }, clip, incompatible);
    add("audio-only of a muted layer", audioOnly, mutedOnly, "passed");
    add("audio-only without audio", audioOnly, titlesOnly, "Audio-only export requires at least one audio layer.");
    // 100 + 599'900 = 600'000, so a range may end exactly where the timeline does.
    add("range to the end", [](auto& s) { s.selectedRange = RenderTimeRange{ticks(100), ticks(599'900)}; }, clip, "passed");
    add("range a tick past the end", [](auto& s) { s.selectedRange = RenderTimeRange{ticks(100), ticks(599'901)}; }, clip,
        "The selected export range is outside the timeline.");
    add("empty range", [](auto& s) { s.selectedRange = RenderTimeRange{ticks(0), ticks(0)}; }, clip,
        "The selected export range is outside the timeline.");
    add("negative start", [](auto& s) { s.selectedRange = RenderTimeRange{ticks(-1), ticks(10)}; }, clip,
        "The selected export range is outside the timeline.");
    // 10 plus the largest 64-bit value does not fit in 64 bits, so the range must be refused
    // without relying on that sum.
    add("range past the largest time",
        [](auto& s) { s.selectedRange = RenderTimeRange{ticks(10), ticks(std::numeric_limits<std::int64_t>::max())}; }, clip,
        "The selected export range is outside the timeline.");
    for (const Case& entry : cases) EXPECT_EQ(checkOf(entry.settings, entry.plan), entry.text) << entry.name;
}

TEST(ExportSettingsCheckTest, StagingFilesAreHiddenBesideTheOutputWithAFreshIdentifier) {
    const std::regex form(R"(\.Demo cut\.zentavo-stage-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\.mp4)");
    const auto first = RenderExportOperation::makeStagedURL("/home/a/Videos/Demo cut.mp4");
    EXPECT_EQ(first.parent_path(), "/home/a/Videos");
    EXPECT_TRUE(std::regex_match(first.filename().string(), form)) << first;
    EXPECT_NE(first, RenderExportOperation::makeStagedURL("/home/a/Videos/Demo cut.mp4"));
    // Without an extension the name still ends in the dot that would precede one.
    const auto bare = RenderExportOperation::makeStagedURL("/home/a/Videos/export");
    EXPECT_EQ(bare.filename().string().back(), '.');
    EXPECT_EQ(bare.filename().string().rfind(".export.zentavo-stage-", 0), 0u);
}

// Every name a folder takes (up to 255 bytes) can be staged: a long name gives way in the
// staging name, which stays hidden, unique and within 255 bytes.
TEST(ExportSettingsCheckTest, LongOutputNamesGetAShortenedStagingName) {
    const std::string accented = "\xC3\xA9";  // two bytes; never cut in half
    const struct {
        const char* name;
        std::string file;
        // A lone dot means the extension was dropped: its 241 bytes and the 52 of leading dot,
        // marker and identifier would pass 255.
        std::string extension;  // expected at the end of the staging name
    } cases[] = {
        {"244 bytes", std::string(240, 'a') + ".mp4", ".mp4"},
        {"255 bytes", std::string(251, 'b') + ".mov", ".mov"},
        {"accented at the cut", std::string(140, 'c') + [&] {
             // The fixed parts and ".mp4" take 56 bytes, leaving 199 for the stem. After the 140
             // c's that is 59, an odd number, so a plain byte cut would split a two-byte
             // character.
             std::string run;
             for (int i = 0; i < 50; ++i) run += accented;
             return run;
         }() + ".mp4", ".mp4"},
        {"an extension leaving no room", "x." + std::string(240, 'e'), "."},
    };
    for (const auto& c : cases) {
        ASSERT_LE(c.file.size(), 255u) << c.name;
        const auto first = RenderExportOperation::makeStagedURL("/home/a/Videos/" + c.file);
        const std::string staged = first.filename().string();
        EXPECT_EQ(first.parent_path(), "/home/a/Videos") << c.name;
        EXPECT_LE(staged.size(), 255u) << c.name;
        EXPECT_EQ(staged.front(), '.') << c.name;
        EXPECT_NE(staged.find(".zentavo-stage-"), std::string::npos) << c.name;
        EXPECT_EQ(staged.substr(staged.size() - c.extension.size()), c.extension) << c.name;
        // Looks for the character's first byte directly before a dot, which is what half a
        // character in front of the marker would leave.
        EXPECT_EQ(staged.find(accented.substr(0, 1) + "."), std::string::npos) << c.name << ": a character was cut";
        EXPECT_NE(first, RenderExportOperation::makeStagedURL("/home/a/Videos/" + c.file)) << c.name;
    }
}

TEST(ExportSettingsCheckTest, AnExportThatFailsItsChecksTouchesNothingAndCountsAsStarted) {
    RenderExportOperation operation;
    const DictionaryRenderAssetResolver resolver({});
    EXPECT_THROW(static_cast<void>(operation.exportPlan(plan({}), resolver, "/nonexistent-folder/out.mp4", videoSettings())),
                 RenderExportError);
    try {
        // This plan has a video layer, yet the earlier failed call has already used up the
        // operation, and that is reported first.
        static_cast<void>(operation.exportPlan(plan({visualLayer("v", video("a"), 0, 600'000)}), resolver,
                                               "/nonexistent-folder/out.mp4", videoSettings()));
        FAIL();
    } catch (const RenderExportError& error) {
        EXPECT_EQ(error.kind(), RenderExportError::Kind::operationAlreadyStarted);
    }
    // The same arguments on a new operation get past the settings rules and reach the folder
    // check.
    RenderExportOperation fresh;
    try {
        static_cast<void>(fresh.exportPlan(plan({visualLayer("v", video("a"), 0, 600'000)}), resolver,
                                           "/nonexistent-folder/out.mp4", videoSettings()));
        FAIL();
    } catch (const RenderExportError& error) {
        EXPECT_EQ(error.message(), "The output directory is unavailable: /nonexistent-folder.");
    }
}

}  // namespace
}  // namespace zentavo::render
