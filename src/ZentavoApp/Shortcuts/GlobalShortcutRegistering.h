#pragma once

#include "ZentavoApp/Shortcuts/ShortcutSettings.h"

#include <functional>
#include <optional>
#include <string>

namespace zentavo::app {

// Installs the four global shortcuts. Every registration replaces the previous one; a failed
// one leaves no shortcut active. The handler is called on the main actor, after the key
// event has been handled, once per recognised press.
class GlobalShortcutRegistering {
public:
    virtual ~GlobalShortcutRegistering() = default;
    // Absent on success, otherwise the text to show. Waits on the display server's answers: the
    // application model calls it off the GUI thread, one registration at a time.
    virtual std::optional<std::string> registerShortcuts(const ShortcutSettings& settings,
                                                         std::function<void(ShortcutAction)> handler) = 0;
};

}  // namespace zentavo::app
