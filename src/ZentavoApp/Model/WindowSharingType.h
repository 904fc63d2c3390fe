#pragma once

namespace zentavo::app {

// Whether a window of the recorder may appear in what the screen is shared as.
// X11 has no per-window sharing flag that other clients honour: the recorder's own capture
// keeps its windows out through its content filter, and a meeting application that captures
// the screen itself sees every mapped window. The value is still kept and handed to the
// windows, so the rule "none while a live session runs" is in one place and testable.
enum class WindowSharingType { none, readOnly };

}  // namespace zentavo::app
