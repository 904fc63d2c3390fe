#pragma once

#include "ZentavoApp/Relay/DiscordAudioRelayState.h"
#include "ZentavoCore/Coordinator/RecordingSessionMode.h"
#include "ZentavoCore/Policies/ActiveCaptureContentState.h"
#include "ZentavoCore/Selection/DisplayDescriptor.h"
#include "ZentavoCore/Selection/TrackedApplication.h"
#include "ZentavoCore/Settings/RecordingSettings.h"
#include "ZentavoCore/Settings/RecordingState.h"

#include <QColor>

#include <optional>
#include <string>

namespace zentavo::app {

class SessionModel;

// Wording, symbols and colours the session surfaces (status header, session-output picker,
// menu, overlay) share, as functions of plain values so that every rule is one table.
namespace surface {

// A text with a leading symbol.
struct Label {
    std::string text;
    std::string symbol;
    friend bool operator==(const Label&, const Label&) = default;
};

// The colours the surfaces name, from the widget palette where the platform has one.
enum class Tint { accent, red, orange, green, blue, purple, secondary, tertiary };
[[nodiscard]] QColor colour(Tint tint);

// Session modes.
[[nodiscard]] std::string modeTitle(core::RecordingSessionMode mode);   // "Record", "Live Share", "Record + Live"
[[nodiscard]] std::string modeSymbol(core::RecordingSessionMode mode);
[[nodiscard]] std::string modeExplanation(core::RecordingSessionMode mode);
[[nodiscard]] std::string startTitle(core::RecordingSessionMode mode);
[[nodiscard]] std::string pauseTitle(core::RecordingSessionMode mode);
[[nodiscard]] std::string resumeTitle(core::RecordingSessionMode mode);
[[nodiscard]] std::string stopTitle(core::RecordingSessionMode mode);
[[nodiscard]] Tint startTint(core::RecordingSessionMode mode);

// The source mode's title and symbol.
[[nodiscard]] Label sourceLabel(core::SourceMode mode);

// The status header's colour and symbol of a phase.
[[nodiscard]] Tint headerStatusTint(core::RecordingPhase phase);
[[nodiscard]] std::string headerStatusSymbol(core::RecordingPhase phase);
// The menu's status dot.
[[nodiscard]] Tint menuStatusTint(core::RecordingPhase phase);
// The menu's symbol for what the output shows now.
[[nodiscard]] std::string contentStatusSymbol(const std::optional<core::ActiveCaptureContentState>& state);
// Whether the output shows something other than the permitted content.
[[nodiscard]] bool showsWithheldContent(const std::optional<core::ActiveCaptureContentState>& state);

// "No Microphone" / "Microphone Muted" / "Microphone On" with their symbols.
[[nodiscard]] Label microphoneLabel(bool capturesMicrophone, bool microphoneMuted);

// "Off", "Arming", "Ready", "Live", "Paused", "Unavailable".
[[nodiscard]] std::string relayWord(const DiscordAudioRelayState& state);

// The overlay's source detail line and its tooltip.
struct SourceDetailInputs {
    core::SourceMode sourceMode = core::SourceMode::followMouse;
    std::optional<core::TrackedApplication> frontmostApplication;
    bool frontmostApplicationIsSelected = false;
    std::optional<core::TrackedApplication> capturedApplication;
    std::optional<core::DisplayDescriptor> currentCursorDisplay;
    std::optional<core::DisplayDescriptor> activeDisplay;
    std::optional<std::string> captureLockStatusText;  // present with a Capture Lock control
    std::optional<std::string> captureLockHelp;          // the disabled reason, else the help text
};
[[nodiscard]] std::string overlaySourceDetail(const SourceDetailInputs& inputs);
[[nodiscard]] std::string overlaySourceDetailHelp(const SourceDetailInputs& inputs);

// The mode the status title and the pause, resume and stop wording follow: the active
// session's, else the selected one.
[[nodiscard]] core::RecordingSessionMode shownMode(const SessionModel& session);

}  // namespace surface
}  // namespace zentavo::app
