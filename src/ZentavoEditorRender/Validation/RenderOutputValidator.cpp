/*
 * Measures a written media file and compares the result with what the export expected. validate()
 * checks that the path can be read, probes it, copies the facts into a RenderOutputMeasurement and
 * passes them to judge(). judge() touches no file: it throws at the first mismatch or returns the
 * measured facts as a RenderExportValidation. Because it stops at the first failure, the order of
 * its checks decides which error a caller sees when several things are wrong.
 */
#include "ZentavoEditorRender/Validation/RenderOutputValidator.h"

#include "Platform/Media/Mp4FileProbe.h"
#include "ZentavoEditorRender/Composition/RenderSampling.h"

#include <cmath>
#include <unistd.h>

namespace zentavo::render {

namespace {

using OutputKind = RenderOutputValidationError::Kind;

// In seconds. It is the floor for rates whose two frames last less than this, and the whole
// tolerance when no rate is known.
constexpr double minimumDurationTolerance = 0.075;

// Packs four characters with the first in the lowest byte, so 'avc1' becomes 0x31637661. Tags
// compared with it must use the same byte order. The casts through unsigned char keep a negative
// char from spreading its sign into the higher bytes.
constexpr std::uint32_t fourCharacterCode(char a, char b, char c, char d) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24;
}

// A tag other than these two gives nullopt, which judge() reports as a codec mismatch if a codec
// was expected and otherwise lets through.
std::optional<RenderVideoCodec> codecOf(std::uint32_t tag) {
    if (tag == fourCharacterCode('a', 'v', 'c', '1')) return RenderVideoCodec::h264;
    if (tag == fourCharacterCode('h', 'v', 'c', '1')) return RenderVideoCodec::hevc;
    return std::nullopt;
}

}  // namespace

double RenderOutputValidator::durationTolerance(std::optional<double> frameRate) {
    if (!frameRate || std::isnan(*frameRate)) return minimumDurationTolerance;
    // Catches zero and negative rates before the division below, and caps the tolerance at 2 s: a
    // rate of 0.5 gives 2 s, not the 4 s that two frames would last.
    if (*frameRate <= 1) return 2.0;
    const double twoFrames = 2 / *frameRate;
    // At 30 frames per second two frames last about 0.067 s, so 0.075 applies; at 10 they last 0.2
    // s, which is used as it is.
    return twoFrames < minimumDurationTolerance ? minimumDurationTolerance : twoFrames;
}

RenderExportValidation RenderOutputValidator::judge(const RenderOutputMeasurement& measured,
                                                    const RenderOutputExpectation& expected) {
    // The absolute difference treats a file that is too long like one that is too short. With 10 s
    // expected at 30 frames per second, 10.07 s passes and 10.09 s fails.
    const double difference = std::abs(measured.duration.seconds() - expected.duration.seconds());
    if (difference > durationTolerance(expected.frameRate)) {
        throw RenderOutputValidationError::durationMismatch(expected.duration, measured.duration);
    }
    if (expected.audioOnly && measured.hasVideo) throw RenderOutputValidationError::plain(OutputKind::unexpectedVideoTrack);
    if (!expected.audioOnly && !measured.hasVideo) throw RenderOutputValidationError::plain(OutputKind::missingVideoTrack);
    if (measured.hasAudio != expected.audio) {
        throw RenderOutputValidationError::audioPresenceMismatch(expected.audio, measured.hasAudio);
    }
    // Only audio-only exports get here, because missing video was rejected above for the others.
    // An expected size or codec still fails, as there is nothing to match it; an expected frame
    // rate is not checked.
    if (!measured.hasVideo) {
        if (expected.dimensions) throw RenderOutputValidationError::dimensionsMismatch(*expected.dimensions, std::nullopt);
        if (expected.videoCodec) throw RenderOutputValidationError::codecMismatch(*expected.videoCodec, std::nullopt);
        return {measured.duration, std::nullopt, std::nullopt, measured.hasAudio, std::nullopt};
    }
    if (expected.dimensions && !(*expected.dimensions == measured.displayedSize)) {
        throw RenderOutputValidationError::dimensionsMismatch(*expected.dimensions, measured.displayedSize);
    }
    // A measured rate of 0 or less counts as unknown and skips the check instead of failing it.
    if (expected.frameRate && measured.nominalFrameRate > 0) {
        // One percent of the expected rate, but at least 0.1: for 30 the limit is 0.3, so 29.97
        // passes; for 5 it is 0.1 rather than 0.05.
        const double tolerance = std::max(*expected.frameRate * 0.01, 0.1);
        if (std::abs(measured.nominalFrameRate - *expected.frameRate) > tolerance) {
            throw RenderOutputValidationError::frameRateMismatch(*expected.frameRate, measured.nominalFrameRate);
        }
    }
    // Compares two optionals, so an unrecognised codec, held as nullopt, differs from any expected
    // one and is rejected.
    if (expected.videoCodec && measured.videoCodec != expected.videoCodec) {
        throw RenderOutputValidationError::codecMismatch(*expected.videoCodec, measured.videoCodec);
    }
    std::optional<double> rate;
    if (measured.nominalFrameRate > 0) rate = measured.nominalFrameRate;
    return {measured.duration, measured.displayedSize, rate, measured.hasAudio, measured.videoCodec};
}

RenderExportValidation RenderOutputValidator::validate(const std::filesystem::path& url, RenderTime expectedDuration,
                                                       std::optional<RenderSize> expectedDimensions,
                                                       std::optional<double> expectedFrameRate, bool expectedAudio,
                                                       std::optional<RenderVideoCodec> expectedVideoCodec,
                                                       bool audioOnly) {
    std::error_code error;
    // A directory can pass the access test, so it is ruled out separately. The error_code overload
    // keeps is_directory from throwing; a failed query returns false and the probe goes on to
    // handle the path.
    if (::access(url.c_str(), R_OK) != 0 || std::filesystem::is_directory(url, error)) {
        throw RenderOutputValidationError::plain(OutputKind::unreadableOutput);
    }
    const platform::InspectedAsset asset = platform::Mp4FileProbe::inspect(url);
    if (!asset.isPlayable) throw RenderOutputValidationError::plain(OutputKind::notPlayable);
    RenderOutputMeasurement measured;
    // A duration that is not numeric leaves the default value of measured.duration in place, and
    // judge() compares that.
    if (asset.duration.isNumeric()) measured.duration = RenderTime::fromSeconds(asset.duration.seconds());
    measured.hasVideo = !asset.videoTracks.empty();
    measured.hasAudio = !asset.audioTracks.empty();
    if (measured.hasVideo) {
        // Only the first video track is measured; further ones do not affect the result. Its
        // preferred transform goes into the displayed size, so expected dimensions must describe
        // the picture as shown.
        const platform::InspectedTrack& track = asset.videoTracks.front();
        measured.displayedSize = displayedSize(track.naturalWidth, track.naturalHeight, toAffine(track.preferredTransform));
        measured.nominalFrameRate = track.nominalFrameRate;
        measured.videoCodec = codecOf(track.codecTag);
    }
    // Filled by position, so the order must follow the members of RenderOutputExpectation. Its
    // audio and audioOnly are both bool, and swapping them would still compile.
    return judge(measured, {expectedDuration, expectedDimensions, expectedFrameRate, expectedAudio,
                            expectedVideoCodec, audioOnly});
}

}  // namespace zentavo::render
