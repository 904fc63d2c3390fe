#pragma once

class QCoreApplication;

namespace zentavo::app {

// Installs the main actor on the Qt GUI thread: every work item is queued to the
// application's event loop (never run inline), so coroutines on the main actor interleave
// with event handling only at their suspension points.
void installGuiMainActor(QCoreApplication& application);

}  // namespace zentavo::app
