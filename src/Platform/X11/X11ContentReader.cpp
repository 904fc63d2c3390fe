#include "Platform/X11/X11ContentReader.h"

#include "Platform/X11/DesktopEntryCatalog.h"
#include "Platform/X11/DesktopEntryIndex.h"
#include "Platform/X11/X11ClientProcesses.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11Log.h"
#include "Platform/X11/X11ProcessIdentity.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <tuple>

namespace zentavo::platform {

namespace {

// Lists longer than this are not read in full; no real desktop comes near it.
constexpr std::uint32_t kMaxListLongs = 1u << 16;
constexpr std::uint32_t kMaxTextLongs = 4096;  // titles up to 16 KiB

using PropertyReply = X11Reply<xcb_get_property_reply_t>;

std::string hex(std::uint32_t value) {
    std::ostringstream stream;
    stream << "0x" << std::hex << value;
    return stream.str();
}

xcb_get_property_cookie_t requestProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                          std::uint32_t longs = kMaxTextLongs) {
    return xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, longs);
}

PropertyReply takeProperty(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    return PropertyReply(xcb_get_property_reply(c, cookie, nullptr));
}

// 32-bit items of a property, or nothing when it is absent or has another type or format.
std::vector<std::uint32_t> longsOf(const PropertyReply& reply, xcb_atom_t type) {
    if (!reply || reply->type != type || reply->format != 32) return {};
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return {data, data + xcb_get_property_value_length(reply.get()) / 4};
}

// The process a _NET_WM_PID names: one CARDINAL that a process number can be (1 to 2^31-1).
std::optional<std::int32_t> claimedProcessOf(const PropertyReply& reply) {
    const auto claimed = longsOf(reply, XCB_ATOM_CARDINAL);
    if (claimed.size() != 1 || claimed[0] == 0 || claimed[0] > 0x7fffffffu) return std::nullopt;
    return static_cast<std::int32_t>(claimed[0]);
}

std::string latin1ToUtf8(const char* data, std::size_t size) {
    std::string text;
    text.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        if (byte < 0x80) {
            text.push_back(static_cast<char>(byte));
        } else {
            text.push_back(static_cast<char>(0xc0 | (byte >> 6)));
            text.push_back(static_cast<char>(0x80 | (byte & 0x3f)));
        }
    }
    return text;
}

// Replaces bytes that are not valid UTF-8 with U+FFFD, so a client's garbage never reaches
// code that expects text.
std::string validUtf8(const char* data, std::size_t size) {
    std::string text;
    text.reserve(size);
    std::size_t i = 0;
    while (i < size) {
        const auto byte = static_cast<unsigned char>(data[i]);
        std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xe ? 3 : (byte >> 3) == 0x1e ? 4 : 0;
        bool valid = length > 0 && i + length <= size;
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = (static_cast<unsigned char>(data[i + k]) >> 6) == 0x2;
        }
        if (valid) {
            text.append(data + i, length);
            i += length;
        } else {
            text += "\xef\xbf\xbd";
            ++i;
        }
    }
    return text;
}

// Text of a property in any of the string encodings; a trailing NUL is dropped.
std::optional<std::string> textOf(const PropertyReply& reply, const X11Atoms& atoms) {
    if (!reply || reply->format != 8 || reply->type == XCB_NONE) return std::nullopt;
    const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
    auto size = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
    while (size > 0 && data[size - 1] == '\0') --size;
    if (reply->type == atoms.utf8String) return validUtf8(data, size);
    if (reply->type == XCB_ATOM_STRING) return latin1ToUtf8(data, size);
    return std::nullopt;
}

X11WindowType typeOf(const std::vector<std::uint32_t>& types, const X11Atoms& a, bool overrideRedirect) {
    const std::pair<xcb_atom_t, X11WindowType> known[] = {
        {a.netWmWindowTypeNormal, X11WindowType::normal},      {a.netWmWindowTypeDialog, X11WindowType::dialog},
        {a.netWmWindowTypeUtility, X11WindowType::utility},    {a.netWmWindowTypeToolbar, X11WindowType::toolbar},
        {a.netWmWindowTypeMenu, X11WindowType::menu},          {a.netWmWindowTypeSplash, X11WindowType::splash},
        {a.netWmWindowTypeDock, X11WindowType::dock},          {a.netWmWindowTypeDesktop, X11WindowType::desktop},
        {a.netWmWindowTypeDropdownMenu, X11WindowType::dropdownMenu},
        {a.netWmWindowTypePopupMenu, X11WindowType::popupMenu}, {a.netWmWindowTypeTooltip, X11WindowType::tooltip},
        {a.netWmWindowTypeNotification, X11WindowType::notification},
        {a.netWmWindowTypeCombo, X11WindowType::combo},        {a.netWmWindowTypeDnd, X11WindowType::dnd},
    };
    // The first type the layer knows wins; later ones are the client's fallbacks.
    for (const auto type : types) {
        for (const auto& [atom, value] : known) {
            if (atom != XCB_NONE && atom == type) return value;
        }
    }
    return overrideRedirect ? X11WindowType::popupMenu : X11WindowType::normal;
}

// Bands follow the usual desktop stacking: desktop, normal windows, keep-above and utility
// panels, docks, notifications, menus and tooltips, drag icons.
std::int32_t layerOf(X11WindowType type, bool above, bool below) {
    switch (type) {
    case X11WindowType::desktop: return -2000;
    case X11WindowType::dock: return 20;
    case X11WindowType::notification: return 23;
    case X11WindowType::dropdownMenu:
    case X11WindowType::popupMenu:
    case X11WindowType::combo:
    case X11WindowType::menu: return 101;
    case X11WindowType::tooltip: return 102;
    case X11WindowType::dnd: return 500;
    case X11WindowType::utility:
    case X11WindowType::toolbar: return 3;
    case X11WindowType::normal:
    case X11WindowType::dialog:
    case X11WindowType::splash: break;
    }
    if (above) return 3;
    if (below) return -1;
    return 0;
}

// What names a window's application (WM_CLASS, the desktop-entry hints) and the window it
// belongs to (WM_TRANSIENT_FOR), asked for alike by every read of a window.
struct NameCookies {
    xcb_get_property_cookie_t windowClass{}, gtkId{}, kdeFile{}, transientFor{};
};

NameCookies requestNames(X11Connection& connection, xcb_window_t window) {
    xcb_connection_t* c = connection.raw();
    const X11Atoms& a = connection.atoms();
    return {requestProperty(c, window, XCB_ATOM_WM_CLASS, 256), requestProperty(c, window, a.gtkApplicationId, 256),
            requestProperty(c, window, a.kdeNetWmDesktopFile, 256), requestProperty(c, window, XCB_ATOM_WM_TRANSIENT_FOR, 1)};
}

struct ReadNames {
    WindowNames names;
    xcb_window_t transientFor = XCB_NONE;  // none where absent or not one window
};

// Takes every reply; nothing when the window is gone.
std::optional<ReadNames> collectNames(X11Connection& connection, const NameCookies& cookies) {
    xcb_connection_t* c = connection.raw();
    const X11Atoms& a = connection.atoms();
    const PropertyReply windowClass = takeProperty(c, cookies.windowClass);
    const PropertyReply gtkId = takeProperty(c, cookies.gtkId);
    const PropertyReply kdeFile = takeProperty(c, cookies.kdeFile);
    const PropertyReply transientFor = takeProperty(c, cookies.transientFor);
    if (!windowClass) return std::nullopt;
    ReadNames read;
    WindowNames& names = read.names;
    if (auto text = textOf(windowClass, a)) {
        const auto nul = text->find('\0');
        names.instanceName = text->substr(0, nul);
        if (nul != std::string::npos) {
            const auto rest = text->substr(nul + 1);
            names.className = rest.substr(0, rest.find('\0'));
        }
    }
    names.desktopHint = textOf(gtkId, a).value_or(std::string());
    if (names.desktopHint.empty()) {
        names.desktopHint = textOf(kdeFile, a).value_or(std::string());
        if (names.desktopHint.size() > 8 && names.desktopHint.ends_with(".desktop")) names.desktopHint.resize(names.desktopHint.size() - 8);
    }
    if (const auto owner = longsOf(transientFor, XCB_ATOM_WINDOW); owner.size() == 1) read.transientFor = owner[0];
    return read;
}

struct DetailCookies {
    xcb_window_t window = XCB_NONE;
    bool managed = false;
    xcb_get_window_attributes_cookie_t attributes{};
    xcb_get_geometry_cookie_t geometry{};
    xcb_translate_coordinates_cookie_t position{};
    NameCookies names;
    xcb_get_property_cookie_t netName{}, name{}, type{}, state{}, extents{}, pid{};
};

DetailCookies requestDetails(X11Connection& connection, xcb_window_t window, bool managed) {
    xcb_connection_t* c = connection.raw();
    const X11Atoms& a = connection.atoms();
    DetailCookies cookies;
    cookies.window = window;
    cookies.managed = managed;
    cookies.attributes = xcb_get_window_attributes(c, window);
    cookies.geometry = xcb_get_geometry(c, window);
    cookies.position = xcb_translate_coordinates(c, window, connection.root(), 0, 0);
    cookies.netName = requestProperty(c, window, a.netWmName);
    cookies.name = requestProperty(c, window, XCB_ATOM_WM_NAME);
    cookies.names = requestNames(connection, window);
    cookies.type = requestProperty(c, window, a.netWmWindowType, 64);
    cookies.state = requestProperty(c, window, a.netWmState, 64);
    cookies.extents = requestProperty(c, window, a.netFrameExtents, 4);
    cookies.pid = requestProperty(c, window, a.netWmPid, 1);
    return cookies;
}

struct Details {
    X11Window window;
    std::optional<std::int32_t> claimedProcessId;  // _NET_WM_PID
};

// Collects every reply, also after a failure, so no reply is left queued on the connection.
std::optional<Details> collectDetails(X11Connection& connection, const DetailCookies& cookies,
                                      std::optional<std::uint32_t> activeWindow) {
    xcb_connection_t* c = connection.raw();
    const X11Atoms& a = connection.atoms();
    X11Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, cookies.attributes, nullptr));
    X11Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, cookies.geometry, nullptr));
    X11Reply<xcb_translate_coordinates_reply_t> position(xcb_translate_coordinates_reply(c, cookies.position, nullptr));
    const PropertyReply netName = takeProperty(c, cookies.netName);
    const PropertyReply name = takeProperty(c, cookies.name);
    auto names = collectNames(connection, cookies.names);
    const PropertyReply type = takeProperty(c, cookies.type);
    const PropertyReply state = takeProperty(c, cookies.state);
    const PropertyReply extents = takeProperty(c, cookies.extents);
    const PropertyReply pid = takeProperty(c, cookies.pid);
    if (!attributes || !geometry || !position) {
        // Closed between the list and this read: it is simply no longer there.
        return std::nullopt;
    }

    Details details;
    X11Window& w = details.window;
    w.id = cookies.window;
    w.isManaged = cookies.managed;
    w.title = textOf(netName, a).value_or(textOf(name, a).value_or(std::string()));
    if (netName && netName->type != XCB_NONE && !textOf(netName, a)) {
        logX11Fault("window " + hex(w.id) + " has a _NET_WM_NAME that is not UTF-8 text");
    }
    if (names) {
        w.instanceName = std::move(names->names.instanceName);
        w.className = std::move(names->names.className);
        w.desktopHint = std::move(names->names.desktopHint);
    }
    const auto typeAtoms = longsOf(type, XCB_ATOM_ATOM);
    if (type && type->type != XCB_NONE && typeAtoms.empty()) {
        logX11Fault("window " + hex(w.id) + " has a _NET_WM_WINDOW_TYPE that is not a list of atoms");
    }
    w.type = typeOf(typeAtoms, a, attributes->override_redirect != 0);
    bool hidden = false, above = false, below = false;
    for (const auto atom : longsOf(state, XCB_ATOM_ATOM)) {
        hidden = hidden || atom == a.netWmStateHidden;
        above = above || atom == a.netWmStateAbove;
        below = below || atom == a.netWmStateBelow;
        w.skipTaskbar = w.skipTaskbar || atom == a.netWmStateSkipTaskbar;
    }
    w.layer = layerOf(w.type, above, below);
    w.isOnScreen = attributes->map_state == XCB_MAP_STATE_VIEWABLE && !hidden;
    w.isActive = activeWindow && *activeWindow == w.id;

    std::int32_t left = 0, right = 0, top = 0, bottom = 0;
    if (const auto frame = longsOf(extents, XCB_ATOM_CARDINAL); frame.size() == 4) {
        // Decorations wider than a screen are a client's or manager's bug, not a frame.
        const auto sane = [](std::uint32_t v) { return static_cast<std::int32_t>(std::min<std::uint32_t>(v, 4096)); };
        left = sane(frame[0]);
        right = sane(frame[1]);
        top = sane(frame[2]);
        bottom = sane(frame[3]);
    }
    const std::int32_t border = geometry->border_width;
    w.frame = {position->dst_x - border - left, position->dst_y - border - top,
               geometry->width + 2 * border + left + right, geometry->height + 2 * border + top + bottom};

    if (const auto claimed = claimedProcessOf(pid)) {
        details.claimedProcessId = claimed;
    } else if (pid && pid->type != XCB_NONE) {
        logX11Fault("window " + hex(w.id) + " has a malformed _NET_WM_PID");
    }
    return details;
}

bool processExists(std::int32_t pid) {
    std::error_code error;
    return std::filesystem::exists("/proc/" + std::to_string(pid), error);
}

// The clients a _NET_CLIENT_LIST_STACKING reply lists, front to back, each once.
std::vector<xcb_window_t> clientsFrontToBack(const PropertyReply& stacking) {
    auto listed = longsOf(stacking, XCB_ATOM_WINDOW);
    std::reverse(listed.begin(), listed.end());
    std::vector<xcb_window_t> clients;
    clients.reserve(listed.size());
    std::set<std::uint32_t> seen;
    for (const auto window : listed) {
        if (window != XCB_NONE && seen.insert(window).second) clients.push_back(window);
    }
    return clients;
}

// The windows whose details `requested` asked for, in that order, each with its owner; a window
// gone is left out. The window manager's process, when `check` names its window, lands in
// `windowManagerProcess`.
std::vector<X11Window> collectWindows(X11Connection& connection, const std::vector<DetailCookies>& requested,
                                      std::optional<std::uint32_t> activeWindow, bool excludeDesktopWindows,
                                      std::optional<xcb_window_t> check = std::nullopt,
                                      std::optional<std::int32_t>* windowManagerProcess = nullptr);

X11WindowListing readPass(X11Connection& connection, bool excludeDesktopWindows) {
    X11WindowListing pass;
    if (connection.hasError()) {
        logX11Fault("the X server connection is broken; no windows can be read");
        return pass;
    }
    xcb_connection_t* c = connection.raw();
    const X11Atoms& a = connection.atoms();
    const xcb_window_t root = connection.root();

    const auto stackingCookie = requestProperty(c, root, a.netClientListStacking, kMaxListLongs);
    const auto activeCookie = requestProperty(c, root, a.netActiveWindow, 1);
    const auto checkCookie = requestProperty(c, root, a.netSupportingWmCheck, 1);
    const auto treeCookie = xcb_query_tree(c, root);
    const PropertyReply stackingReply = takeProperty(c, stackingCookie);
    const auto active = longsOf(takeProperty(c, activeCookie), XCB_ATOM_WINDOW);
    const auto check = longsOf(takeProperty(c, checkCookie), XCB_ATOM_WINDOW);
    X11Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, treeCookie, nullptr));
    if (!active.empty() && active[0] != XCB_NONE) pass.activeWindow = active[0];

    const bool hasWindowManager = !check.empty() && stackingReply && stackingReply->type == XCB_ATOM_WINDOW;
    pass.windowManagerListsClients = hasWindowManager;
    std::vector<xcb_window_t> children;  // front to back
    if (tree) {
        const xcb_window_t* list = xcb_query_tree_children(tree.get());
        children.assign(list, list + xcb_query_tree_children_length(tree.get()));
        std::reverse(children.begin(), children.end());
    }

    // Managed clients come with all their details at once; root children are first only asked
    // whether they bypass the window manager (or, without one, whether they are mapped).
    std::vector<DetailCookies> managedCookies;
    if (hasWindowManager) {
        for (const auto window : clientsFrontToBack(stackingReply)) managedCookies.push_back(requestDetails(connection, window, true));
    }
    std::vector<xcb_get_window_attributes_cookie_t> childCookies;
    childCookies.reserve(children.size());
    for (const auto child : children) childCookies.push_back(xcb_get_window_attributes(c, child));

    std::vector<xcb_window_t> candidates;
    for (std::size_t i = 0; i < children.size(); ++i) {
        X11Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, childCookies[i], nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        if (!hasWindowManager || attributes->override_redirect) candidates.push_back(children[i]);
    }
    // Still the root's own? A window moved into another client's window (embedded) after the
    // root's children were listed reads as viewable there, and would be listed as a top-level
    // window of its process that no later pass shows again.
    std::vector<xcb_query_tree_cookie_t> parentCookies;
    parentCookies.reserve(candidates.size());
    for (const auto window : candidates) parentCookies.push_back(xcb_query_tree(c, window));
    std::vector<xcb_window_t> extra;  // override-redirect windows, or every window without a manager
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        X11Reply<xcb_query_tree_reply_t> placed(xcb_query_tree_reply(c, parentCookies[i], nullptr));
        if (placed && placed->parent == root) extra.push_back(candidates[i]);
    }
    std::vector<DetailCookies> requested;
    requested.reserve(extra.size() + managedCookies.size());
    for (const auto window : extra) requested.push_back(requestDetails(connection, window, false));
    requested.insert(requested.end(), managedCookies.begin(), managedCookies.end());
    pass.windows = collectWindows(connection, requested, pass.activeWindow, excludeDesktopWindows,
                                  check.empty() ? std::nullopt : std::optional<xcb_window_t>(check[0]), &pass.windowManagerProcess);
    return pass;
}

std::vector<X11Window> collectWindows(X11Connection& connection, const std::vector<DetailCookies>& requested,
                                      std::optional<std::uint32_t> activeWindow, bool excludeDesktopWindows,
                                      std::optional<xcb_window_t> check, std::optional<std::int32_t>* windowManagerProcess) {
    xcb_connection_t* c = connection.raw();
    std::vector<Details> collected;
    collected.reserve(requested.size());
    for (const auto& cookies : requested) {
        if (auto details = collectDetails(connection, cookies, activeWindow)) collected.push_back(std::move(*details));
    }

    std::set<std::uint32_t> clients;
    for (const auto& details : collected) clients.insert(connection.clientOf(details.window.id));
    if (check) clients.insert(connection.clientOf(*check));
    const auto processes = readClientProcesses(connection, clients);
    if (check && windowManagerProcess) {
        if (auto it = processes.find(connection.clientOf(*check)); it != processes.end()) *windowManagerProcess = it->second;
    }

    std::vector<X11Window> windows;
    windows.reserve(collected.size());
    for (auto& details : collected) {
        X11Window& window = details.window;
        if (excludeDesktopWindows && window.type == X11WindowType::desktop) continue;
        if (auto it = processes.find(connection.clientOf(window.id)); it != processes.end()) {
            window.processId = it->second;
            // A claim naming a process that is gone is no fault: a client that just quit leaves its
            // windows' claims behind while the server may already have handed its resource range
            // to a newer connection.
            if (details.claimedProcessId && *details.claimedProcessId != it->second && processExists(*details.claimedProcessId)) {
                // Nor is one whose window went while it was read: its client closed its connection
                // (the process may not be reaped yet) and the resource range the owner was asked
                // for now belongs to another connection. The window is gone; it is not listed.
                X11Reply<xcb_get_window_attributes_reply_t> still(
                    xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window.id), nullptr));
                if (!still) continue;
                logX11Fault("window " + hex(window.id) + " claims process " + std::to_string(*details.claimedProcessId) +
                            " but belongs to process " + std::to_string(it->second));
            }
        } else if (details.claimedProcessId && processExists(*details.claimedProcessId)) {
            // Only where the server cannot tell (no X-Resource 1.2): the client's own word.
            window.processId = details.claimedProcessId;
        }
        windows.push_back(std::move(window));
    }
    return windows;
}

bool isOrdinaryWindow(const X11Window& window) {
    return window.isManaged && !window.skipTaskbar &&
           (window.type == X11WindowType::normal || window.type == X11WindowType::dialog);
}

bool isDesktopComponent(const X11Window& window) {
    return window.type == X11WindowType::dock || window.type == X11WindowType::desktop;
}

// Ordinary application windows make a regular application; only docks and desktops a desktop
// component; anything else (utility panels, popups) an accessory.
X11ActivationPolicy policyOf(const std::vector<const X11Window*>& own) {
    if (std::any_of(own.begin(), own.end(), [](const X11Window* w) { return isOrdinaryWindow(*w); })) {
        return X11ActivationPolicy::regular;
    }
    if (std::all_of(own.begin(), own.end(), [](const X11Window* w) { return isDesktopComponent(*w); })) {
        return X11ActivationPolicy::prohibited;
    }
    return X11ActivationPolicy::accessory;
}

}  // namespace

std::map<std::int32_t, X11ActivationPolicy> X11ContentReader::activationPolicies() const {
    std::map<std::int32_t, X11ActivationPolicy> policies;
    X11Connection& connection = *connection_;
    if (connection.hasError()) return policies;
    xcb_connection_t* c = connection.raw();
    const X11Atoms& a = connection.atoms();
    const xcb_window_t root = connection.root();

    const auto stackingCookie = requestProperty(c, root, a.netClientListStacking, kMaxListLongs);
    const auto checkCookie = requestProperty(c, root, a.netSupportingWmCheck, 1);
    const auto treeCookie = xcb_query_tree(c, root);
    const PropertyReply stackingReply = takeProperty(c, stackingCookie);
    const auto check = longsOf(takeProperty(c, checkCookie), XCB_ATOM_WINDOW);
    X11Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, treeCookie, nullptr));
    const bool hasWindowManager = !check.empty() && stackingReply && stackingReply->type == XCB_ATOM_WINDOW;

    struct Light {
        X11Window window;
        xcb_get_property_cookie_t type{}, state{};
    };
    std::vector<Light> lights;
    const auto requestLight = [&](xcb_window_t id, bool managed) {
        Light light;
        light.window.id = id;
        light.window.isManaged = managed;
        light.type = requestProperty(c, id, a.netWmWindowType, 64);
        light.state = requestProperty(c, id, a.netWmState, 64);
        lights.push_back(light);
    };
    if (hasWindowManager) {
        for (const auto window : longsOf(stackingReply, XCB_ATOM_WINDOW)) {
            if (window != XCB_NONE) requestLight(window, true);
        }
    }
    std::vector<xcb_window_t> children;
    if (tree) {
        const xcb_window_t* list = xcb_query_tree_children(tree.get());
        children.assign(list, list + xcb_query_tree_children_length(tree.get()));
    }
    std::vector<xcb_get_window_attributes_cookie_t> childCookies;
    childCookies.reserve(children.size());
    for (const auto child : children) childCookies.push_back(xcb_get_window_attributes(c, child));
    std::vector<bool> overrideRedirect;
    const std::size_t managedCount = lights.size();
    for (std::size_t i = 0; i < children.size(); ++i) {
        X11Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, childCookies[i], nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        if (!hasWindowManager || attributes->override_redirect) {
            requestLight(children[i], false);
            overrideRedirect.push_back(attributes->override_redirect != 0);
        }
    }

    std::set<std::uint32_t> clients;
    for (auto& light : lights) clients.insert(connection.clientOf(light.window.id));
    if (!check.empty()) clients.insert(connection.clientOf(check[0]));
    const auto processes = readClientProcesses(connection, clients);

    std::map<std::int32_t, std::vector<X11Window>> byProcess;
    for (std::size_t i = 0; i < lights.size(); ++i) {
        Light& light = lights[i];
        const PropertyReply type = takeProperty(c, light.type);
        const PropertyReply state = takeProperty(c, light.state);
        const bool isOverrideRedirect = i >= managedCount && overrideRedirect[i - managedCount];
        light.window.type = typeOf(longsOf(type, XCB_ATOM_ATOM), a, isOverrideRedirect);
        for (const auto atom : longsOf(state, XCB_ATOM_ATOM)) {
            light.window.skipTaskbar = light.window.skipTaskbar || atom == a.netWmStateSkipTaskbar;
        }
        if (light.window.type == X11WindowType::desktop) continue;
        const auto owner = processes.find(connection.clientOf(light.window.id));
        if (owner == processes.end()) continue;
        byProcess[owner->second].push_back(light.window);
    }
    std::optional<std::int32_t> manager;
    if (!check.empty()) {
        if (const auto it = processes.find(connection.clientOf(check[0])); it != processes.end()) manager = it->second;
    }
    for (const auto& [pid, windows] : byProcess) {
        std::vector<const X11Window*> own;
        for (const auto& window : windows) own.push_back(&window);
        policies[pid] = manager == pid ? X11ActivationPolicy::prohibited : policyOf(own);
    }
    return policies;
}

X11ContentReader::X11ContentReader(std::shared_ptr<X11Connection> connection, std::shared_ptr<DesktopEntryIndex> desktopEntries)
    : connection_(std::move(connection)), desktopEntries_(std::move(desktopEntries)) {}

X11ShareableContent X11ContentReader::read(bool excludeDesktopWindows) const {
    X11ShareableContent content;
    X11WindowListing pass = readPass(*connection_, excludeDesktopWindows);
    content.displays = readMonitors(*connection_);
    content.activeWindow = pass.activeWindow;
    content.windows = std::move(pass.windows);
    content.applications = namedApplications(content.windows, pass.windowManagerProcess, {});
    return content;
}

std::vector<X11Window> X11ContentReader::windows(bool excludeDesktopWindows) const {
    return readPass(*connection_, excludeDesktopWindows).windows;
}

X11WindowListing X11ContentReader::listing(bool excludeDesktopWindows) const { return readPass(*connection_, excludeDesktopWindows); }

std::optional<std::vector<std::uint32_t>> X11ContentReader::clientStacking() const {
    if (connection_->hasError()) return std::nullopt;
    xcb_connection_t* c = connection_->raw();
    const X11Atoms& a = connection_->atoms();
    const auto stackingCookie = requestProperty(c, connection_->root(), a.netClientListStacking, kMaxListLongs);
    const auto checkCookie = requestProperty(c, connection_->root(), a.netSupportingWmCheck, 1);
    const PropertyReply stackingReply = takeProperty(c, stackingCookie);
    const auto check = longsOf(takeProperty(c, checkCookie), XCB_ATOM_WINDOW);
    if (check.empty() || !stackingReply || stackingReply->type != XCB_ATOM_WINDOW) return std::nullopt;
    return clientsFrontToBack(stackingReply);
}

std::vector<X11Window> X11ContentReader::readWindows(const std::vector<Listed>& listed, std::optional<std::uint32_t> activeWindow) const {
    if (connection_->hasError() || listed.empty()) return {};
    std::vector<DetailCookies> requested;
    requested.reserve(listed.size());
    for (const auto& window : listed) requested.push_back(requestDetails(*connection_, window.id, window.managed));
    return collectWindows(*connection_, requested, activeWindow, false);
}

std::optional<std::uint32_t> X11ContentReader::activeWindow() const {
    if (connection_->hasError()) return std::nullopt;
    xcb_connection_t* c = connection_->raw();
    const auto active = longsOf(takeProperty(c, requestProperty(c, connection_->root(), connection_->atoms().netActiveWindow, 1)),
                                XCB_ATOM_WINDOW);
    if (active.empty() || active[0] == XCB_NONE) return std::nullopt;
    return active[0];
}

std::optional<std::int32_t> X11ContentReader::windowManagerProcess() const {
    if (connection_->hasError()) return std::nullopt;
    xcb_connection_t* c = connection_->raw();
    const auto check = longsOf(
        takeProperty(c, requestProperty(c, connection_->root(), connection_->atoms().netSupportingWmCheck, 1)), XCB_ATOM_WINDOW);
    if (check.empty()) return std::nullopt;
    const auto processes = readClientProcesses(*connection_, {connection_->clientOf(check[0])});
    if (processes.empty()) return std::nullopt;
    return processes.begin()->second;
}

std::vector<X11Application> X11ContentReader::applications(std::vector<X11Window>& windows) const {
    return namedApplications(windows, windowManagerProcess(), {});
}

std::vector<X11Application> X11ContentReader::applications(std::vector<X11Window>& windows, std::optional<std::int32_t> windowManager,
                                                           const ProcessRecords& records) const {
    return namedApplications(windows, windowManager, records);
}

std::vector<X11Application> X11ContentReader::namedApplications(std::vector<X11Window>& windows,
                                                                std::optional<std::int32_t> windowManager,
                                                                const ProcessRecords& records) const {
    // Without an index (a reader made for a test) nothing is installed: a class then names its
    // window. With one, the lists wait for its first build, as a class cannot name anything
    // for certain before.
    static const auto nothingInstalled = std::make_shared<const DesktopEntryCatalog>(DesktopEntryCatalog::fromEntries({}));
    const std::shared_ptr<const DesktopEntryCatalog> catalog = desktopEntries_ ? desktopEntries_->waitForCatalog() : nothingInstalled;
    std::map<std::int32_t, std::optional<ProcessRecord>> read;
    const auto recordOf = [&](std::int32_t pid) -> const ProcessRecord* {
        if (records) return records(pid);
        auto known = read.find(pid);
        if (known == read.end()) known = read.emplace(pid, readProcessRecord(pid)).first;
        return known->second ? &*known->second : nullptr;
    };
    std::map<std::int32_t, std::optional<ProcessEvidence>> processes;
    const auto processOf = [&](std::int32_t pid) -> const std::optional<ProcessEvidence>& {
        if (const auto known = processes.find(pid); known != processes.end()) return known->second;
        std::optional<ProcessEvidence> evidence;
        if (const auto* record = recordOf(pid)) evidence = processEvidenceOf(*record);
        return processes.emplace(pid, std::move(evidence)).first->second;
    };
    const auto namesOf = [](const X11Window& w) { return WindowNames{w.desktopHint, w.instanceName, w.className}; };

    std::vector<X11Application> applications;
    std::map<std::pair<std::int32_t, std::string>, std::vector<const X11Window*>> members;
    for (auto& window : windows) {
        window.applicationID.clear();
        if (!window.processId) continue;
        const std::int32_t pid = *window.processId;
        // Only the window's own names, its process's executable and launcher scope, and its
        // process's other windows can name it; what started it could only keep it out, which
        // is not this list's to say.
        WindowEvidence evidence;
        evidence.own = namesOf(window);
        evidence.process = processOf(pid);
        if (evidence.own.empty()) {
            for (const auto& other : windows) {
                if (&other != &window && other.processId == pid && !namesOf(other).empty()) evidence.siblings.push_back(namesOf(other));
            }
        }
        const auto named = namedApplication(claimsOf(evidence, catalog.get()));
        window.applicationID = named ? named->bundleIdentifier : std::string();
        const std::pair<std::int32_t, std::string> key{pid, window.applicationID};
        auto [member, added] = members.try_emplace(key);
        member->second.push_back(&window);
        if (!added) continue;
        X11Application application;
        application.processId = pid;
        application.bundleIdentifier = window.applicationID;
        if (named) {
            application.name = named->name;
        } else if (const auto* record = recordOf(pid)) {
            application.name = record->name;
        }
        applications.push_back(std::move(application));
    }
    for (auto& application : applications) {
        application.activationPolicy = windowManager == application.processId
                                           ? X11ActivationPolicy::prohibited
                                           : policyOf(members[{application.processId, application.bundleIdentifier}]);
    }
    return applications;
}

}  // namespace zentavo::platform

namespace zentavo::platform {

namespace {

// The process a window names as its owner (_NET_WM_PID), when it names one on this machine: a
// window that says it comes from another host names a process there. Hosts are told apart by
// their first label (one client writes its full name, another the short one); without
// WM_CLIENT_MACHINE the claim is taken as local, since it can only keep a window out.
std::optional<std::int32_t> claimedLocalProcess(X11Connection& connection, xcb_get_property_cookie_t pidCookie,
                                                xcb_get_property_cookie_t machineCookie) {
    xcb_connection_t* c = connection.raw();
    const PropertyReply pid = takeProperty(c, pidCookie);
    const PropertyReply machine = takeProperty(c, machineCookie);
    const auto claimed = claimedProcessOf(pid);
    if (!claimed) return std::nullopt;
    if (const auto host = textOf(machine, connection.atoms()); host && !host->empty()) {
        const auto firstLabel = [](const std::string& name) { return name.substr(0, name.find('.')); };
        static const std::string local = [&] {
            char name[256] = {};
            return ::gethostname(name, sizeof name - 1) == 0 ? firstLabel(name) : std::string();
        }();
        if (firstLabel(*host) != local) return std::nullopt;
    }
    return claimed;
}

// Deeper process trees than this are not made by launchers.
constexpr int deepestAncestry = 64;

// No dialog sits on more windows than this; WM_TRANSIENT_FOR is not followed further.
constexpr std::size_t longestTransientChain = 16;

// What a window says of itself: its names and the window it belongs to (none when it is gone),
// and the process it names as its owner on this machine.
struct OwnWord {
    std::optional<ReadNames> names;
    std::optional<std::int32_t> claimedProcess;
};

std::vector<OwnWord> readOwnWords(X11Connection& connection, const std::vector<xcb_window_t>& windows) {
    xcb_connection_t* c = connection.raw();
    struct Cookies {
        NameCookies names;
        xcb_get_property_cookie_t pid{}, machine{};
    };
    std::vector<Cookies> cookies;
    cookies.reserve(windows.size());
    for (const auto window : windows) {
        cookies.push_back({requestNames(connection, window), requestProperty(c, window, connection.atoms().netWmPid, 1),
                           requestProperty(c, window, XCB_ATOM_WM_CLIENT_MACHINE, 64)});
    }
    std::vector<OwnWord> words;
    words.reserve(windows.size());
    for (const auto& cookie : cookies) {
        auto names = collectNames(connection, cookie.names);
        words.push_back({std::move(names), claimedLocalProcess(connection, cookie.pid, cookie.machine)});
    }
    return words;
}

}  // namespace

std::map<std::int32_t, std::vector<std::pair<xcb_window_t, WindowNames>>> X11ContentReader::namesByProcess(
    const std::set<std::int32_t>& processes) const {
    std::map<std::int32_t, std::vector<std::pair<xcb_window_t, WindowNames>>> byProcess;
    X11Connection& connection = *connection_;
    if (connection.hasError() || processes.empty()) return byProcess;
    xcb_connection_t* c = connection.raw();
    const xcb_window_t root = connection.root();
    const auto stackingCookie = requestProperty(c, root, connection.atoms().netClientListStacking, kMaxListLongs);
    const auto treeCookie = xcb_query_tree(c, root);
    const std::vector<xcb_window_t> listed = longsOf(takeProperty(c, stackingCookie), XCB_ATOM_WINDOW);
    X11Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, treeCookie, nullptr));
    std::vector<xcb_window_t> children;
    if (tree) {
        const xcb_window_t* first = xcb_query_tree_children(tree.get());
        children.assign(first, first + xcb_query_tree_children_length(tree.get()));
    }
    // The owners first, from the IDs alone: a display holds thousands of windows of a few
    // clients, and only the windows of the processes asked about are read further.
    std::set<std::uint32_t> clients;
    for (const auto window : listed) clients.insert(connection.clientOf(window));
    for (const auto window : children) clients.insert(connection.clientOf(window));
    const auto owners = readClientProcesses(connection, clients);
    const auto ownerOf = [&](xcb_window_t window) -> std::optional<std::int32_t> {
        const auto owner = owners.find(connection.clientOf(window));
        if (owner == owners.end() || !processes.contains(owner->second)) return std::nullopt;
        return owner->second;
    };
    std::vector<std::pair<xcb_window_t, std::int32_t>> windows;
    for (const auto window : listed) {
        if (const auto owner = ownerOf(window)) windows.emplace_back(window, *owner);
    }
    std::vector<std::pair<xcb_window_t, std::int32_t>> topLevels;
    for (const auto window : children) {
        if (const auto owner = ownerOf(window)) topLevels.emplace_back(window, *owner);
    }
    std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
    attributeCookies.reserve(topLevels.size());
    for (const auto& [window, owner] : topLevels) attributeCookies.push_back(xcb_get_window_attributes(c, window));
    for (std::size_t i = 0; i < topLevels.size(); ++i) {
        X11Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, attributeCookies[i], nullptr));
        if (attributes && attributes->override_redirect) windows.push_back(topLevels[i]);
    }
    std::vector<NameCookies> cookies;
    cookies.reserve(windows.size());
    for (const auto& [window, owner] : windows) cookies.push_back(requestNames(connection, window));
    for (std::size_t i = 0; i < windows.size(); ++i) {
        auto read = collectNames(connection, cookies[i]);
        if (read) byProcess[windows[i].second].emplace_back(windows[i].first, std::move(read->names));
    }
    return byProcess;
}

std::map<xcb_window_t, WindowEvidence> X11ContentReader::evidenceFor(const std::vector<IdentitySubject>& subjects) const {
    std::map<xcb_window_t, WindowEvidence> evidence;
    X11Connection& connection = *connection_;
    if (connection.hasError() || subjects.empty()) return evidence;

    xcb_connection_t* c = connection.raw();
    const xcb_window_t root = connection.root();
    // Every window whose own evidence is gathered: the subjects first, then the windows on their
    // transient chains, each once, with what it says of itself at the same index.
    std::vector<IdentitySubject> judged = subjects;
    std::vector<xcb_window_t> windows;
    windows.reserve(subjects.size());
    for (const auto& subject : subjects) windows.push_back(subject.window);
    std::vector<OwnWord> words = readOwnWords(connection, windows);
    std::vector<std::pair<std::size_t, xcb_get_geometry_cookie_t>> unnamed;
    for (std::size_t i = 0; i < subjects.size(); ++i) {
        if (!words[i].names) unnamed.emplace_back(i, xcb_get_geometry(c, subjects[i].window));
    }
    // A subject that is no window may be a pixmap a client drew for the screen (the wallpaper): it
    // carries no names of its own and is its process's, named as that process's windows are.
    for (const auto& [i, cookie] : unnamed) {
        X11Reply<xcb_get_geometry_reply_t> drawable(xcb_get_geometry_reply(c, cookie, nullptr));
        if (drawable && subjects[i].processId > 0) words[i].names = ReadNames{};
    }
    std::map<xcb_window_t, std::size_t> indexOf;
    for (std::size_t i = 0; i < judged.size(); ++i) indexOf.emplace(judged[i].window, i);
    // Past the bound a window is queued, not read: it names no owner.
    const auto ownerOf = [&](std::size_t i) { return i < words.size() && words[i].names ? words[i].names->transientFor : XCB_NONE; };

    // The windows the subjects are transient for, and theirs, read a step at a time for all at
    // once, whether shown or not: one never mapped has no verdict, yet says whose its dialog is.
    std::vector<xcb_window_t> step;
    const auto follow = [&](std::size_t i) {
        const xcb_window_t owner = ownerOf(i);
        if (owner != XCB_NONE && owner != root && indexOf.emplace(owner, judged.size() + step.size()).second) step.push_back(owner);
    };
    for (std::size_t i = 0; i < subjects.size(); ++i) follow(i);
    for (std::size_t depth = 0; depth < longestTransientChain && !step.empty(); ++depth) {
        const std::vector<xcb_window_t> reading = std::exchange(step, {});
        auto read = readOwnWords(connection, reading);
        const std::size_t first = judged.size();
        for (std::size_t k = 0; k < reading.size(); ++k) {
            judged.push_back({reading[k], 0});
            words.push_back(std::move(read[k]));
        }
        for (std::size_t i = first; i < judged.size(); ++i) follow(i);
    }
    if (judged.size() > subjects.size()) {
        // Their processes, as the server knows them.
        std::set<std::uint32_t> clients;
        for (std::size_t i = subjects.size(); i < judged.size(); ++i) clients.insert(connection.clientOf(judged[i].window));
        const auto processes = readClientProcesses(connection, clients);
        for (std::size_t i = subjects.size(); i < judged.size(); ++i) {
            if (const auto owner = processes.find(connection.clientOf(judged[i].window)); owner != processes.end()) {
                judged[i].processId = owner->second;
            }
        }
    }

    // Gives each subject its chain, up to the root, none, a window met before (a loop, or one
    // transient for itself) or the bound, and leaves out the windows read only for being on one.
    // A window gone ends a chain, carrying no evidence: what refused it may still be remembered
    // under its ID until its destroy is seen.
    const auto withChains = [&] {
        std::map<xcb_window_t, std::vector<TransientOwner>> chains;
        for (std::size_t i = 0; i < subjects.size(); ++i) {
            if (!evidence.contains(subjects[i].window)) continue;
            std::vector<TransientOwner>& chain = chains[subjects[i].window];
            std::set<xcb_window_t> met{subjects[i].window};
            xcb_window_t next = ownerOf(i);
            while (chain.size() < longestTransientChain && next != XCB_NONE && next != root && met.insert(next).second) {
                TransientOwner& owner = chain.emplace_back();
                owner.window = next;
                if (const auto known = evidence.find(next); known != evidence.end()) owner.evidence = known->second;
                const auto at = indexOf.find(next);
                next = at == indexOf.end() ? XCB_NONE : ownerOf(at->second);
            }
        }
        for (auto it = evidence.begin(); it != evidence.end();) {
            if (indexOf.at(it->first) >= subjects.size()) {
                it = evidence.erase(it);
                continue;
            }
            it->second.transientChain = std::move(chains[it->first]);
            ++it;
        }
        return std::move(evidence);
    };

    std::map<std::int32_t, std::optional<ProcessRecord>> records;
    const auto record = [&](std::int32_t pid) -> const std::optional<ProcessRecord>& {
        const auto known = records.find(pid);
        if (known != records.end()) return known->second;
        return records.emplace(pid, readProcessRecord(pid)).first->second;
    };
    std::map<xcb_window_t, std::int32_t> claimedOwners;
    for (std::size_t i = 0; i < judged.size(); ++i) {
        if (!words[i].names) continue;  // gone; forgotten once the layout sees it go
        WindowEvidence& gathered = evidence[judged[i].window];
        gathered.own = std::move(words[i].names->names);
        if (judged[i].processId > 0) {
            if (const auto& own = record(judged[i].processId)) gathered.process = processEvidenceOf(*own);
        }
        const auto& claimed = words[i].claimedProcess;
        if (claimed && *claimed != judged[i].processId && record(*claimed)) claimedOwners[judged[i].window] = *claimed;
    }

    // The session: the window manager, this process, and whatever started either. Nothing is
    // learned from them; a program started from them has no ancestor worth asking.
    std::set<std::int32_t> session;
    std::vector<std::int32_t> boundaries{static_cast<std::int32_t>(::getpid())};
    if (const auto manager = windowManagerProcess()) boundaries.push_back(*manager);
    for (auto current : boundaries) {
        for (int depth = 0; depth < deepestAncestry && current > 1 && session.insert(current).second; ++depth) {
            const auto& known = record(current);
            if (!known) break;
            current = known->parentId;
        }
    }
    std::map<xcb_window_t, std::vector<std::int32_t>> ancestry;
    bool needsNames = false;
    for (const auto& subject : judged) {
        const auto gathered = evidence.find(subject.window);
        if (gathered == evidence.end() || !gathered->second.process) continue;
        const auto& own = record(subject.processId);
        std::vector<std::int32_t>& chain = ancestry[subject.window];
        std::int32_t ancestor = own->parentId;
        for (int depth = 0; depth < deepestAncestry && ancestor > 1 && !session.contains(ancestor); ++depth) {
            const auto& above = record(ancestor);
            if (!above || above->userId != own->userId) break;
            chain.push_back(ancestor);
            ancestor = above->parentId;
        }
        needsNames = needsNames || !chain.empty() || gathered->second.own.empty();
    }
    if (!needsNames && claimedOwners.empty()) return withChains();

    // Only the processes whose names some window takes are read.
    std::set<std::int32_t> asked;
    for (const auto& [window, pid] : claimedOwners) asked.insert(pid);
    for (const auto& [window, gathered] : evidence) {
        if (!gathered.process) continue;
        if (gathered.own.empty()) asked.insert(gathered.process->processId);
        const auto chain = ancestry.find(window);
        if (chain != ancestry.end()) asked.insert(chain->second.begin(), chain->second.end());
    }
    const auto names = namesByProcess(asked);
    // Each process's names once, each distinct one once: a process with thousands of windows of
    // one class tells each window that takes its names the same thing, and is read once a pass.
    std::map<std::int32_t, std::vector<WindowNames>> distinct;
    const auto namesOf = [&](std::int32_t pid) -> const std::vector<WindowNames>& {
        const auto [it, added] = distinct.try_emplace(pid);
        if (!added) return it->second;
        const auto windows = names.find(pid);
        if (windows == names.end()) return it->second;
        std::set<std::tuple<std::string_view, std::string_view, std::string_view>> seen;
        for (const auto& [window, windowNames] : windows->second) {
            if (windowNames.empty() || !seen.emplace(windowNames.desktopHint, windowNames.instanceName, windowNames.className).second) continue;
            it->second.push_back(windowNames);
        }
        return it->second;
    };
    for (auto& [window, gathered] : evidence) {
        if (const auto claimed = claimedOwners.find(window); claimed != claimedOwners.end()) {
            gathered.claimedOwner = AncestorEvidence{processEvidenceOf(*record(claimed->second)), namesOf(claimed->second)};
        }
        if (!gathered.process) continue;
        // Empty names are left out, so its own window, which names nothing, adds none.
        if (gathered.own.empty()) gathered.siblings = namesOf(gathered.process->processId);
        for (const auto pid : ancestry[window]) gathered.ancestors.push_back({processEvidenceOf(*record(pid)), namesOf(pid)});
    }
    return withChains();
}

}  // namespace zentavo::platform
