#pragma once

#include "ZentavoApp/Model/AppModelParts.h"
#include "ZentavoApp/Model/ModelTasks.h"
#include "ZentavoApp/Model/SourcePreviewControlling.h"
#include "ZentavoCore/Coordinator/RecordingCoordinating.h"
#include "ZentavoCore/Discovery/CursorPositionProviding.h"
#include "ZentavoCore/Settings/RecordingSettingsStore.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace zentavo::app {

// The commands on the sources part: the one writer of the recording settings (stored at once,
// with the audio levels handed on to a running session), the choices of displays, applications
// and windows (refused while a session runs), and the pointer's display. A problem becomes the
// session's presented error.
class SourceChoices {
public:
    struct Context {
        SourcesModel& sources;
        SessionModel& session;  // whether a session runs; its presented error
        std::shared_ptr<core::RecordingSettingsStore> settingsStore;
        std::shared_ptr<core::RecordingCoordinating> coordinator;
        std::shared_ptr<SourcePreviewControlling> sourcePreviews;
        std::shared_ptr<core::CursorPositionProviding> cursorPositionProvider;  // may be null
        ModelLifetime lifetime;
    };

    explicit SourceChoices(Context context) : c_(std::move(context)) {}
    ~SourceChoices();
    SourceChoices(const SourceChoices&) = delete;
    SourceChoices& operator=(const SourceChoices&) = delete;

    void setSettings(core::RecordingSettings settings);

    void setDisplayAllowed(const std::string& persistentIdentifier, bool allowed);
    void setFixedDisplay(std::optional<std::uint32_t> displayID);
    // Writes the fixed display even while a session runs (a recovered session continues on it).
    void writeFixedDisplay(std::optional<std::uint32_t> displayID);
    void setApplicationSelected(const std::string& applicationID, bool selected);
    void setApplicationVisibleInDisplayCapture(const std::string& applicationID, bool visible);
    void selectApplications(const std::set<std::string>& applicationIDs);
    void clearApplicationSelection();
    void selectWindow(const core::SourcePreviewWindowDescriptor& descriptor);
    void clearWindowSelection();
    void toggleMicrophoneMute();

    // The preview store found a new window list: a chosen window that was seen and is gone now
    // is marked invalid.
    void windowCatalogDidRefresh();
    // Reads the pointer off the main actor (a round trip to the display server), then shows its
    // display.
    asio::awaitable<void> updateCurrentPointerDisplay();
    // The display under `location` (bottom-left origin) becomes the pointer's display.
    void showPointerAt(core::Point location);

private:
    struct PendingAudioSettingsUpdate {
        float systemGain = 1;
        float microphoneGain = 1;
        bool microphoneMuted = false;
    };

    void recordingSettingsChanged(const core::RecordingSettings& previous);
    void presentError(std::string text) { c_.session.publish(c_.session.presentedError_, std::optional(std::move(text))); }

    Context c_;
    bool selectedWindowWasObserved_ = false;
    std::optional<PendingAudioSettingsUpdate> pendingAudioSettingsUpdate_;
    std::optional<Task<>> audioSettingsPropagationTask_;
};

}  // namespace zentavo::app
