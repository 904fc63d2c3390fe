/*
 * Checks which finished recordings pass validation and what message a refused one gives. The
 * fixture tests encode real movies once and send them through the asynchronous validator or the
 * FFmpeg probe. The plain tests build inspected assets by hand and call the validator's static
 * check, which reaches states that are awkward to encode, such as an indefinite duration. Both
 * routes turn a thrown validation error into its message and a pass into an empty string, so a
 * table row needs only the input and the expected text.
 */
#include "Foundation/Concurrency/DrivenLoop.h"
#include "Foundation/Files/FilesTestSupport.h"
#include "Platform/Media/Mp4FileProbe.h"
#include "ZentavoCore/Recording/FFmpegRecordingAssetValidator.h"
#include "ZentavoCore/Recording/RecordingTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace fs = std::filesystem;
using namespace zentavo;
using namespace zentavo::core;
using zentavo::testing::makeMovie;
using zentavo::testing::ScratchFolder;
using zentavo::testing::writeText;
using Case = RecordingAssetValidationError::Case;

namespace {

// The three argument strings end in a space because they are joined end to end; without it the
// last value would run into the next option.
const std::string video320 = "-f lavfi -i testsrc=size=320x240:rate=30:duration=2 ";
const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 ";
const std::string h264 = "-c:v libx264 -preset ultrafast -pix_fmt yuv420p ";

// The validation's message, or "" when the file passes.
std::string validate(const fs::path& file, Size expected, bool expectsAudio) {
    // Validation is asynchronous, so the loop has to drive it to its end before this returns. A
    // validation error comes out of runToCompletion and is caught below; an exception of another
    // type is not caught and fails the test.
    DrivenLoop loop;
    FFmpegRecordingAssetValidator validator;
    try {
        const RecordingAssetValidationRequest request {file, expected, expectsAudio};
        loop.runToCompletion(validator.validate(request));
        return "";
    } catch (const RecordingAssetValidationError& error) {
        return error.message();
    }
}

// Encodes the movies once and shares them between the tests, so a test must only read them.
class AssetValidationFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new ScratchFolder();
        const auto& dir = folder->path();
        ASSERT_TRUE(makeMovie(dir / "av.mp4", video320 + tone + h264 + "-c:a aac -shortest"));
        ASSERT_TRUE(makeMovie(dir / "video.mp4", video320 + h264));
        // With yuv420p, libx264 refuses odd sizes because chroma is halved both ways; yuv444p
        // keeps full chroma and so allows 641x479.
        ASSERT_TRUE(makeMovie(dir / "odd.mp4",
                              "-f lavfi -i testsrc=size=641x479:rate=30:duration=1 -c:v libx264 -preset ultrafast "
                              "-pix_fmt yuv444p"));
        // Reads video.mp4, so it must come after that file is made. The stream is copied and only
        // rotation metadata is added: the stored frames stay 320x240 while the validator is
        // expected to see 240x320.
        ASSERT_TRUE(makeMovie(dir / "rotated.mp4", "-i '" + (dir / "video.mp4").string() +
                                                       "' -c copy -metadata:s:v:0 rotate=90"));
        // Audio that begins after the video: 0.9 s passes, 1.5 s does not.
        for (const auto& [name, offset] : {std::pair {"late09.mp4", "0.9"}, std::pair {"late15.mp4", "1.5"}}) {
            // The offset and the audio length add up to 3 s in both files (0.9 + 2.1 and 1.5 +
            // 1.5), so the audio ends with the video and only its start is out of step.
            ASSERT_TRUE(makeMovie(dir / name, "-f lavfi -i testsrc=size=320x240:rate=30:duration=3 -itsoffset " +
                                                  std::string(offset) +
                                                  " -f lavfi -i sine=sample_rate=48000:duration=" +
                                                  (std::string(offset) == "0.9" ? "2.1" : "1.5") + " " + h264 +
                                                  "-c:a aac"));
        }
        // Same content as av.mp4 but written without an edit list, which is what normally tells a
        // reader to skip the AAC priming samples.
        ASSERT_TRUE(makeMovie(dir / "noedit.mp4", video320 + tone + h264 + "-c:a aac -shortest -use_editlist 0"));
        const auto movie = zentavo::testing::readText(dir / "av.mp4");
        // FFmpeg's MP4 muxer puts the index after the media data unless told otherwise, so the
        // first half of the file has data but no index to read it by.
        writeText(dir / "truncated.mp4", movie.substr(0, movie.size() / 2));
        writeText(dir / "empty.mp4", "");
        writeText(dir / "text.mp4", "this is not a movie\n");
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    static fs::path file(const char* name) { return folder->path() / name; }
    // Static because the suite set-up and tear-down are static, and each test runs in a fresh
    // fixture object that could not carry the folder over.
    static inline ScratchFolder* folder = nullptr;
};

}  // namespace

TEST_F(AssetValidationFiles, RealFilesMeetTheChecks) {
    struct Row {
        const char* file;
        Size expected;
        bool expectsAudio;
        std::string message;
    };
    // Sizes are compared after rotation and with a tolerance: 640.6x479.4 is 0.4 away from 641x479
    // on both sides and passes, while 640x480 is a whole pixel off and fails. The name missing.mp4
    // is never created by the set-up, which gives the row for a file that does not exist.
    const Row rows[] = {
        {"av.mp4", {320, 240}, true, ""},
        {"av.mp4", {320, 240}, false, "Audio capture was disabled, but the finalized MP4 contains an audio track."},
        {"video.mp4", {320, 240}, false, ""},
        {"video.mp4", {320, 240}, true, "Audio capture was enabled, but the finalized MP4 has no audio track."},
        {"video.mp4", {640, 480}, false, "The finalized MP4 is 320x240; expected 640x480."},
        {"video.mp4", {0, 240}, false, "The finalized MP4 is 320x240; expected 0x240."},
        {"odd.mp4", {641, 479}, false, ""},
        {"odd.mp4", {640.6, 479.4}, false, ""},
        {"odd.mp4", {640, 480}, false, "The finalized MP4 is 641x479; expected 640x480."},
        {"rotated.mp4", {240, 320}, false, ""},
        {"rotated.mp4", {320, 240}, false, "The finalized MP4 is 240x320; expected 320x240."},
        {"late09.mp4", {320, 240}, true, ""},
        {"truncated.mp4", {320, 240}, true,
         "FFmpeg could not inspect the finalized MP4: Invalid data found when processing input"},
        {"empty.mp4", {320, 240}, true,
         "FFmpeg could not inspect the finalized MP4: Invalid data found when processing input"},
        {"text.mp4", {320, 240}, true,
         "FFmpeg could not inspect the finalized MP4: Invalid data found when processing input"},
        {"missing.mp4", {320, 240}, true, "FFmpeg could not inspect the finalized MP4: No such file or directory"},
    };
    for (const auto& row : rows) {
        // EXPECT_EQ lets the remaining rows run after a failure, and the streamed text tells which
        // row it was.
        EXPECT_EQ(validate(file(row.file), row.expected, row.expectsAudio), row.message)
            << row.file << " " << row.expected.width << "x" << row.expected.height;
    }
}

// Both tracks end near 3 s, so it is the 1.5 s between their starts that is refused. MatchesRegex
// must match the whole message, hence the escaped brackets and dots.
TEST_F(AssetValidationFiles, AudioStartingLateFailsWithTheMeasuredTimes) {
    // The last digit depends on how the muxer rounds the edit list to the movie timescale.
    EXPECT_THAT(validate(file("late15.mp4"), {320, 240}, true),
                ::testing::MatchesRegex("The finalized MP4's audio/video timing does not agree "
                                        "\\(video 0\\.000-3\\.000s, audio 1\\.(499|500)-(2\\.999|3\\.000)s\\)\\."));
}

TEST_F(AssetValidationFiles, AacPrimingIsNotPartOfTheAudioRange) {
    const auto asset = platform::Mp4FileProbe::inspect(file("av.mp4"));
    // Has to be an ASSERT, because the next lines index the first audio track.
    ASSERT_EQ(asset.audioTracks.size(), 1u);
    EXPECT_NEAR(asset.audioTracks[0].start.seconds(), 0.0, 1e-9);
    EXPECT_NEAR(asset.audioTracks[0].duration.seconds(), 2.0, 0.001);
    // Without an edit list the priming samples are still at the front of the track.
    const auto unedited = platform::Mp4FileProbe::inspect(file("noedit.mp4"));
    // The expected start is one AAC frame of 1024 samples at 48000 Hz, about 0.0213 s, where
    // av.mp4 with its edit list gives 0.
    EXPECT_NEAR(unedited.audioTracks[0].start.seconds(), 1024.0 / 48000, 1e-9);
    const auto late = platform::Mp4FileProbe::inspect(file("late15.mp4"));
    EXPECT_NEAR(late.audioTracks[0].start.seconds(), 1.5, 0.001);
    // The late file decodes in both tracks, so its refusal in the test above comes from timing and
    // not from damaged media.
    EXPECT_TRUE(late.videoTracks[0].isDecodable);
    EXPECT_TRUE(late.audioTracks[0].isDecodable);
}

// Uses a file that fails validation, since a failure is when a validator might be tempted to
// delete or repair it. Only the size is compared.
TEST_F(AssetValidationFiles, ValidationLeavesTheFileAlone) {
    const auto before = fs::file_size(file("truncated.mp4"));
    (void)validate(file("truncated.mp4"), {320, 240}, true);
    EXPECT_EQ(fs::file_size(file("truncated.mp4")), before);
}

namespace {

// Builds a track that passes by default, so a row states just what it changes. At 600000 units a
// second a millisecond is 600 units, which is fine enough for the 1.000 and 1.001 s rows to
// differ.
platform::InspectedTrack track(double start, double duration, double width = 640, double height = 480) {
    platform::InspectedTrack result;
    result.isPlayable = true;
    result.isDecodable = true;
    result.naturalWidth = width;
    result.naturalHeight = height;
    result.start = RationalTime::fromSeconds(start, 600000);
    result.duration = RationalTime::fromSeconds(duration, 600000);
    return result;
}

// The asset always lasts 10 s, whatever its tracks say. Rows with 12.5 s tracks still pass, so the
// check does not hold the two against each other.
platform::InspectedAsset asset(std::vector<platform::InspectedTrack> video, std::vector<platform::InspectedTrack> audio) {
    platform::InspectedAsset result;
    result.isPlayable = true;
    result.duration = RationalTime::make(10, 1);
    result.videoTracks = std::move(video);
    result.audioTracks = std::move(audio);
    return result;
}

// Same result convention as validate, but on an asset already in memory, so it needs neither a
// loop nor a movie.
std::string check(const platform::InspectedAsset& inspected, Size expected = {640, 480}, bool expectsAudio = true) {
    try {
        FFmpegRecordingAssetValidator::check(inspected, {"/x.mp4", expected, expectsAudio});
        return "";
    } catch (const RecordingAssetValidationError& error) {
        return error.message();
    }
}

}  // namespace

TEST(AssetValidationChecks, OrderToleranceAndTiming) {
    auto notPlayable = asset({track(0, 10)}, {track(0, 10)});
    notPlayable.isPlayable = false;
    // Has no tracks either, so the duration message it gets shows that duration is judged before
    // the missing video track.
    auto noDuration = asset({}, {});
    noDuration.duration = RationalTime::zero();
    auto indefinite = asset({}, {});
    indefinite.duration = RationalTime::indefiniteTime();
    // Also lacks the audio it is expected to have; the video message shows that video is judged
    // first.
    auto undecodable = asset({track(0, 10)}, {});
    undecodable.videoTracks[0].isDecodable = false;
    auto silentAudio = asset({track(0, 10)}, {track(0, 10)});
    silentAudio.audioTracks[0].isPlayable = false;
    // The transform is a quarter turn, which swaps the sides: 480x640 counts as 640x480 and
    // passes.
    auto turned = asset({track(0, 10, 480, 640)}, {track(0, 10)});
    turned.videoTracks[0].preferredTransform = {0, 1, -1, 0, 480, 0};
    // The second video track is 1x1 and both second tracks have no duration, yet the asset passes
    // because just the first of each kind is judged.
    auto secondTracksIgnored = asset({track(0, 10), track(0, 0, 1, 1)}, {track(0, 10), track(5, 0)});

    // For timing, starts and ends may each differ by up to one second: a start at 1.000 s passes
    // and 1.001 s fails. In the last timing row the starts are only 0.021 s apart, but the audio
    // ends at 0.021 + 13.979 = 14.000 s, 1.5 s after the video.
    const std::pair<platform::InspectedAsset, std::string> rows[] = {
        {notPlayable, "FFmpeg does not consider the finalized MP4 playable."},
        {noDuration, "The finalized MP4 has no finite positive asset duration."},
        {indefinite, "The finalized MP4 has no finite positive asset duration."},
        {asset({}, {}), "The finalized MP4 has no video track."},
        {undecodable, "The finalized MP4's video track is not playable and decodable."},
        {asset({track(0, 10, 639.6, 480.4)}, {track(0, 10)}), ""},
        {asset({track(0, 10, 639.4, 480)}, {track(0, 10)}), "The finalized MP4 is 639x480; expected 640x480."},
        {turned, ""},
        {asset({track(0, 0)}, {track(0, 10)}), "The finalized MP4 has no finite positive video track duration."},
        {asset({track(0, 10)}, {}), "Audio capture was enabled, but the finalized MP4 has no audio track."},
        {silentAudio, "The finalized MP4's audio track is not playable and decodable."},
        {asset({track(0, 10)}, {track(0, 0)}), "The finalized MP4 has no finite positive audio track duration."},
        {asset({track(0, 12.5)}, {track(1.0, 12.5)}), ""},
        {asset({track(0, 12.5)}, {track(1.001, 12.5)}),
         "The finalized MP4's audio/video timing does not agree (video 0.000-12.500s, audio 1.001-13.501s)."},
        {asset({track(0, 12.5)}, {track(0.021, 13.979)}),
         "The finalized MP4's audio/video timing does not agree (video 0.000-12.500s, audio 0.021-14.000s)."},
        {secondTracksIgnored, ""},
    };
    for (const auto& [inspected, message] : rows) {
        EXPECT_EQ(check(inspected), message);
    }
    // A negative expected size must not match by its magnitude, and the message keeps the sign.
    EXPECT_EQ(check(asset({track(0, 10)}, {}), {-640, 480}, false), "The finalized MP4 is 640x480; expected -640x480.");
}

TEST(AssetValidationChecks, DimensionToleranceAndErrorEquality) {
    // The limit is half a pixel and includes the half itself, so 640.5 matches 640 and 640.5001
    // does not.
    EXPECT_TRUE(FFmpegRecordingAssetValidator::dimensionsMatch({640, 480}, {640.5, 479.5}));
    EXPECT_FALSE(FFmpegRecordingAssetValidator::dimensionsMatch({640, 480}, {640.5001, 480}));
    // Equal sizes still fail when a side is zero, and a NaN side matches nothing.
    EXPECT_FALSE(FFmpegRecordingAssetValidator::dimensionsMatch({640, 0}, {640, 0}));
    EXPECT_FALSE(FFmpegRecordingAssetValidator::dimensionsMatch({640, 480}, {NAN, 480}));
    // Equality covers the detail text as well as the case, so two duration errors about different
    // subjects are not equal.
    EXPECT_EQ(RecordingAssetValidationError::invalidDuration("asset"), RecordingAssetValidationError::invalidDuration("asset"));
    EXPECT_FALSE(RecordingAssetValidationError::invalidDuration("asset") ==
                 RecordingAssetValidationError::invalidDuration("video track"));
    EXPECT_FALSE(RecordingAssetValidationError(Case::missingAudioTrack) ==
                 RecordingAssetValidationError(Case::missingVideoTrack));
    // The message rounds to the nearest pixel, so sizes that differ only in fractions can read the
    // same on both sides.
    EXPECT_EQ(RecordingAssetValidationError::unexpectedVideoDimensions({639.6, 480.4}, {640, 480}).message(),
              "The finalized MP4 is 640x480; expected 640x480.");
}
