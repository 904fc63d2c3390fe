#pragma once

#include "ZentavoEditorRender/Composition/BuiltRenderComposition.h"
#include "ZentavoEditorRender/Export/RenderExportSettings.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace zentavo::platform {
class Mp4Writer;
}

namespace zentavo::render {

class RenderCompositionReading;
class RenderFileWriting;

// How the video is encoded: at an average bit rate with a key frame every second, or at a
// constant quality for the fixed export presets.
struct RenderVideoEncoding {
    std::optional<std::int64_t> averageBitRate;
    int constantRateFactor = 0;  // read when there is no bit rate
    std::string preset;          // the x264 / x265 speed preset
};

// An export need not keep up with real time, so its encoder trades some speed for memory: each
// x264 frame thread holds about eleven bytes a pixel of pictures of its own (23 MB at 1080p),
// and an export's threads share the room of four at 1080p, within two and the writer's own
// choice: against the six a recording runs on four cores or more, some 46 MB less at 1080p and
// about a fifth slower where the encoder is what takes longest. Composed pictures wait for the
// encoder in a queue of three: it keeps its own lookahead, and a pump that finds the queue full
// looks again within milliseconds.
[[nodiscard]] int exportEncoderThreads(RenderSize encoded);
inline constexpr std::size_t exportVideoQueueCapacity = 3;

// Writes a built composition to a file: one sample pump per media type moves composed frames
// and mixed audio (48 kHz stereo) from the composition reader into the writer, concurrently.
// One backend runs one export; cancel() may come from any thread at any time.
class FfmpegRenderBackend {
public:
    FfmpegRenderBackend() = default;
    FfmpegRenderBackend(const FfmpegRenderBackend&) = delete;
    FfmpegRenderBackend& operator=(const FfmpegRenderBackend&) = delete;

    // Throws CancellationError, RenderBackendError, RenderOutputValidationError
    // (missingVideoTrack for a video export without video), or the media layer's error. The
    // file at `url` is the writer's; after a failure it may or may not exist.
    void exportComposition(const BuiltRenderComposition& built, const std::filesystem::path& url,
                           const RenderExportSettings& settings, const RenderVideoEncoding& encoding,
                           std::stop_token stopToken = {});

    // Stops the reading and the writing in flight; a pump waiting for the encoder wakes at once.
    void cancel();

private:
    struct Running;
    bool cancelled() const;
    void waitForEncoder(std::stop_token& stopToken);

    mutable std::mutex lock_;
    std::shared_ptr<RenderCompositionReading> reader_;  // guarded by lock_
    std::shared_ptr<RenderFileWriting> writer_;         // guarded by lock_
    bool cancellationRequested_ = false;                 // guarded by lock_; never cleared
    std::condition_variable wake_;                       // with lock_: cancellation or room in a queue
};

}  // namespace zentavo::render
