#pragma once

#include "ZentavoApp/Model/AppModelParts.h"
#include "ZentavoApp/Model/AppModelPlatform.h"
#include "ZentavoApp/Model/ModelTasks.h"
#include "ZentavoCore/Coordinator/RecordingCoordinating.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace zentavo::platform {
class UserDefaults;
}

namespace zentavo::app {

// The commands on the output folder and what lies in it: choosing the folder (and restoring
// access to it at launch), opening it and the last recording, trashing an abandoned recording,
// exporting the diagnostics report. A problem becomes the session's presented error.
class OutputFolderActions {
public:
    struct Context {
        OutputModel& output;
        const SourcesModel& sources;
        SessionModel& session;  // its presented error
        // Stores new recording settings (the model's one settings writer).
        std::function<void(core::RecordingSettings)> setSettings;
        const AppModelPlatform& platform;
        platform::UserDefaults* defaults;
        std::shared_ptr<core::RecordingCoordinating> coordinator;
        ModelLifetime lifetime;
    };

    explicit OutputFolderActions(Context context) : c_(std::move(context)) {}

    // At launch: the stored folder becomes the output folder again while it is still writable.
    void restoreOutputFolderAccess();
    void chooseOutputFolder();
    void openRecordingsFolder();
    void openLastRecording();
    void moveAbandonedRecordingToTrash(const std::filesystem::path& file);
    void exportDiagnostics();
    [[nodiscard]] static std::string diagnosticsFileName();

    static constexpr const char* outputFolderBookmarkKey = "Zentavo.OutputFolderBookmark";

private:
    void presentError(std::string text) { c_.session.publish(c_.session.presentedError_, std::optional(std::move(text))); }

    Context c_;
};

}  // namespace zentavo::app
