/*
 * Builds, words and compares the errors that describe a rejected recording. A factory sets the
 * case and the payload fields that belong to it; message() and the equality operator then switch
 * on the case and read those same fields. A new case with a payload therefore needs a factory and
 * a branch in both.
 */
#include "ZentavoCore/Recording/RecordingAssetValidation.h"

#include "Foundation/Formatting/DoubleDescription.h"

#include <cmath>
#include <cstdio>

namespace zentavo::core {
namespace {

std::string wholeNumber(double value) {
    // Infinity and NaN have no integer value and casting them is undefined, so they are turned
    // into text as doubles.
    if (!std::isfinite(value)) {
        return doubleDescription(value);
    }
    // For example 1919.5 becomes "1920".
    return std::to_string(static_cast<long long>(std::round(value)));  // halves away from zero
}

std::string describe(Size size) {
    return wholeNumber(size.width) + "x" + wholeNumber(size.height);
}

std::string threeDecimals(double value) {
    char text[64];
    // 1.0416 becomes "1.042". A result too long for the buffer is cut, and snprintf still
    // terminates it.
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

}  // namespace

// Leaves the payload at its defaults; the factories below start from here and fill in their own
// fields.
RecordingAssetValidationError::RecordingAssetValidationError(Case errorCase) : case_(errorCase) {}

RecordingAssetValidationError RecordingAssetValidationError::cannotReadAsset(std::string platformDescription) {
    RecordingAssetValidationError error(Case::cannotReadAsset);
    error.text_ = std::move(platformDescription);
    return error;
}

RecordingAssetValidationError RecordingAssetValidationError::invalidDuration(std::string track) {
    RecordingAssetValidationError error(Case::invalidDuration);
    // The label is placed in the middle of the sentence in message(), so "video" reads as "no
    // finite positive video duration".
    error.text_ = std::move(track);
    return error;
}

RecordingAssetValidationError RecordingAssetValidationError::unexpectedVideoDimensions(Size expected, Size actual) {
    RecordingAssetValidationError error(Case::unexpectedVideoDimensions);
    error.expected_ = expected;
    error.actual_ = actual;
    return error;
}

RecordingAssetValidationError RecordingAssetValidationError::audioVideoTimingMismatch(double videoStart, double videoEnd,
                                                                                      double audioStart, double audioEnd) {
    RecordingAssetValidationError error(Case::audioVideoTimingMismatch);
    // The order video start, video end, audio start, audio end is shared with the accessors and
    // message().
    error.times_[0] = videoStart;
    error.times_[1] = videoEnd;
    error.times_[2] = audioStart;
    error.times_[3] = audioEnd;
    return error;
}

std::string RecordingAssetValidationError::message() const {
    switch (case_) {
        case Case::cannotReadAsset: return "FFmpeg could not inspect the finalized MP4: " + text_;
        case Case::invalidDuration: return "The finalized MP4 has no finite positive " + text_ + " duration.";
        case Case::unexpectedVideoDimensions:
            return "The finalized MP4 is " + describe(actual_) + "; expected " + describe(expected_) + ".";
        case Case::audioVideoTimingMismatch:
            return "The finalized MP4's audio/video timing does not agree (video " + threeDecimals(times_[0]) + "-" +
                   threeDecimals(times_[1]) + "s, audio " + threeDecimals(times_[2]) + "-" + threeDecimals(times_[3]) +
                   "s).";
        case Case::assetIsNotPlayable: return "FFmpeg does not consider the finalized MP4 playable.";
        case Case::missingVideoTrack: return "The finalized MP4 has no video track.";
        case Case::videoTrackIsNotPlayable: return "The finalized MP4's video track is not playable and decodable.";
        case Case::missingAudioTrack: return "Audio capture was enabled, but the finalized MP4 has no audio track.";
        case Case::unexpectedAudioTrack:
            return "Audio capture was disabled, but the finalized MP4 contains an audio track.";
        case Case::audioTrackIsNotPlayable: return "The finalized MP4's audio track is not playable and decodable.";
    }
    // Each case above returns, so this serves only a value outside the enumeration.
    return {};
}

// Compares the case first and then just the payload that case uses. Sizes and times are compared
// unrounded, so errors with the same message can differ, and a NaN time makes an error unequal
// even to itself.
bool operator==(const RecordingAssetValidationError& a, const RecordingAssetValidationError& b) {
    if (a.case_ != b.case_) {
        return false;
    }
    switch (a.case_) {
        case RecordingAssetValidationError::Case::cannotReadAsset:
        case RecordingAssetValidationError::Case::invalidDuration: return a.text_ == b.text_;
        case RecordingAssetValidationError::Case::unexpectedVideoDimensions:
            return a.expected_ == b.expected_ && a.actual_ == b.actual_;
        case RecordingAssetValidationError::Case::audioVideoTimingMismatch:
            return a.times_[0] == b.times_[0] && a.times_[1] == b.times_[1] && a.times_[2] == b.times_[2] &&
                   a.times_[3] == b.times_[3];
        // The remaining cases carry no payload, so the same case is enough.
        default: return true;
    }
}

}  // namespace zentavo::core
