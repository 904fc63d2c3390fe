/*
 * Tests the verdict on a finished export by comparing what was measured in the output with what
 * was expected of it. Most cases call judge with hand-made values and need no media file; the last
 * goes through validate, which starts from a path. The checks stop at the first mismatch, so their
 * order decides which text is reported, and several cases fix that order.
 */
#include "ZentavoEditorRender/Validation/RenderOutputValidator.h"

#include <gtest/gtest.h>

namespace zentavo::render {
namespace {

RenderTime s(double seconds) { return RenderTime::fromSeconds(seconds); }

RenderOutputMeasurement goodVideo() { return {s(10), true, true, {1920, 1080}, 30, RenderVideoCodec::h264}; }
RenderOutputExpectation videoExpectation() {
    return {s(10), RenderSize{1920, 1080}, 30.0, true, RenderVideoCodec::h264, false};
}

// Turns the outcome into one string, the error's text or "passed", so that passing and failing
// cases fit in the same table.
std::string failureOf(const RenderOutputMeasurement& measured, const RenderOutputExpectation& expected) {
    try {
        static_cast<void>(RenderOutputValidator::judge(measured, expected));
    } catch (const RenderOutputValidationError& error) {
        return error.message();
    }
    return "passed";
}

TEST(RenderOutputValidatorTest, DurationToleranceIsTwoFramesButNeverBelowSeventyFiveMilliseconds) {
    const std::vector<std::pair<std::optional<double>, double>> cases{
        {30.0, 0.075}, {24.0, 2.0 / 24}, {20.0, 0.1}, {1.0, 2.0}, {0.5, 2.0}, {std::nullopt, 0.075}};
    for (const auto& [rate, tolerance] : cases) EXPECT_DOUBLE_EQ(RenderOutputValidator::durationTolerance(rate), tolerance);
}

TEST(RenderOutputValidatorTest, TheFirstFailingCheckIsReportedWithItsText) {
    auto measured = goodVideo();
    auto expected = videoExpectation();
    // The unchanged pair has to pass, or the rows below could fail for a reason other than their
    // own change.
    EXPECT_EQ(failureOf(measured, expected), "passed");

    struct Case {
        std::string name;
        RenderOutputMeasurement measured;
        RenderOutputExpectation expected;
        std::string text;
    };
    std::vector<Case> cases;
    // Each row starts from a fresh good pair and applies its own change to it, so nothing carries
    // over between rows. The change parameter is auto because every lambda has its own type.
    auto add = [&](std::string name, auto change, std::string text) {
        Case entry{std::move(name), goodVideo(), videoExpectation(), std::move(text)};
        change(entry.measured, entry.expected);
        cases.push_back(std::move(entry));
    };
    add("10.075 s passes without a rate", [](auto& m, auto& e) { m.duration = s(10.075); e.frameRate.reset(); }, "passed");
    add("10.08 s fails", [](auto& m, auto& e) { m.duration = s(10.08); e.frameRate.reset(); },
        "Duration mismatch: expected 10.0s, got 10.08s.");
    add("indefinite duration", [](auto& m, auto&) { m.duration = RenderTime::zero(); },
        "Duration mismatch: expected 10.0s, got 0.0s.");
    add("turned picture", [](auto& m, auto&) { m.displayedSize = {1080, 1920}; },
        "Dimensions mismatch: expected RenderSize(width: 1920, height: 1080), got "
        "Optional(ZentavoEditorRender.RenderSize(width: 1080, height: 1920)).");
    // A difference of 0.03 frames per second passes here, while 0.15 at a rate of 5 fails in the
    // next row.
    add("29.97 for 30 passes", [](auto& m, auto&) { m.nominalFrameRate = 29.97; }, "passed");
    add("5.15 for 5 fails", [](auto& m, auto& e) { m.nominalFrameRate = 5.15; e.frameRate = 5.0; e.duration = m.duration; },
        "Frame-rate mismatch: expected 5.0, got Optional(5.15).");
    // A nominal rate of 0 stands for an unknown rate, so the expected 30 is not held against it.
    add("no nominal rate is not checked", [](auto& m, auto&) { m.nominalFrameRate = 0; }, "passed");
    add("hev1 is not hvc1", [](auto& m, auto& e) { m.videoCodec.reset(); e.videoCodec = RenderVideoCodec::hevc; },
        "Codec mismatch: expected hevc, got unknown.");
    add("missing audio", [](auto& m, auto&) { m.hasAudio = false; }, "Audio presence mismatch: expected true, got false.");
    // The missing track is reported before the size is compared; for audio-only output, where no
    // track is due, an expected size still fails two rows below.
    add("no video", [](auto& m, auto&) { m.hasVideo = false; }, "Video output contains no video track.");
    add("video in audio-only", [](auto&, auto& e) { e.audioOnly = true; }, "Audio-only output contains a video track.");
    add("size expected without video", [](auto& m, auto& e) { m.hasVideo = false; e.audioOnly = true; },
        "Dimensions mismatch: expected RenderSize(width: 1920, height: 1080), got nil.");
    add("duration before size", [](auto& m, auto&) { m.duration = s(12); m.displayedSize = {1, 1}; },
        "Duration mismatch: expected 10.0s, got 12.0s.");
    for (const Case& entry : cases) EXPECT_EQ(failureOf(entry.measured, entry.expected), entry.text) << entry.name;
}

TEST(RenderOutputValidatorTest, AudioOnlyOutputReportsNoVideoFacts) {
    // The empty size and the rate of 0 in the measurement come back as absent values, not as
    // zeros.
    const RenderExportValidation result = RenderOutputValidator::judge(
        {s(2), false, true, {}, 0, std::nullopt}, {s(2), std::nullopt, std::nullopt, true, std::nullopt, true});
    EXPECT_EQ(result, (RenderExportValidation{s(2), std::nullopt, std::nullopt, true, std::nullopt}));
}

TEST(RenderOutputValidatorTest, AMissingFileIsUnreadable) {
    try {
        static_cast<void>(RenderOutputValidator::validate("/nonexistent/out.mp4", s(1), std::nullopt, std::nullopt,
                                                          false, std::nullopt, true));
        FAIL();
    } catch (const RenderOutputValidationError& error) {
        EXPECT_EQ(error.message(), "The staged output cannot be read.");
    }
}

}  // namespace
}  // namespace zentavo::render
