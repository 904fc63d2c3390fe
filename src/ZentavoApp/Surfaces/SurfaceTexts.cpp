/*
 * Maps modes, phases and capture states to the words, symbol names and colours that the surfaces
 * show, so that different surfaces describe a state alike. The functions keep nothing between
 * calls: apart from the colours, which also read the application's palette, results depend on the
 * arguments alone. Most are plain choices with a fallback for unlisted values; the overlay texts
 * at the end join several inputs into one line.
 */
#include "ZentavoApp/Surfaces/SurfaceTexts.h"

#include "ZentavoApp/Model/AppModelParts.h"

#include <QApplication>
#include <QPalette>

namespace zentavo::app::surface {

using core::RecordingPhase;
using core::RecordingSessionMode;
using core::SourceMode;

namespace {
// Picks by mode from three values given in the order record, live, both. It returns a reference,
// and the callers pass temporaries, so the result must be copied within the same statement, as
// their return by value does. The string callers name the type because literals of different
// lengths would not deduce to one type.
template <typename T>
const T& byMode(RecordingSessionMode mode, const T& record, const T& live, const T& both) {
    switch (mode) {
    case RecordingSessionMode::record: return record;
    case RecordingSessionMode::liveShare: return live;
    case RecordingSessionMode::recordAndLiveShare: return both;
    }
    return record;
}
using S = std::string;
}  // namespace

// Accent, secondary and tertiary follow the palette at the time of the call, so a stored result
// does not follow a later theme change. The Active group is named so that these tints stay the
// same when a window loses focus.
QColor colour(Tint tint) {
    const QPalette palette = QApplication::palette();
    switch (tint) {
    case Tint::accent: return palette.color(QPalette::Active, QPalette::Highlight);
    case Tint::red: return QColor(0xe0, 0x36, 0x2c);
    case Tint::orange: return QColor(0xf0, 0x8c, 0x00);
    case Tint::green: return QColor(0x2f, 0xa8, 0x4f);
    case Tint::blue: return QColor(0x1f, 0x6f, 0xe5);
    case Tint::purple: return QColor(0x8e, 0x44, 0xc8);
    case Tint::secondary: return palette.color(QPalette::Active, QPalette::PlaceholderText);
    case Tint::tertiary: {
        QColor text = palette.color(QPalette::Active, QPalette::WindowText);
        // Tertiary is the window's text colour at 45 percent opacity, which keeps it faint on
        // light and dark themes alike.
        text.setAlphaF(0.45f);
        return text;
    }
    }
    return palette.color(QPalette::WindowText);
}

// The recorder menu also builds the object names of its mode choices from these titles, as in
// "mode-Record + Live", so a new wording changes those names too.
std::string modeTitle(RecordingSessionMode mode) { return byMode<S>(mode, "Record", "Live Share", "Record + Live"); }

std::string modeSymbol(RecordingSessionMode mode) {
    return byMode<S>(mode, "record.circle", "dot.radiowaves.left.and.right", "rectangle.on.rectangle");
}

std::string modeExplanation(RecordingSessionMode mode) {
    return byMode<S>(mode,
                     "Save the existing local MP4. Zentavo's recording workflow and audio settings are unchanged.",
                     "Broadcast through the \u201cZentavo Live\u201d window. Discord system-audio relay is available as an "
                     "experimental option in Audio settings; the meeting app still owns your microphone.",
                     "Broadcast the Zentavo Live window and save the same session locally. The MP4 audio path stays "
                     "independent from the optional Discord system-audio relay.");
}

// The combined title contains an ampersand, which has to be doubled wherever Qt would read it as a
// shortcut mark.
std::string startTitle(RecordingSessionMode mode) {
    return byMode<S>(mode, "Start Recording", "Start Live Share", "Start Recording & Live Share");
}
std::string pauseTitle(RecordingSessionMode mode) { return byMode<S>(mode, "Pause Recording", "Pause Sharing", "Pause Session"); }
std::string resumeTitle(RecordingSessionMode mode) {
    return byMode<S>(mode, "Resume Recording", "Resume Sharing", "Resume Session");
}
std::string stopTitle(RecordingSessionMode mode) { return byMode<S>(mode, "Stop Recording", "End Live Share", "Stop & Save"); }
Tint startTint(RecordingSessionMode mode) { return byMode(mode, Tint::red, Tint::blue, Tint::purple); }

// The title comes from the core and only the symbol is chosen here. The last return covers a value
// outside the listed modes.
Label sourceLabel(SourceMode mode) {
    const std::string title(core::title(mode));
    switch (mode) {
    case SourceMode::followMouse: return {title, "cursorarrow.motionlines"};
    case SourceMode::fixedDisplay: return {title, "pin"};
    case SourceMode::selectedApplications: return {title, "app.badge.checkmark"};
    case SourceMode::selectedApplicationsAndDisplays: return {title, "rectangle.on.rectangle"};
    case SourceMode::selectedWindow: return {title, "macwindow.badge.plus"};
    }
    return {title, "display"};
}

// A failure shares its red with a running recording, so the colour alone does not tell them apart;
// the header's symbol does. Phases not listed, idle among them, take the accent colour.
Tint headerStatusTint(RecordingPhase phase) {
    switch (phase) {
    case RecordingPhase::recording:
    case RecordingPhase::switchingDisplay:
    case RecordingPhase::failed: return Tint::red;
    case RecordingPhase::paused: return Tint::orange;
    case RecordingPhase::completed: return Tint::green;
    default: return Tint::accent;
    }
}

std::string headerStatusSymbol(RecordingPhase phase) {
    switch (phase) {
    case RecordingPhase::idle: return "record.circle";
    case RecordingPhase::recording:
    case RecordingPhase::switchingDisplay: return "record.circle.fill";
    case RecordingPhase::paused: return "pause.circle.fill";
    case RecordingPhase::completed: return "checkmark.circle.fill";
    case RecordingPhase::failed: return "exclamationmark.triangle.fill";
    // Reached by the phases between the listed ones, which are shown as work in progress.
    default: return "clock.arrow.circlepath";
    }
}

// Differs from the header's tints in that completion is not green here: it falls to the secondary
// colour together with idle.
Tint menuStatusTint(RecordingPhase phase) {
    switch (phase) {
    case RecordingPhase::recording:
    case RecordingPhase::switchingDisplay:
    case RecordingPhase::failed: return Tint::red;
    case RecordingPhase::paused: return Tint::orange;
    default: return Tint::secondary;
    }
}

// No state yet and an alternative not tested for both give the hourglass, so a new kind of content
// would look like waiting until it gets a line here.
std::string contentStatusSymbol(const std::optional<core::ActiveCaptureContentState>& state) {
    using C = core::ActiveCaptureContentState;
    if (!state) return "hourglass";
    if (std::holds_alternative<C::CapturingDisplay>(state->value)) return "display";
    if (std::holds_alternative<C::CapturingApplication>(state->value)) return "app.badge.checkmark";
    if (std::holds_alternative<C::PrivacyScreen>(state->value)) return "lock.shield";
    if (std::holds_alternative<C::HoldingLastPermittedContent>(state->value)) return "pause.rectangle";
    if (std::holds_alternative<C::VideoPaused>(state->value)) return "pause.circle";
    return "hourglass";
}

// True for the three states in which something other than the current content is shown. A missing
// state counts as false, so waiting for the first content is not reported as withheld.
bool showsWithheldContent(const std::optional<core::ActiveCaptureContentState>& state) {
    using C = core::ActiveCaptureContentState;
    return state && (std::holds_alternative<C::PrivacyScreen>(state->value) ||
                     std::holds_alternative<C::HoldingLastPermittedContent>(state->value) ||
                     std::holds_alternative<C::VideoPaused>(state->value));
}

// Capture is tested before mute: with capture off and the mute setting on, the result is "No
// Microphone".
Label microphoneLabel(bool capturesMicrophone, bool microphoneMuted) {
    if (!capturesMicrophone) return {"No Microphone", "mic.slash"};
    if (microphoneMuted) return {"Microphone Muted", "mic.slash.fill"};
    return {"Microphone On", "mic.fill"};
}

std::string relayWord(const DiscordAudioRelayState& state) {
    using R = DiscordAudioRelayState;
    if (std::holds_alternative<R::Off>(state.value)) return "Off";
    if (std::holds_alternative<R::Arming>(state.value)) return "Arming";
    if (std::holds_alternative<R::Ready>(state.value)) return "Ready";
    if (std::holds_alternative<R::Live>(state.value)) return "Live";
    if (std::holds_alternative<R::Paused>(state.value)) return "Paused";
    // Every alternative without a test above ends here, including one added later.
    return "Unavailable";
}

// The application test comes first, so a mode that selects both applications and displays gets the
// application wording. The pointer is named only for modes that choose among displays alone.
std::string overlaySourceDetail(const SourceDetailInputs& in) {
    const auto nameOr = [](const auto& value, const char* fallback) { return value ? value->name : std::string(fallback); };
    std::string detail;
    if (core::usesApplicationSelection(in.sourceMode)) {
        std::string frontmost = "None";
        // An application outside the selection is not named: with one in front and nothing
        // captured, the text is "Frontmost: Excluded app · Captured: None".
        if (in.frontmostApplication) frontmost = in.frontmostApplicationIsSelected ? in.frontmostApplication->name : "Excluded app";
        detail = "Frontmost: " + frontmost + " \u00b7 Captured: " + nameOr(in.capturedApplication, "None");
    } else if (core::usesAllowedDisplaySelection(in.sourceMode)) {
        detail = "Pointer: " + nameOr(in.currentCursorDisplay, "Unknown") + " \u00b7 Captured: " + nameOr(in.activeDisplay, "None");
    } else {
        detail = "Captured: " + nameOr(in.activeDisplay, "None");
    }
    // The lock's status goes in front of whichever text was built, so it leads the line in all
    // source modes.
    if (in.captureLockStatusText) detail = *in.captureLockStatusText + " \u00b7 " + detail;
    return detail;
}

// Builds on the visible detail, so the two cannot drift apart. Without a lock status it is that
// same text; with one, the lock's help follows as a sentence of its own.
std::string overlaySourceDetailHelp(const SourceDetailInputs& in) {
    const std::string detail = overlaySourceDetail(in);
    if (!in.captureLockStatusText) return detail;
    return detail + ". " + in.captureLockHelp.value_or(std::string()) + ".";
}

// A session's own mode wins over the selection, which describes only the next start.
core::RecordingSessionMode shownMode(const SessionModel& session) {
    return session.activeSessionMode().value_or(session.selectedSessionMode());
}

}  // namespace zentavo::app::surface
