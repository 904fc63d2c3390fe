#pragma once

#include "Foundation/Concurrency/AsyncStream.h"
#include "ZentavoCore/Coordinator/RecordingCoordinatorEvent.h"
#include "ZentavoCore/Coordinator/RecordingSessionMode.h"
#include "ZentavoCore/Media/LiveAudioOutput.h"
#include "ZentavoCore/Media/LiveOutput.h"
#include "ZentavoCore/Recording/DiagnosticsSnapshot.h"
#include "ZentavoCore/Settings/RecordingSettings.h"
#include "ZentavoCore/Settings/RecordingState.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zentavo::core {

// The recording coordinator as the application model sees it. Every operation runs on the
// coordinator's actor and resumes the caller on its own executor; none throws: outcomes
// reach the model as events.
//
// Events: `events()` hands out the one stream of coordinator events (it keeps the newest 64
// undelivered). The application model reads it from a coroutine on the main actor's
// executor, which is the Qt GUI thread in the application, so each event is applied on
// that thread, completely, before the next one is read; nothing polls.
class RecordingCoordinating {
public:
    virtual ~RecordingCoordinating() = default;

    // The stream for the one consumer; a second call returns a stream that ends at once.
    [[nodiscard]] virtual AsyncStream<RecordingCoordinatorEvent> events() = 0;

    virtual asio::awaitable<void> start(RecordingSettings settings, RecordingSessionMode mode,
                                        std::optional<LiveOutputDestination> liveOutput,
                                        std::optional<LiveAudioOutputDestination> liveAudioOutput) = 0;
    virtual asio::awaitable<void> pause() = 0;
    virtual asio::awaitable<void> resume() = 0;
    virtual asio::awaitable<void> stop() = 0;
    virtual asio::awaitable<CaptureLockState> toggleCaptureLock() = 0;
    virtual asio::awaitable<bool> recoverFixedDisplay(std::uint32_t displayID) = 0;
    virtual asio::awaitable<void> updateAudioSettings(float systemGain, float microphoneGain,
                                                      bool microphoneMuted) = 0;
    virtual asio::awaitable<RecordingState> currentState() = 0;
    virtual asio::awaitable<DiagnosticsSnapshot> diagnosticsSnapshot() = 0;
    virtual asio::awaitable<std::string> diagnosticsReport() = 0;
    virtual asio::awaitable<std::vector<std::filesystem::path>> abandonedRecordings() = 0;
    virtual asio::awaitable<void> refreshTopDonorWatermark() = 0;
};

}  // namespace zentavo::core
