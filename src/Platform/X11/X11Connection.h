#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace zentavo::platform {

struct X11FreeDeleter {
    void operator()(void* pointer) const noexcept { std::free(pointer); }
};
// Replies and events that xcb hands over are malloc'ed and freed with free().
template <typename T>
using X11Reply = std::unique_ptr<T, X11FreeDeleter>;

// A resource the server keeps for us (a pixmap, a graphics context, a picture, a damage object,
// a shared memory segment), freed with its `Free` request when the handle goes or is reset. The
// request is only queued: whoever needs it at the server before the next reply flushes. xcb
// ignores requests on a connection that broke, so a handle may outlive the server, but not the
// connection it names.
template <typename Id, xcb_void_cookie_t (*Free)(xcb_connection_t*, Id)>
class X11Resource {
public:
    X11Resource() noexcept = default;
    // Takes over `id`, created on `connection` already.
    X11Resource(xcb_connection_t* connection, Id id) noexcept : connection_(connection), id_(id) {}
    X11Resource(X11Resource&& other) noexcept : connection_(other.connection_), id_(std::exchange(other.id_, Id{XCB_NONE})) {}
    X11Resource& operator=(X11Resource&& other) noexcept {
        if (this != &other) {
            reset();
            connection_ = other.connection_;
            id_ = std::exchange(other.id_, Id{XCB_NONE});
        }
        return *this;
    }
    X11Resource(const X11Resource&) = delete;
    X11Resource& operator=(const X11Resource&) = delete;
    ~X11Resource() { reset(); }

    [[nodiscard]] Id id() const noexcept { return id_; }
    explicit operator bool() const noexcept { return id_ != XCB_NONE; }
    void reset() noexcept {
        if (id_ != XCB_NONE) Free(connection_, std::exchange(id_, Id{XCB_NONE}));
    }

private:
    xcb_connection_t* connection_ = nullptr;
    Id id_ = XCB_NONE;
};

using X11Pixmap = X11Resource<xcb_pixmap_t, xcb_free_pixmap>;
using X11GraphicsContext = X11Resource<xcb_gcontext_t, xcb_free_gc>;

// The atoms the layer reads, interned once per connection in one round trip.
struct X11Atoms {
    xcb_atom_t utf8String = XCB_NONE;
    xcb_atom_t netSupportingWmCheck = XCB_NONE;
    xcb_atom_t netClientList = XCB_NONE;
    xcb_atom_t netClientListStacking = XCB_NONE;
    xcb_atom_t netActiveWindow = XCB_NONE;
    xcb_atom_t netWmName = XCB_NONE;
    xcb_atom_t netWmPid = XCB_NONE;
    xcb_atom_t netWmState = XCB_NONE;
    xcb_atom_t netWmStateHidden = XCB_NONE;
    xcb_atom_t netWmStateAbove = XCB_NONE;
    xcb_atom_t netWmStateBelow = XCB_NONE;
    xcb_atom_t netWmStateSkipTaskbar = XCB_NONE;
    xcb_atom_t netWmWindowType = XCB_NONE;
    xcb_atom_t netWmWindowTypeDesktop = XCB_NONE;
    xcb_atom_t netWmWindowTypeDock = XCB_NONE;
    xcb_atom_t netWmWindowTypeToolbar = XCB_NONE;
    xcb_atom_t netWmWindowTypeMenu = XCB_NONE;
    xcb_atom_t netWmWindowTypeUtility = XCB_NONE;
    xcb_atom_t netWmWindowTypeSplash = XCB_NONE;
    xcb_atom_t netWmWindowTypeDialog = XCB_NONE;
    xcb_atom_t netWmWindowTypeDropdownMenu = XCB_NONE;
    xcb_atom_t netWmWindowTypePopupMenu = XCB_NONE;
    xcb_atom_t netWmWindowTypeTooltip = XCB_NONE;
    xcb_atom_t netWmWindowTypeNotification = XCB_NONE;
    xcb_atom_t netWmWindowTypeCombo = XCB_NONE;
    xcb_atom_t netWmWindowTypeDnd = XCB_NONE;
    xcb_atom_t netWmWindowTypeNormal = XCB_NONE;
    xcb_atom_t netFrameExtents = XCB_NONE;
    xcb_atom_t gtkApplicationId = XCB_NONE;
    xcb_atom_t kdeNetWmDesktopFile = XCB_NONE;
    xcb_atom_t wmState = XCB_NONE;
    xcb_atom_t edid = XCB_NONE;
};

// One connection to an X server (RAII over xcb_connection_t). xcb is thread-safe, so a
// connection may be shared by readers on several threads.
class X11Connection {
public:
    // Connects to `displayName`, or to $DISPLAY when it is empty. Throws X11Error.
    static std::shared_ptr<X11Connection> open(const std::string& displayName = {});

    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;
    ~X11Connection();

    [[nodiscard]] xcb_connection_t* raw() const noexcept { return connection_.get(); }
    [[nodiscard]] xcb_window_t root() const noexcept { return root_; }
    [[nodiscard]] const std::string& displayName() const noexcept { return displayName_; }
    // The display `displayName` names: itself, or $DISPLAY's value where it is empty. What the
    // process keeps per display is kept under this.
    [[nodiscard]] static std::string resolvedDisplayName(const std::string& displayName);
    [[nodiscard]] const X11Atoms& atoms() const noexcept { return atoms_; }
    // True once the connection has broken (server gone, protocol error); it never recovers.
    [[nodiscard]] bool hasError() const noexcept;

    // RandR 1.5 (monitors) and X-Resource 1.2 (client process IDs), as the server offers them.
    [[nodiscard]] bool hasRandrMonitors() const noexcept { return randrMonitors_; }
    [[nodiscard]] bool hasRandr() const noexcept { return randr_; }
    [[nodiscard]] bool hasResourceClientIds() const noexcept { return resourceClientIds_; }

    // The part of a resource ID that names the client which created it.
    [[nodiscard]] std::uint32_t clientOf(std::uint32_t resource) const noexcept { return resource & ~resourceIdMask_; }

    // An atom's name: asked of the server once, remembered after (an atom keeps its name for
    // the server's lifetime).
    [[nodiscard]] std::string atomName(xcb_atom_t atom) const;
    // The name remembered for `atom`, if it was asked before; and the one to remember.
    [[nodiscard]] std::optional<std::string> knownAtomName(xcb_atom_t atom) const;
    void rememberAtomName(xcb_atom_t atom, std::string name) const;

private:
    X11Connection(xcb_connection_t* connection, std::string displayName, int screenNumber);

    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection_;
    std::string displayName_;
    xcb_window_t root_ = XCB_NONE;
    std::uint32_t resourceIdMask_ = 0;
    bool randr_ = false;
    bool randrMonitors_ = false;
    bool resourceClientIds_ = false;
    X11Atoms atoms_;
    mutable std::mutex atomNamesMutex_;
    mutable std::unordered_map<xcb_atom_t, std::string> atomNames_;
};

}  // namespace zentavo::platform
