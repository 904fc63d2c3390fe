/*
 * Declares the contract between the code that publishes a recording and the code that inspects it.
 * The publisher fills a request with the file and what it should contain, and awaits validate(); a
 * rejection arrives as an exception whose case says what was wrong and whose accessors give the
 * details.
 */
#pragma once

#include "Foundation/Error.h"
#include "ZentavoCore/Selection/Geometry.h"

#include <asio/awaitable.hpp>

#include <filesystem>
#include <string>

namespace zentavo::core {

struct RecordingAssetValidationRequest {
    std::filesystem::path url;
    Size expectedVideoDimensions;
    // Works in both directions: the error cases cover a missing audio track as well as one that
    // should not be there.
    bool expectsAudio = false;

    friend bool operator==(const RecordingAssetValidationRequest&, const RecordingAssetValidationRequest&) = default;
};

// Why a finished recording may not leave the temporary folder.
class RecordingAssetValidationError final : public Error {
public:
    // The first four cases carry details and have factories; the other six are built from the case
    // alone.
    enum class Case {
        cannotReadAsset,
        invalidDuration,
        unexpectedVideoDimensions,
        audioVideoTimingMismatch,
        assetIsNotPlayable,
        missingVideoTrack,
        videoTrackIsNotPlayable,
        missingAudioTrack,
        unexpectedAudioTrack,
        audioTrackIsNotPlayable,
    };

    static RecordingAssetValidationError cannotReadAsset(std::string platformDescription);
    static RecordingAssetValidationError invalidDuration(std::string track);
    static RecordingAssetValidationError unexpectedVideoDimensions(Size expected, Size actual);
    static RecordingAssetValidationError audioVideoTimingMismatch(double videoStart, double videoEnd, double audioStart,
                                                                  double audioEnd);
    explicit RecordingAssetValidationError(Case errorCase);  // the cases without payload

    [[nodiscard]] Case errorCase() const { return case_; }
    // cannotReadAsset: the platform's description; invalidDuration: the track label.
    [[nodiscard]] const std::string& text() const { return text_; }
    // Sizes are set for unexpectedVideoDimensions only, and times for audioVideoTimingMismatch
    // only; otherwise they keep their defaults.
    [[nodiscard]] Size expected() const { return expected_; }
    [[nodiscard]] Size actual() const { return actual_; }
    [[nodiscard]] double videoStart() const { return times_[0]; }
    [[nodiscard]] double videoEnd() const { return times_[1]; }
    [[nodiscard]] double audioStart() const { return times_[2]; }
    [[nodiscard]] double audioEnd() const { return times_[3]; }

    [[nodiscard]] std::string message() const override;

    friend bool operator==(const RecordingAssetValidationError& a, const RecordingAssetValidationError& b);

private:
    Case case_;
    std::string text_;
    Size expected_;
    Size actual_;
    // Video start, video end, audio start, audio end, in seconds.
    double times_[4] = {0, 0, 0, 0};
};

// Checks a finished recording before it is published. validate() returns normally for a good
// file and throws RecordingAssetValidationError (or another Error) otherwise.
class RecordingAssetValidating {
public:
    virtual ~RecordingAssetValidating() = default;
    // The request comes by value, so an implementing coroutine owns its copy and does not depend
    // on the caller's object while suspended.
    virtual asio::awaitable<void> validate(RecordingAssetValidationRequest request) = 0;
};

}  // namespace zentavo::core
