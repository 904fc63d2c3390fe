#pragma once

#include "ZentavoApp/Model/AppModelParts.h"
#include "ZentavoApp/Model/LiveOutputWindowControlling.h"
#include "ZentavoApp/Model/ModelTasks.h"
#include "ZentavoApp/Model/SourceChoices.h"
#include "ZentavoApp/Model/SourcePreviewControlling.h"
#include "ZentavoApp/Model/StartReadiness.h"
#include "ZentavoApp/Model/WindowSharingType.h"
#include "ZentavoApp/Relay/ExperimentalDiscordAudioRelayController.h"
#include "ZentavoCore/Coordinator/RecordingCoordinating.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace zentavo::app {

// The session commands: start (with the live share's window and audio relay prepared first),
// stop, pause and resume, the Capture Lock, the fixed display's recovery, and the stop before
// the process quits. What the session then does arrives as coordinator events, which the model
// applies to the parts.
class SessionCommands {
public:
    struct Context {
        SessionModel& session;
        LiveShareModel& liveShare;
        const SourcesModel& sources;
        const StartReadiness& readiness;
        SourceChoices& sourceChoices;  // the fixed display a recovered session continues on
        std::shared_ptr<core::RecordingCoordinating> coordinator;
        std::shared_ptr<SourcePreviewControlling> sourcePreviews;
        std::shared_ptr<LiveOutputWindowControlling> liveOutputController;
        std::shared_ptr<ExperimentalDiscordAudioRelayController> discordAudioRelayController;
        // Who may capture the application's own windows (the main window and the overlay).
        std::function<void(WindowSharingType)> applyWindowSharing;
        // Reads permissions, devices, displays and applications again.
        std::function<asio::awaitable<void>()> refreshEnvironment;
        ModelLifetime lifetime;
    };

    explicit SessionCommands(Context context) : c_(std::move(context)) {}
    ~SessionCommands();
    SessionCommands(const SessionCommands&) = delete;
    SessionCommands& operator=(const SessionCommands&) = delete;

    void startSession();
    void stopSession();
    void pauseOrResume();
    void toggleCaptureLock();
    void continueFixedDisplayRecovery();
    // Stops the session and waits at most `terminationTimeout` for it to end; false leaves the
    // process running.
    asio::awaitable<bool> stopForTermination();

private:
    asio::awaitable<void> runStart(core::RecordingSessionMode mode);
    void presentError(std::string text) { c_.session.publish(c_.session.presentedError_, std::optional(std::move(text))); }

    Context c_;
    std::optional<Task<>> startRecordingTask_;
    // Numbers the live output window's sessions, so that a late frame of an earlier one is not shown.
    std::uint64_t liveOutputEpoch_ = 0;
    // How long a quit waits for the session to end.
    std::chrono::milliseconds terminationTimeout_{30'000};

    // Tests reach the bookkeeping through this (defined by the tests only).
    friend class AppModelTestAccess;
};

}  // namespace zentavo::app
