/*
 * Decides whether a finished recording is acceptable by reading the file's properties and
 * comparing them with what was expected. The asynchronous entry hands blocking work to the shared
 * executor, which probes the file and then runs the ordered checks. Success is a normal return;
 * each failed check throws a validation error. Only the first video track and, when sound is
 * expected, the first audio track are examined.
 */
#include "ZentavoCore/Recording/FFmpegRecordingAssetValidator.h"

#include "Foundation/Concurrency/Actor.h"
#include "Platform/Media/Mp4FileProbe.h"
#include "Platform/Media/MediaError.h"

#include <algorithm>
#include <memory>
#include <cmath>
#include <utility>

namespace zentavo::core {
namespace {

using platform::InspectedTrack;
using ValidationError = RecordingAssetValidationError;

bool positiveFinite(const RationalTime& time) {
    if (!time.isNumeric()) {
        return false;
    }
    const double seconds = time.seconds();
    return std::isfinite(seconds) && seconds > 0;
}

// Returns a track's start and end in seconds; the label tells the error which track failed. A
// start of 0.5 with a duration of 10 gives {0.5, 10.5}.
std::pair<double, double> timing(const InspectedTrack& track, const char* label) {
    if (!positiveFinite(track.duration) || !track.start.isNumeric() || !std::isfinite(track.start.seconds())) {
        throw ValidationError::invalidDuration(label);
    }
    const RationalTime end = track.start + track.duration;
    // The sum is tested again because two numeric times may still add up to one that is not
    // numeric, or that does not lie after the start.
    if (!end.isNumeric() || !std::isfinite(end.seconds()) || !(track.start < end)) {
        throw ValidationError::invalidDuration(label);
    }
    return {track.start.seconds(), end.seconds()};
}

// The natural size mapped through the track's matrix, as a standardized rectangle.
Size displayedSize(const InspectedTrack& track) {
    // Maps all four corners and takes the spread, so rotation swaps the sides and translation
    // cancels out. For 1920x1080 with a=0, b=1, c=-1, d=0, tx=1080, ty=0, x runs from 0 to 1080
    // and y from 0 to 1920, giving 1080x1920.
    const auto& [a, b, c, d, tx, ty] = track.preferredTransform;
    const double corners[4][2] = {
        {0, 0}, {track.naturalWidth, 0}, {0, track.naturalHeight}, {track.naturalWidth, track.naturalHeight}};
    double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
    for (const auto& corner : corners) {
        const double x = a * corner[0] + c * corner[1] + tx;
        const double y = b * corner[0] + d * corner[1] + ty;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    return {maxX - minX, maxY - minY};
}

}  // namespace

// The tolerance is inclusive: against an expected width of 1920, 1920.5 matches and 1920.6 does
// not.
bool FFmpegRecordingAssetValidator::dimensionsMatch(Size expected, Size actual) {
    const bool finite = std::isfinite(expected.width) && std::isfinite(expected.height) && std::isfinite(actual.width) &&
                        std::isfinite(actual.height);
    return finite && expected.width > 0 && expected.height > 0 && std::abs(actual.width - expected.width) <= 0.5 &&
           std::abs(actual.height - expected.height) <= 0.5;
}

void FFmpegRecordingAssetValidator::check(const platform::InspectedAsset& asset,
                                          const RecordingAssetValidationRequest& request) {
    if (!asset.isPlayable) {
        throw ValidationError(ValidationError::Case::assetIsNotPlayable);
    }
    if (!positiveFinite(asset.duration)) {
        throw ValidationError::invalidDuration("asset");
    }
    if (asset.videoTracks.empty()) {
        throw ValidationError(ValidationError::Case::missingVideoTrack);
    }
    const InspectedTrack& video = asset.videoTracks.front();
    if (!video.isPlayable || !video.isDecodable) {
        throw ValidationError(ValidationError::Case::videoTrackIsNotPlayable);
    }
    const Size actual = displayedSize(video);
    if (!dimensionsMatch(request.expectedVideoDimensions, actual)) {
        throw ValidationError::unexpectedVideoDimensions(request.expectedVideoDimensions, actual);
    }
    const auto [videoStart, videoEnd] = timing(video, "video track");
    // A silent recording must have no audio track at all. Returning here also keeps the audio
    // checks below from running on an empty list.
    if (!request.expectsAudio) {
        if (!asset.audioTracks.empty()) {
            throw ValidationError(ValidationError::Case::unexpectedAudioTrack);
        }
        return;
    }
    if (asset.audioTracks.empty()) {
        throw ValidationError(ValidationError::Case::missingAudioTrack);
    }
    const InspectedTrack& audio = asset.audioTracks.front();
    if (!audio.isPlayable || !audio.isDecodable) {
        throw ValidationError(ValidationError::Case::audioTrackIsNotPlayable);
    }
    const auto [audioStart, audioEnd] = timing(audio, "audio track");
    // Starts and ends are compared separately, and exactly one second still passes. Video from 0
    // to 60 with audio from 0.4 to 58.9 fails, because the ends differ by 1.1.
    if (std::abs(videoStart - audioStart) > 1.0 || std::abs(videoEnd - audioEnd) > 1.0) {
        throw ValidationError::audioVideoTimingMismatch(videoStart, videoEnd, audioStart, audioEnd);
    }
}

asio::awaitable<void> FFmpegRecordingAssetValidator::validate(RecordingAssetValidationRequest request) {
    // Reading the file blocks, so it runs on the worker pool; errors travel back to the caller.
    auto shared = std::make_shared<const RecordingAssetValidationRequest>(std::move(request));
    auto work = [shared] { inspectAndCheck(*shared); };
    co_await callOn(sharedExecutor(), std::move(work));
}

void FFmpegRecordingAssetValidator::inspectAndCheck(const RecordingAssetValidationRequest& request) {
    platform::InspectedAsset asset;
    // Only the probe sits inside the try block, so its failures become cannotReadAsset while the
    // errors thrown by check reach the caller unchanged. The zentavo::Error handler comes first so
    // that message() supplies the text for that type.
    try {
        asset = platform::Mp4FileProbe::inspect(request.url);
    } catch (const zentavo::Error& error) {
        throw ValidationError::cannotReadAsset(error.message());
    } catch (const std::exception& error) {
        throw ValidationError::cannotReadAsset(error.what());
    }
    check(asset, request);
}

}  // namespace zentavo::core
