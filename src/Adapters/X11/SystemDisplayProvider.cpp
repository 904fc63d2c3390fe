/*
 * Reads the X server's monitors and describes each in two coordinate spaces that share the main
 * monitor as reference, one growing down and one growing up. Reading and conversion are separate:
 * the static conversion works on any monitor list, while the live calls fetch a fresh list each
 * time and cache nothing. Identifier lookup goes through the same descriptors, so it agrees with
 * what a listing would report.
 */
#include "Adapters/X11/SystemDisplayProvider.h"

#include "Platform/X11/X11Monitor.h"
#include "Platform/X11/X11Session.h"

#include <algorithm>

namespace zentavo::platform {

SystemDisplayProvider::SystemDisplayProvider() : SystemDisplayProvider(platform::X11Session::shared()) {}

SystemDisplayProvider::SystemDisplayProvider(std::shared_ptr<platform::X11Session> session) : session_(std::move(session)) {}

std::vector<core::DisplayDescriptor> SystemDisplayProvider::displays() {
    const auto connection = session_->connection();
    if (!connection) return {};
    return descriptors(platform::readMonitors(*connection));
}

std::vector<core::DisplayDescriptor> SystemDisplayProvider::descriptors(const std::vector<platform::X11Monitor>& monitors) {
    std::vector<core::DisplayDescriptor> result;
    if (monitors.empty()) return result;
    const auto main = std::find_if(monitors.begin(), monitors.end(), [](const platform::X11Monitor& m) { return m.isPrimary; });
    // The origin falls back to the first monitor when none is marked primary, though that
    // descriptor's own primary flag stays false. The empty list has to be turned away before this,
    // because front() needs an element.
    const platform::X11Rect origin = (main != monitors.end() ? *main : monitors.front()).bounds;
    result.reserve(monitors.size());
    for (const auto& monitor : monitors) {
        const double width = monitor.bounds.width;
        const double height = monitor.bounds.height;
        // Top-left space: X's root coordinates moved so the main display's corner is the origin.
        const double x = static_cast<double>(monitor.bounds.x) - origin.x;
        const double y = static_cast<double>(monitor.bounds.y) - origin.y;
        // Beside a 1920x1080 main monitor at (0, 0), a 1280x1024 one at (1920, 0) gets bounds
        // starting at (1920, 0), while its flipped frame starts at y = 1080 - (0 + 1024) = 56.
        const core::Rect bounds(x, y, width, height);
        // Bottom-left space: the same area flipped about the main display's height.
        const core::Rect frame(x, static_cast<double>(origin.height) - (y + height), width, height);
        std::optional<std::string_view> identifier;
        if (monitor.hardwareUuid) identifier = *monitor.hardwareUuid;
        // X11 has no backing scale: points are pixels.
        result.emplace_back(monitor.id, monitor.name, frame, bounds, core::Size{width, height}, 1.0, identifier,
                            static_cast<double>(monitor.rotationDegrees), monitor.isPrimary);
    }
    return result;
}

std::string SystemDisplayProvider::systemPersistentIdentifier(std::uint32_t displayID) {
    for (const auto& display : displays()) {
        if (display.id == displayID) return display.persistentIdentifier;
    }
    // Reached for an unknown number and also when the server gave no monitors, so the caller gets
    // an identifier either way and cannot tell the two cases apart.
    return core::DisplayDescriptor::numberedIdentifier(displayID);
}

}  // namespace zentavo::platform
