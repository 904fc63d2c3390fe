/*
 * Sets up one connection to an X server and keeps what is learnt about it. open() connects and
 * hands the raw connection to the private constructor, which picks the root window, asks for the
 * RandR and X-Resource versions and interns the atoms. These stay as set there, so readers on
 * several threads need no lock for them. Only the cache of atom names changes later, and a mutex
 * guards it.
 */
#include "Platform/X11/X11Connection.h"

#include "Foundation/Concurrency/BlockingCall.h"
#include "Platform/X11/X11Error.h"

#include <xcb/randr.h>
#include <xcb/res.h>

#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace zentavo::platform {

namespace {

// Fills each slot with the server's atom for its name. The 0 passed to xcb_intern_atom has the
// server create a name it does not have yet, so a slot stays XCB_NONE only when its request
// failed.
void internAtoms(xcb_connection_t* c, X11Atoms& atoms) {
    const std::pair<const char*, xcb_atom_t*> names[] = {
        {"UTF8_STRING", &atoms.utf8String},
        {"_NET_SUPPORTING_WM_CHECK", &atoms.netSupportingWmCheck},
        {"_NET_CLIENT_LIST", &atoms.netClientList},
        {"_NET_CLIENT_LIST_STACKING", &atoms.netClientListStacking},
        {"_NET_ACTIVE_WINDOW", &atoms.netActiveWindow},
        {"_NET_WM_NAME", &atoms.netWmName},
        {"_NET_WM_PID", &atoms.netWmPid},
        {"_NET_WM_STATE", &atoms.netWmState},
        {"_NET_WM_STATE_HIDDEN", &atoms.netWmStateHidden},
        {"_NET_WM_STATE_ABOVE", &atoms.netWmStateAbove},
        {"_NET_WM_STATE_BELOW", &atoms.netWmStateBelow},
        {"_NET_WM_STATE_SKIP_TASKBAR", &atoms.netWmStateSkipTaskbar},
        {"_NET_WM_WINDOW_TYPE", &atoms.netWmWindowType},
        {"_NET_WM_WINDOW_TYPE_DESKTOP", &atoms.netWmWindowTypeDesktop},
        {"_NET_WM_WINDOW_TYPE_DOCK", &atoms.netWmWindowTypeDock},
        {"_NET_WM_WINDOW_TYPE_TOOLBAR", &atoms.netWmWindowTypeToolbar},
        {"_NET_WM_WINDOW_TYPE_MENU", &atoms.netWmWindowTypeMenu},
        {"_NET_WM_WINDOW_TYPE_UTILITY", &atoms.netWmWindowTypeUtility},
        {"_NET_WM_WINDOW_TYPE_SPLASH", &atoms.netWmWindowTypeSplash},
        {"_NET_WM_WINDOW_TYPE_DIALOG", &atoms.netWmWindowTypeDialog},
        {"_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", &atoms.netWmWindowTypeDropdownMenu},
        {"_NET_WM_WINDOW_TYPE_POPUP_MENU", &atoms.netWmWindowTypePopupMenu},
        {"_NET_WM_WINDOW_TYPE_TOOLTIP", &atoms.netWmWindowTypeTooltip},
        {"_NET_WM_WINDOW_TYPE_NOTIFICATION", &atoms.netWmWindowTypeNotification},
        {"_NET_WM_WINDOW_TYPE_COMBO", &atoms.netWmWindowTypeCombo},
        {"_NET_WM_WINDOW_TYPE_DND", &atoms.netWmWindowTypeDnd},
        {"_NET_WM_WINDOW_TYPE_NORMAL", &atoms.netWmWindowTypeNormal},
        {"_NET_FRAME_EXTENTS", &atoms.netFrameExtents},
        {"_GTK_APPLICATION_ID", &atoms.gtkApplicationId},
        {"_KDE_NET_WM_DESKTOP_FILE", &atoms.kdeNetWmDesktopFile},
        {"WM_STATE", &atoms.wmState},
        {"EDID", &atoms.edid},
    };
    std::vector<xcb_intern_atom_cookie_t> cookies;
    cookies.reserve(std::size(names));
    for (const auto& [name, slot] : names) {
        cookies.push_back(xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::char_traits<char>::length(name)), name));
    }
    // Replies are waited for only after the last request is queued, which makes this one round
    // trip instead of one per name. Cookies lie in the order of `names`, so the index pairs each
    // reply with its slot.
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        X11Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookies[i], nullptr));
        *names[i].second = reply ? reply->atom : XCB_NONE;
    }
}

}  // namespace

// Gives an empty string when neither a name nor DISPLAY is set.
std::string X11Connection::resolvedDisplayName(const std::string& displayName) {
    if (!displayName.empty()) return displayName;
    const char* environment = std::getenv("DISPLAY");
    return environment != nullptr ? environment : "";
}

std::shared_ptr<X11Connection> X11Connection::open(const std::string& displayName) {
    // Connecting and the first round trips wait on the server (and its time-out, when it hangs).
    const ScopedBlockingCall blocking("connect to the X server");
    // Filled by xcb_connect from the display string: ":0.1" gives 1.
    int screenNumber = 0;
    xcb_connection_t* connection = nullptr;
    {
        // xcb finds the cookie through libXau, whose XauFileName() keeps the authority file's
        // name in one static buffer that it frees and reallocates unguarded: two threads
        // connecting at once can free it under each other.
        static std::mutex connecting;
        const std::lock_guard lock(connecting);
        connection = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber);
    }
    // xcb_connect reports failure through an error state, not a null pointer, and even a failed
    // connection has to be disconnected to free it.
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        const char* environment = std::getenv("DISPLAY");
        const std::string shown = !displayName.empty() ? displayName : (environment ? environment : "(DISPLAY is not set)");
        throw X11Error(X11Error::Kind::connectionFailed, shown);
    }
    // The constructor is private, which rules out std::make_shared.
    return std::shared_ptr<X11Connection>(new X11Connection(connection, displayName, screenNumber));
}

// Takes ownership of `connection` before the body runs, so an exception further down still
// disconnects it. `displayName` is kept as given and stays empty when $DISPLAY was used.
X11Connection::X11Connection(xcb_connection_t* connection, std::string displayName, int screenNumber)
    : connection_(connection, xcb_disconnect), displayName_(std::move(displayName)) {
    xcb_connection_t* c = connection_.get();
    const xcb_setup_t* setup = xcb_get_setup(c);
    // The bits a client may choose freely in its resource IDs; clientOf() clears them. With a mask
    // of 0x1fffff, 0x2400007 belongs to client 0x2400000.
    resourceIdMask_ = setup->resource_id_mask;
    auto screens = xcb_setup_roots_iterator(setup);
    // Stops at the last screen the server lists, so that `screens.data` stays valid: with two
    // screens, a number of 5 ends on the second.
    for (int i = 0; i < screenNumber && screens.rem > 1; ++i) xcb_screen_next(&screens);
    root_ = screens.data->root;

    // Both extension queries go out before the first xcb_get_extension_data waits, so they share a
    // round trip.
    xcb_prefetch_extension_data(c, &xcb_randr_id);
    xcb_prefetch_extension_data(c, &xcb_res_id);
    const auto* randr = xcb_get_extension_data(c, &xcb_randr_id);
    const auto* res = xcb_get_extension_data(c, &xcb_res_id);
    xcb_randr_query_version_cookie_t randrCookie{};
    xcb_res_query_version_cookie_t resCookie{};
    if (randr != nullptr && randr->present) randrCookie = xcb_randr_query_version(c, 1, 5);
    if (res != nullptr && res->present) resCookie = xcb_res_query_version(c, 1, 2);
    // The version requests are queued already, so their answers travel with those to the atoms and
    // the reads below add no round trip of their own. A cookie is read only where its extension is
    // present, the same condition it was sent under.
    internAtoms(c, atoms_);
    if (randr != nullptr && randr->present) {
        X11Reply<xcb_randr_query_version_reply_t> reply(xcb_randr_query_version_reply(c, randrCookie, nullptr));
        // A version of 1.3 sets randr_ alone, 1.5 sets both flags, and any major version above 1
        // sets both whatever its minor. A failed reply leaves them false.
        randr_ = reply && (reply->major_version > 1 || reply->minor_version >= 2);
        randrMonitors_ = reply && (reply->major_version > 1 || reply->minor_version >= 5);
    }
    if (res != nullptr && res->present) {
        X11Reply<xcb_res_query_version_reply_t> reply(xcb_res_query_version_reply(c, resCookie, nullptr));
        resourceClientIds_ = reply && (reply->server_major > 1 || reply->server_minor >= 2);
    }
}

X11Connection::~X11Connection() = default;

bool X11Connection::hasError() const noexcept { return xcb_connection_has_error(connection_.get()) != 0; }

// The mutex is not held while waiting on the server. Two threads may therefore both miss and ask
// for the same atom; they store the same name, so the second write changes nothing. An empty
// result means that the request failed or the name is empty.
std::string X11Connection::atomName(xcb_atom_t atom) const {
    if (auto known = knownAtomName(atom)) return std::move(*known);
    X11Reply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(raw(), xcb_get_atom_name(raw(), atom), nullptr));
    // An atom the server does not know is asked again next time: it may be interned meanwhile.
    if (!reply) return {};
    // The name in the reply has no terminating zero, so its length must be passed along.
    std::string name(xcb_get_atom_name_name(reply.get()), static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
    rememberAtomName(atom, name);
    return name;
}

// Returns a copy, made while the lock is held: a reference could be read while rememberAtomName()
// assigns to the same entry.
std::optional<std::string> X11Connection::knownAtomName(xcb_atom_t atom) const {
    const std::lock_guard lock(atomNamesMutex_);
    const auto found = atomNames_.find(atom);
    if (found == atomNames_.end()) return std::nullopt;
    return found->second;
}

void X11Connection::rememberAtomName(xcb_atom_t atom, std::string name) const {
    const std::lock_guard lock(atomNamesMutex_);
    atomNames_.insert_or_assign(atom, std::move(name));
}

}  // namespace zentavo::platform
