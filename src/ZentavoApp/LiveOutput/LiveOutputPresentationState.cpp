/*
 * Maps a presentation state to the title and detail line that a slate paints, using fixed text
 * except for an error, whose detail is the message carried by the state. The switch has no
 * default, and both strings stay empty if the kind matches none of its cases.
 */
#include "ZentavoApp/LiveOutput/LiveOutputPresentationState.h"

namespace zentavo::app {

SlateContent::SlateContent(const LiveOutputPresentationState& state) {
    using Kind = LiveOutputPresentationState::Kind;
    switch (state.kind) {
    case Kind::idle:
        title = "Zentavo Live";
        detail = "Live sharing is not active.";
        return;
    case Kind::ready:
        title = "Ready to share";
        detail = "Choose Zentavo Live in your meeting app.";
        return;
    case Kind::paused:
        title = "Sharing paused";
        detail = "Your captured content is hidden.";
        return;
    case Kind::resuming:
        title = "Resuming live sharing";
        detail = "Waiting for a new, safe video frame.";
        return;
    case Kind::live:
        title = "Zentavo Live";
        detail = "Live sharing is active.";
        return;
    case Kind::ended:
        title = "Zentavo sharing has ended";
        detail = "You can stop sharing this window in your meeting app.";
        return;
    case Kind::error:
        title = "Live sharing unavailable";
        // Copied as it stands, so an error state made with an empty message shows the title alone.
        detail = state.message;
        return;
    }
}

}  // namespace zentavo::app
