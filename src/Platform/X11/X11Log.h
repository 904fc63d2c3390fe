#pragma once

#include <functional>
#include <string>

namespace zentavo::platform {

// Faults the X11 readers survive (a window that vanished, a property of the wrong type, a lost
// server) are reported here. The readers run on every pointer tick, so a fault that repeats is
// written once per minute, not once per tick.
void logX11Fault(const std::string& message);

// Replaces the sink (the system log by default); tests capture faults with it. Pass {} to restore.
void setX11FaultSink(std::function<void(const std::string&)> sink);

}  // namespace zentavo::platform
