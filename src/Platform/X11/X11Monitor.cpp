#include "Platform/X11/X11Monitor.h"

#include "Platform/X11/Edid.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11Log.h"

#include <xcb/randr.h>

#include <algorithm>
#include <map>
#include <span>

namespace zentavo::platform {

namespace {

constexpr std::uint32_t kVirtualMonitorBit = 0x80000000u;
// EDIDs are 128 bytes per block; 8 blocks cover every monitor seen in practice.
constexpr std::uint32_t kEdidReadLongs = 8 * 128 / 4;

std::int32_t clockwiseDegrees(std::uint16_t rotation) {
    // RandR rotates counter-clockwise.
    if (rotation & XCB_RANDR_ROTATION_ROTATE_90) return 270;
    if (rotation & XCB_RANDR_ROTATION_ROTATE_180) return 180;
    if (rotation & XCB_RANDR_ROTATION_ROTATE_270) return 90;
    return 0;
}

// Makes exactly one monitor primary: RandR may report none (no primary output set), and
// everything that converts coordinates needs a main display.
void settlePrimary(std::vector<X11Monitor>& monitors) {
    if (monitors.empty()) return;
    auto primary = std::find_if(monitors.begin(), monitors.end(), [](const X11Monitor& m) { return m.isPrimary; });
    if (primary == monitors.end()) {
        primary = std::find_if(monitors.begin(), monitors.end(), [](const X11Monitor& m) { return m.bounds.contains(0, 0); });
        if (primary == monitors.end()) primary = monitors.begin();
    }
    for (auto it = monitors.begin(); it != monitors.end(); ++it) it->isPrimary = it == primary;
}

std::vector<X11Monitor> wholeScreen(X11Connection& connection) {
    xcb_connection_t* c = connection.raw();
    X11Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, connection.root()), nullptr));
    if (!geometry) return {};
    X11Monitor monitor;
    monitor.id = connection.root();
    monitor.name = "Screen";
    monitor.bounds = {0, 0, geometry->width, geometry->height};
    monitor.isPrimary = true;
    return {monitor};
}

std::vector<X11Monitor> randrMonitors(X11Connection& connection) {
    xcb_connection_t* c = connection.raw();
    // Two round trips: the monitors with the CRTC list, then everything about them at once.
    const auto monitorsCookie = xcb_randr_get_monitors(c, connection.root(), 1);
    const auto resourcesCookie = xcb_randr_get_screen_resources_current(c, connection.root());
    X11Reply<xcb_randr_get_monitors_reply_t> reply(xcb_randr_get_monitors_reply(c, monitorsCookie, nullptr));
    X11Reply<xcb_randr_get_screen_resources_current_reply_t> resources(
        xcb_randr_get_screen_resources_current_reply(c, resourcesCookie, nullptr));
    if (!reply) {
        logX11Fault("RandR did not list the monitors");
        return {};
    }

    struct Pending {
        X11Monitor monitor;
        xcb_randr_output_t output = XCB_NONE;
        xcb_randr_get_output_info_cookie_t info{};
        xcb_randr_get_output_property_cookie_t edid{};
        xcb_atom_t nameAtom = XCB_NONE;
        std::optional<std::string> knownName;  // the monitor's name, when asked before
        xcb_get_atom_name_cookie_t monitorName{};
    };
    std::vector<Pending> pending;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0; xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t* info = it.data;
        Pending entry;
        entry.monitor.bounds = {info->x, info->y, info->width, info->height};
        entry.monitor.isPrimary = info->primary != 0;
        const int outputCount = xcb_randr_monitor_info_outputs_length(info);
        if (outputCount > 0) entry.output = xcb_randr_monitor_info_outputs(info)[0];
        entry.monitor.id = entry.output != XCB_NONE ? entry.output : (kVirtualMonitorBit | info->name);
        entry.nameAtom = info->name;
        entry.knownName = connection.knownAtomName(info->name);
        if (!entry.knownName) entry.monitorName = xcb_get_atom_name(c, info->name);
        if (entry.output != XCB_NONE) {
            entry.info = xcb_randr_get_output_info(c, entry.output, XCB_CURRENT_TIME);
            entry.edid = xcb_randr_get_output_property(c, entry.output, connection.atoms().edid, XCB_ATOM_ANY, 0,
                                                       kEdidReadLongs, 0, 0);
        }
        pending.push_back(entry);
    }
    std::map<xcb_randr_crtc_t, xcb_randr_get_crtc_info_cookie_t> crtcCookies;
    if (resources) {
        const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(resources.get());
        const int crtcCount = xcb_randr_get_screen_resources_current_crtcs_length(resources.get());
        for (int i = 0; i < crtcCount; ++i) {
            crtcCookies.emplace(crtcs[i], xcb_randr_get_crtc_info(c, crtcs[i], resources->config_timestamp));
        }
    }

    std::map<xcb_randr_crtc_t, std::uint16_t> rotations;
    for (const auto& [crtc, cookie] : crtcCookies) {
        X11Reply<xcb_randr_get_crtc_info_reply_t> info(xcb_randr_get_crtc_info_reply(c, cookie, nullptr));
        if (info) rotations[crtc] = info->rotation;
    }

    for (std::size_t i = 0; i < pending.size(); ++i) {
        Pending& entry = pending[i];
        std::string monitorName;
        if (entry.knownName) {
            monitorName = std::move(*entry.knownName);
        } else {
            X11Reply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(c, entry.monitorName, nullptr));
            if (name) {
                monitorName.assign(xcb_get_atom_name_name(name.get()), static_cast<std::size_t>(xcb_get_atom_name_name_length(name.get())));
                connection.rememberAtomName(entry.nameAtom, monitorName);
            }
        }
        entry.monitor.connectorName = monitorName;
        if (entry.output == XCB_NONE) {
            entry.monitor.name = monitorName;
            if (!monitorName.empty()) entry.monitor.hardwareUuid = displayUuidFromConnector(monitorName);
            continue;
        }
        X11Reply<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(c, entry.info, nullptr));
        X11Reply<xcb_randr_get_output_property_reply_t> edid(xcb_randr_get_output_property_reply(c, entry.edid, nullptr));
        if (!info) {
            // The output went away between the two requests; keep what the monitor list said.
            logX11Fault("a RandR output vanished while the monitors were read");
        } else {
            entry.monitor.connectorName.assign(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                                               static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info.get())));
            if (const auto rotation = rotations.find(info->crtc); rotation != rotations.end()) {
                entry.monitor.rotationDegrees = clockwiseDegrees(rotation->second);
            }
        }
        entry.monitor.name = entry.monitor.connectorName;
        std::span<const std::uint8_t> edidBytes;
        if (edid && edid->format == 8) {
            edidBytes = {xcb_randr_get_output_property_data(edid.get()),
                         static_cast<std::size_t>(xcb_randr_get_output_property_data_length(edid.get()))};
        }
        const auto parsed = Edid::parse(edidBytes);
        if (parsed) {
            if (!parsed->monitorName.empty()) entry.monitor.name = parsed->monitorName;
            entry.monitor.hardwareUuid = displayUuidFromEdid(edidBytes, entry.monitor.connectorName);
        } else if (!edidBytes.empty()) {
            logX11Fault("output " + entry.monitor.connectorName + " reports an EDID without a valid header");
        }
        if (!entry.monitor.hardwareUuid && !entry.monitor.connectorName.empty()) {
            entry.monitor.hardwareUuid = displayUuidFromConnector(entry.monitor.connectorName);
        }
    }

    std::vector<X11Monitor> monitors;
    monitors.reserve(pending.size());
    for (auto& entry : pending) monitors.push_back(std::move(entry.monitor));
    return monitors;
}

}  // namespace

std::vector<X11Monitor> readMonitors(X11Connection& connection) {
    if (connection.hasError()) {
        logX11Fault("the X server connection is broken; no displays can be read");
        return {};
    }
    auto monitors = connection.hasRandrMonitors() ? randrMonitors(connection) : wholeScreen(connection);
    settlePrimary(monitors);
    return monitors;
}

}  // namespace zentavo::platform
