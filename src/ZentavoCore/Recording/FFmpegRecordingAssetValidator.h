#pragma once

#include "ZentavoCore/Recording/RecordingAssetValidation.h"

namespace zentavo::platform {
struct InspectedAsset;
}

namespace zentavo::core {

// Validates a finished MP4 by reading it back with the platform's FFmpeg inspector. Holds no
// state: any number of validations may run at once. The file is read on the shared worker
// pool, never on the caller's executor.
class FFmpegRecordingAssetValidator final : public RecordingAssetValidating {
public:
    asio::awaitable<void> validate(RecordingAssetValidationRequest request) override;

    // Reads the file and checks it, blocking the calling thread.
    static void inspectAndCheck(const RecordingAssetValidationRequest& request);

    // The ordered checks on what the inspector read; the first failure is thrown.
    static void check(const platform::InspectedAsset& asset, const RecordingAssetValidationRequest& request);

    // Within half a pixel each way, all four numbers finite and the expected size positive.
    [[nodiscard]] static bool dimensionsMatch(Size expected, Size actual);
};

}  // namespace zentavo::core
