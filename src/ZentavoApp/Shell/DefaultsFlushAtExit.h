#pragma once

class QGuiApplication;

namespace zentavo::platform {
class UserDefaults;
}

namespace zentavo::app {

// The defaults are written behind, a moment after each change; what the user set just before
// the process ends still reaches the disk. Quitting writes it as the event loop ends, and the end
// of the desktop session too: the session manager's request to save, and SIGTERM or SIGHUP,
// which then end the process as they did before (a GUI thread that does not answer within 5 s is
// ended by the alarm that follows the signal). A write that fails then is logged and told on
// standard error, naming the file.
void flushDefaultsAtExit(platform::UserDefaults& defaults, QGuiApplication& application);

}  // namespace zentavo::app
