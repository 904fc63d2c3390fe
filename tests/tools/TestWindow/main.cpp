// zentavo-test-window: an X client that tests drive to put known windows on a rig's display.
//
// Usage: zentavo-test-window [window options]
//   --class INSTANCE[,CLASS]   WM_CLASS (default zentavo-test-window,ZentavoTestWindow)
//   --no-class                 no WM_CLASS at all, as some splash screens and helpers map
//   --title TEXT               _NET_WM_NAME and WM_NAME
//   --wm-name-only             set only the legacy WM_NAME title
//   --type NAME                _NET_WM_WINDOW_TYPE: normal, dialog, utility, toolbar, menu, splash,
//                              dock, desktop, notification, tooltip, dropdown, popup
//   --geometry WxH+X+Y         size and position (default 200x150+50+50)
//   --color RRGGBB             solid background colour (default 3366cc)
//   --no-background            background None: the server never paints the window, so what
//                              other windows drew inside it stays there (a holder that never repaints)
//   --checker                  instead of the colour, a magenta (ff00ff) / green (00ff00)
//                              checkerboard of 16 px cells from the window's origin: the pattern
//                              framecheck's leak analysis finds in a recording
//   --state STATE              normal, minimized (mapped iconic) or withdrawn (never mapped)
//   --override-redirect        bypass the window manager
//   --pid N                    write N as _NET_WM_PID (a lie); --no-pid writes none
//   --gtk-app-id ID            _GTK_APPLICATION_ID
//   --transient-for ID         WM_TRANSIENT_FOR: the window (a decimal ID) a dialog or popup belongs to
//   --skip-taskbar, --above    initial _NET_WM_STATE entries
//   --bad-properties           title, type and pid written with the wrong property types
//
// Prints "window <index> <id>" for every window it has put on screen and "ready" once the first
// set is up. Then reads commands from stdin, one per line, answering "ok" or "error <text>":
//   open <window options>      another window (prints its "window" line before "ok")
//   spawn <window options>     a child process of this one (the same executable) that opens
//                              one window with only these options and ends when this process
//                              does; prints "spawned <child pid> <window id>" before "ok"
//   raise I | minimize I | restore I | activate I | fullscreen I | close I | unmap I
//   move I X Y | resize I W H | title I TEXT | class I INSTANCE[,CLASS] | exit
//   transient I OWNER          WM_TRANSIENT_FOR of window I set to OWNER (a decimal ID, this
//                              window's own included)
//   embed I PARENT X Y         puts window I inside the window PARENT (a decimal ID, another
//                              client's window) at X,Y, as XEmbed containers and trays do
//   mark I                     sets WM_STATE (normal) on window I, as a window manager marks a
//                              client it manages, without any window manager
//   dock I                     asks the screen's system tray to take window I as a tray icon
//                              (create it --override-redirect --state withdrawn); "ok" once the
//                              tray has reparented it; the icon is then mapped, and a --checker
//                              icon given its pattern back over the tray's background
//   wallpaper RRGGBB|checker   a pixmap of the screen's size in that colour (or --checker's
//                              pattern), made by this
//                              process and named in the root's _XROOTPMAP_ID, as desktop
//                              programs set the wallpaper; the property goes when the process ends
// End of input exits as well, after the spawned children have taken their windows down.
// With --hold as the first argument it reads no commands and stays up until SIGTERM: a program
// started by a desktop launcher, whose input is /dev/null.
#include <xcb/xcb.h>

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

struct WindowOptions {
    std::string instance = "zentavo-test-window";
    std::string windowClass = "ZentavoTestWindow";
    bool hasClass = true;
    std::optional<std::string> title = std::string("Zentavo Test Window");
    bool wmNameOnly = false;
    std::string type = "normal";
    std::int16_t x = 50;
    std::int16_t y = 50;
    std::uint16_t width = 200;
    std::uint16_t height = 150;
    std::uint32_t color = 0x3366cc;
    bool checker = false;
    bool noBackground = false;
    std::string state = "normal";
    bool overrideRedirect = false;
    std::optional<std::int64_t> pid = static_cast<std::int64_t>(getpid());
    std::optional<std::string> gtkApplicationId;
    std::optional<std::uint32_t> transientFor;
    bool skipTaskbar = false;
    bool above = false;
    bool badProperties = false;
};

// INSTANCE[,CLASS]; without a comma both are INSTANCE.
std::pair<std::string, std::string> splitClass(const std::string& value) {
    const auto comma = value.find(',');
    return {value.substr(0, comma), comma == std::string::npos ? value : value.substr(comma + 1)};
}

std::string wmClassValue(const std::string& instance, const std::string& windowClass) {
    std::string value = instance;
    value.push_back('\0');
    value += windowClass;
    value.push_back('\0');
    return value;
}

WindowOptions parseOptions(const std::vector<std::string>& args) {
    WindowOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw std::runtime_error("missing value after " + arg);
            return args[++i];
        };
        if (arg == "--class") {
            std::tie(options.instance, options.windowClass) = splitClass(value());
            options.hasClass = true;
        } else if (arg == "--no-class") {
            options.hasClass = false;
        } else if (arg == "--title") {
            options.title = value();
        } else if (arg == "--no-title") {
            options.title.reset();
        } else if (arg == "--wm-name-only") {
            options.wmNameOnly = true;
        } else if (arg == "--type") {
            options.type = value();
        } else if (arg == "--geometry") {
            unsigned w = 0, h = 0;
            int x = 0, y = 0;
            if (std::sscanf(value().c_str(), "%ux%u%d%d", &w, &h, &x, &y) != 4 || w == 0 || h == 0)
                throw std::runtime_error("bad geometry, expected WxH+X+Y");
            options.width = static_cast<std::uint16_t>(w);
            options.height = static_cast<std::uint16_t>(h);
            options.x = static_cast<std::int16_t>(x);
            options.y = static_cast<std::int16_t>(y);
        } else if (arg == "--color") {
            options.color = static_cast<std::uint32_t>(std::stoul(value(), nullptr, 16)) & 0xffffffu;
        } else if (arg == "--checker") {
            options.checker = true;
        } else if (arg == "--no-background") {
            options.noBackground = true;
        } else if (arg == "--state") {
            options.state = value();
            if (options.state != "normal" && options.state != "minimized" && options.state != "withdrawn")
                throw std::runtime_error("bad state " + options.state);
        } else if (arg == "--override-redirect") {
            options.overrideRedirect = true;
        } else if (arg == "--pid") {
            options.pid = std::stoll(value());
        } else if (arg == "--no-pid") {
            options.pid.reset();
        } else if (arg == "--gtk-app-id") {
            options.gtkApplicationId = value();
        } else if (arg == "--transient-for") {
            options.transientFor = static_cast<std::uint32_t>(std::stoul(value()));
        } else if (arg == "--skip-taskbar") {
            options.skipTaskbar = true;
        } else if (arg == "--above") {
            options.above = true;
        } else if (arg == "--bad-properties") {
            options.badProperties = true;
        } else {
            throw std::runtime_error("unknown option " + arg);
        }
    }
    return options;
}

class Client {
public:
    Client() : connection_(xcb_connect(nullptr, nullptr), xcb_disconnect) {
        if (xcb_connection_has_error(connection_.get()))
            throw std::runtime_error("cannot open the X display");
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_.get())).data;
        const std::uint32_t rootMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c(), screen_->root, XCB_CW_EVENT_MASK, &rootMask);
    }

    xcb_connection_t* c() const { return connection_.get(); }
    xcb_window_t root() const { return screen_->root; }
    std::uint8_t depth() const { return screen_->root_depth; }
    std::uint16_t screenWidth() const { return screen_->width_in_pixels; }
    std::uint16_t screenHeight() const { return screen_->height_in_pixels; }

    xcb_atom_t atom(const std::string& name) {
        if (auto it = atoms_.find(name); it != atoms_.end()) return it->second;
        auto reply = std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)>(
            xcb_intern_atom_reply(c(), xcb_intern_atom(c(), 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
                                  nullptr),
            std::free);
        if (!reply) throw std::runtime_error("cannot intern " + name);
        atoms_[name] = reply->atom;
        return reply->atom;
    }

    void setProperty(xcb_window_t window, const std::string& name, xcb_atom_t type, std::uint8_t format,
                     std::uint32_t count, const void* data) {
        xcb_change_property(c(), XCB_PROP_MODE_REPLACE, window, atom(name), type, format, count, data);
    }
    void setText(xcb_window_t window, const std::string& name, xcb_atom_t type, const std::string& text) {
        setProperty(window, name, type, 8, static_cast<std::uint32_t>(text.size()), text.data());
    }

    std::vector<std::uint32_t> cardinals(xcb_window_t window, const std::string& name) {
        auto reply = std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>(
            xcb_get_property_reply(c(), xcb_get_property(c(), 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                                   nullptr),
            std::free);
        std::vector<std::uint32_t> values;
        if (!reply || reply->format != 32) return values;
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
        values.assign(data, data + xcb_get_property_value_length(reply.get()) / 4);
        return values;
    }

    bool windowManagerRunning() { return !cardinals(root(), "_NET_SUPPORTING_WM_CHECK").empty(); }

    void sendToRoot(xcb_window_t window, const std::string& type, std::array<std::uint32_t, 5> data) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom(type);
        std::memcpy(event.data.data32, data.data(), sizeof(event.data.data32));
        xcb_send_event(c(), 0, root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
    }

    // Waits until `done` holds, re-checking after every event. The X server answers within
    // milliseconds, but the window manager acts on our requests in its own time, which on a
    // loaded machine can be seconds: the deadline only guards against one that ignores a request.
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        xcb_flush(c());
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd fd{xcb_get_file_descriptor(c()), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(std::min<long>(left.count(), 50)));
            while (auto* event = xcb_poll_for_event(c())) std::free(event);
            if (xcb_connection_has_error(c())) throw std::runtime_error("X connection lost");
        }
        return true;
    }

    bool isMapped(xcb_window_t window) {
        auto reply = std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)>(
            xcb_get_window_attributes_reply(c(), xcb_get_window_attributes(c(), window), nullptr), std::free);
        return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    }
    bool hasState(xcb_window_t window, const std::string& state) {
        for (auto value : cardinals(window, "_NET_WM_STATE"))
            if (value == atom(state)) return true;
        return false;
    }
    bool isManaged(xcb_window_t window) { return !cardinals(window, "WM_STATE").empty(); }
    bool isListed(xcb_window_t window) {
        const auto clients = cardinals(root(), "_NET_CLIENT_LIST");
        return std::find(clients.begin(), clients.end(), window) != clients.end();
    }

    // Where the window's top-left corner is on the screen, and its size.
    std::optional<std::array<std::int32_t, 4>> placement(xcb_window_t window) {
        auto geometry = std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)>(
            xcb_get_geometry_reply(c(), xcb_get_geometry(c(), window), nullptr), std::free);
        auto position = std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)>(
            xcb_translate_coordinates_reply(c(), xcb_translate_coordinates(c(), window, root(), 0, 0), nullptr), std::free);
        if (!geometry || !position) return std::nullopt;
        return std::array<std::int32_t, 4>{position->dst_x, position->dst_y, geometry->width, geometry->height};
    }

private:
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection_;
    xcb_screen_t* screen_ = nullptr;
    std::map<std::string, xcb_atom_t> atoms_;
};

constexpr std::uint32_t kIconicState = 3;

// Two 16 px cells of each colour; tiled from the window's origin it makes the checkerboard.
xcb_pixmap_t checkerTile(Client& client) {
    constexpr std::uint16_t kCell = 16;
    xcb_connection_t* c = client.c();
    const xcb_pixmap_t tile = xcb_generate_id(c);
    xcb_create_pixmap(c, client.depth(), tile, client.root(), 2 * kCell, 2 * kCell);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    const std::uint32_t magenta = 0xff00ff;
    const std::uint32_t green = 0x00ff00;
    xcb_create_gc(c, gc, tile, XCB_GC_FOREGROUND, &magenta);
    const xcb_rectangle_t whole{0, 0, 2 * kCell, 2 * kCell};
    xcb_poly_fill_rectangle(c, tile, gc, 1, &whole);
    xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &green);
    const xcb_rectangle_t cells[] = {{kCell, 0, kCell, kCell}, {0, kCell, kCell, kCell}};
    xcb_poly_fill_rectangle(c, tile, gc, 2, cells);
    xcb_free_gc(c, gc);
    return tile;
}

xcb_window_t openWindow(Client& client, const WindowOptions& o) {
    xcb_connection_t* c = client.c();
    const xcb_window_t window = xcb_generate_id(c);
    // The checkerboard is the window's background tile: the server paints it into every exposed
    // part by itself, so it stays whole while this process sits waiting for its next command.
    const xcb_pixmap_t tile = o.checker ? checkerTile(client) : XCB_NONE;
    const std::uint32_t values[] = {o.checker ? tile : (o.noBackground ? XCB_BACK_PIXMAP_NONE : o.color), o.overrideRedirect ? 1u : 0u,
                                    XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE |
                                        XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, client.root(), o.x, o.y, o.width, o.height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      (o.checker || o.noBackground ? XCB_CW_BACK_PIXMAP : XCB_CW_BACK_PIXEL) | XCB_CW_OVERRIDE_REDIRECT |
                          XCB_CW_EVENT_MASK,
                      values);
    // The window keeps its own reference to its background.
    if (tile != XCB_NONE) xcb_free_pixmap(c, tile);

    if (o.hasClass) client.setText(window, "WM_CLASS", XCB_ATOM_STRING, wmClassValue(o.instance, o.windowClass));

    const xcb_atom_t utf8 = client.atom("UTF8_STRING");
    if (o.badProperties) {
        const std::uint32_t number = 42;
        client.setProperty(window, "_NET_WM_NAME", XCB_ATOM_CARDINAL, 32, 1, &number);
        client.setText(window, "_NET_WM_WINDOW_TYPE", XCB_ATOM_STRING, "normal");
        client.setText(window, "_NET_WM_PID", XCB_ATOM_STRING, "12345");
    } else {
        if (o.title) {
            client.setText(window, "WM_NAME", XCB_ATOM_STRING, *o.title);
            if (!o.wmNameOnly) client.setText(window, "_NET_WM_NAME", utf8, *o.title);
        }
        std::string typeName = o.type;
        for (auto& ch : typeName) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (typeName == "DROPDOWN") typeName = "DROPDOWN_MENU";
        if (typeName == "POPUP") typeName = "POPUP_MENU";
        const xcb_atom_t type = client.atom("_NET_WM_WINDOW_TYPE_" + typeName);
        client.setProperty(window, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM, 32, 1, &type);
        if (o.pid) {
            const auto pid = static_cast<std::uint32_t>(*o.pid);
            client.setProperty(window, "_NET_WM_PID", XCB_ATOM_CARDINAL, 32, 1, &pid);
        }
    }
    char host[256] = {};
    gethostname(host, sizeof(host) - 1);
    client.setText(window, "WM_CLIENT_MACHINE", XCB_ATOM_STRING, host);
    if (o.gtkApplicationId) client.setText(window, "_GTK_APPLICATION_ID", utf8, *o.gtkApplicationId);
    if (o.transientFor) client.setProperty(window, "WM_TRANSIENT_FOR", XCB_ATOM_WINDOW, 32, 1, &*o.transientFor);

    std::vector<xcb_atom_t> states;
    if (o.skipTaskbar) states.push_back(client.atom("_NET_WM_STATE_SKIP_TASKBAR"));
    if (o.above) states.push_back(client.atom("_NET_WM_STATE_ABOVE"));
    if (!states.empty())
        client.setProperty(window, "_NET_WM_STATE", XCB_ATOM_ATOM, 32, static_cast<std::uint32_t>(states.size()),
                           states.data());

    // User-specified position and size, so the window manager keeps the geometry the test asked for.
    std::uint32_t normalHints[18] = {};
    normalHints[0] = 1u | 2u;  // USPosition | USSize
    normalHints[1] = static_cast<std::uint32_t>(o.x);
    normalHints[2] = static_cast<std::uint32_t>(o.y);
    normalHints[3] = o.width;
    normalHints[4] = o.height;
    client.setProperty(window, "WM_NORMAL_HINTS", XCB_ATOM_WM_SIZE_HINTS, 32, 18, normalHints);
    std::uint32_t wmHints[9] = {};
    wmHints[0] = 1u | 2u;  // InputHint | StateHint
    wmHints[1] = 1;
    wmHints[2] = o.state == "minimized" ? kIconicState : 1u;
    client.setProperty(window, "WM_HINTS", XCB_ATOM_WM_HINTS, 32, 9, wmHints);

    if (o.state == "withdrawn") {
        xcb_flush(c);
        return window;
    }
    xcb_map_window(c, window);
    const bool managed = !o.overrideRedirect && client.windowManagerRunning();
    if (o.state == "minimized" && managed) {
        client.waitUntil([&] { return client.isManaged(window); });
    } else {
        client.waitUntil([&] {
            return client.isMapped(window) && (!managed || client.isManaged(window));
        });
    }
    return window;
}

std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream stream(line);
    for (std::string word; stream >> word;) words.push_back(word);
    return words;
}

// A window of another process that this one started, as an application's helper would open.
struct Spawned {
    pid_t pid = -1;
    int input = -1;  // the child's stdin: closing it asks the child to take its window down and end
    xcb_window_t window = XCB_NONE;
};

// Starts this executable again with `options` as its window options. Nothing but the options
// passes to the child: its window has only what they say.
Spawned spawnWindow(const std::vector<std::string>& options) {
    parseOptions(options);  // a bad option is this command's error, not a child that dies at once
    char self[PATH_MAX] = {};
    // Executed by its real path, so the child's process name is ours, as a helper's would be.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0) throw std::runtime_error("cannot find this executable");
    std::vector<std::string> args{self};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    if (pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("cannot create a pipe");
    if (pipe2(output, O_CLOEXEC) != 0) {
        close(input[0]);
        close(input[1]);
        throw std::runtime_error("cannot create a pipe");
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec. The child must not outlive us when we are
        // killed (a test or benchmark ends only the process it started); the parent may already
        // be gone by the time the death signal is armed.
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(127);
        if (dup2(input[0], STDIN_FILENO) < 0 || dup2(output[1], STDOUT_FILENO) < 0) _exit(127);
        // Our X connection and other children's pipes stay ours.
        close_range(3, ~0u, 0);
        execv(self, argv.data());
        _exit(127);
    }
    close(input[0]);
    close(output[1]);
    if (pid < 0) {
        close(input[1]);
        close(output[0]);
        throw std::runtime_error("cannot fork");
    }
    Spawned child{pid, input[1], XCB_NONE};
    // The child reports its window and then "ready"; end of its output first means it failed.
    std::unique_ptr<FILE, decltype(&std::fclose)> lines(fdopen(output[0], "r"), std::fclose);
    bool ready = false;
    if (lines) {
        char* text = nullptr;
        std::size_t capacity = 0;
        while (getline(&text, &capacity, lines.get()) > 0) {
            const auto words = splitWords(text);
            if (words.size() == 3 && words[0] == "window")
                child.window = static_cast<xcb_window_t>(std::strtoul(words[2].c_str(), nullptr, 10));
            if (!words.empty() && words[0] == "ready") {
                ready = true;
                break;
            }
        }
        std::free(text);
    } else {
        close(output[0]);
    }
    if (!ready || child.window == XCB_NONE) {
        close(child.input);
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        throw std::runtime_error("the child did not open its window");
    }
    return child;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        Client client;
        std::vector<xcb_window_t> windows;
        std::vector<Spawned> children;
        xcb_pixmap_t wallpaper = XCB_NONE;
        std::vector<std::string> initial(argv + 1, argv + argc);
        const bool hold = !initial.empty() && initial.front() == "--hold";
        if (hold) initial.erase(initial.begin());
        // Blocked before the first window shows, so that SIGTERM takes the windows down in order.
        sigset_t ending;
        sigemptyset(&ending);
        sigaddset(&ending, SIGTERM);
        if (hold) sigprocmask(SIG_BLOCK, &ending, nullptr);
        // Windows opened with --checker, which `dock` repaints inside the tray.
        std::vector<xcb_window_t> checkered;
        const auto openWith = [&](const std::vector<std::string>& arguments) {
            const WindowOptions options = parseOptions(arguments);
            windows.push_back(openWindow(client, options));
            if (options.checker) checkered.push_back(windows.back());
        };
        openWith(initial);
        std::cout << "window 0 " << windows.back() << "\nready" << std::endl;
        if (hold) {
            int received = 0;
            sigwait(&ending, &received);
        }

        for (std::string line; !hold && std::getline(std::cin, line);) {
            const auto words = splitWords(line);
            if (words.empty()) continue;
            const std::string& command = words[0];
            try {
                if (command == "exit") break;
                if (command == "open") {
                    openWith({words.begin() + 1, words.end()});
                    // A window never mapped is not waited for: a round trip makes sure the server
                    // holds it and its properties before the test reads them on another connection.
                    free(xcb_get_input_focus_reply(client.c(), xcb_get_input_focus(client.c()), nullptr));
                    std::cout << "window " << windows.size() - 1 << ' ' << windows.back() << '\n';
                    std::cout << "ok" << std::endl;
                    continue;
                }
                if (command == "spawn") {
                    children.push_back(spawnWindow({words.begin() + 1, words.end()}));
                    std::cout << "spawned " << children.back().pid << ' ' << children.back().window << '\n';
                    std::cout << "ok" << std::endl;
                    continue;
                }
                if (command == "wallpaper" && words.size() == 2) {
                    if (wallpaper != XCB_NONE) xcb_free_pixmap(client.c(), wallpaper);
                    wallpaper = xcb_generate_id(client.c());
                    xcb_create_pixmap(client.c(), client.depth(), wallpaper, client.root(), client.screenWidth(), client.screenHeight());
                    const xcb_gcontext_t gc = xcb_generate_id(client.c());
                    if (words[1] == "checker") {
                        const xcb_pixmap_t tile = checkerTile(client);
                        const std::uint32_t tiled[] = {XCB_FILL_STYLE_TILED, tile};
                        xcb_create_gc(client.c(), gc, wallpaper, XCB_GC_FILL_STYLE | XCB_GC_TILE, tiled);
                        xcb_free_pixmap(client.c(), tile);
                    } else {
                        const std::uint32_t colour = static_cast<std::uint32_t>(std::stoul(words[1], nullptr, 16));
                        xcb_create_gc(client.c(), gc, wallpaper, XCB_GC_FOREGROUND, &colour);
                    }
                    const xcb_rectangle_t all{0, 0, client.screenWidth(), client.screenHeight()};
                    xcb_poly_fill_rectangle(client.c(), wallpaper, gc, 1, &all);
                    xcb_free_gc(client.c(), gc);
                    client.setProperty(client.root(), "_XROOTPMAP_ID", XCB_ATOM_PIXMAP, 32, 1, &wallpaper);
                    free(xcb_get_input_focus_reply(client.c(), xcb_get_input_focus(client.c()), nullptr));
                    std::cout << "ok" << std::endl;
                    continue;
                }
                if (words.size() < 2) throw std::runtime_error("missing window index");
                const std::size_t index = std::stoul(words[1]);
                if (index >= windows.size() || windows[index] == XCB_NONE) throw std::runtime_error("no such window");
                const xcb_window_t window = windows[index];
                bool confirmed = true;
                if (command == "raise") {
                    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
                    xcb_configure_window(client.c(), window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
                    // A managed window is restacked by the window manager: wait until it lists it on top.
                    const bool managed = client.windowManagerRunning() && client.isManaged(window);
                    confirmed = client.waitUntil([&] {
                        if (!managed) return true;
                        const auto stacking = client.cardinals(client.root(), "_NET_CLIENT_LIST_STACKING");
                        return !stacking.empty() && stacking.back() == window;
                    });
                } else if (command == "minimize") {
                    client.sendToRoot(window, "WM_CHANGE_STATE", {kIconicState, 0, 0, 0, 0});
                    confirmed = client.waitUntil([&] { return !client.isMapped(window); });
                } else if (command == "restore") {
                    xcb_map_window(client.c(), window);
                    confirmed = client.waitUntil([&] { return client.isMapped(window); });
                } else if (command == "activate") {
                    // Source 2 marks a pager request, which window managers honour without
                    // focus-stealing checks.
                    client.sendToRoot(window, "_NET_ACTIVE_WINDOW", {2, XCB_CURRENT_TIME, 0, 0, 0});
                    confirmed = client.waitUntil([&] {
                        const auto active = client.cardinals(client.root(), "_NET_ACTIVE_WINDOW");
                        return !active.empty() && active[0] == window;
                    });
                } else if (command == "fullscreen") {
                    // _NET_WM_STATE_ADD as a pager would ask, then activated, as a full-screen
                    // application in front of the user is.
                    client.sendToRoot(window, "_NET_WM_STATE", {1, client.atom("_NET_WM_STATE_FULLSCREEN"), 0, 2, 0});
                    client.sendToRoot(window, "_NET_ACTIVE_WINDOW", {2, XCB_CURRENT_TIME, 0, 0, 0});
                    const auto fullscreen = client.atom("_NET_WM_STATE_FULLSCREEN");
                    confirmed = client.waitUntil([&] {
                        const auto states = client.cardinals(window, "_NET_WM_STATE");
                        const auto active = client.cardinals(client.root(), "_NET_ACTIVE_WINDOW");
                        return std::find(states.begin(), states.end(), fullscreen) != states.end() && !active.empty() &&
                               active[0] == window;
                    });
                } else if (command == "move" && words.size() == 4) {
                    const std::uint32_t xy[] = {static_cast<std::uint32_t>(std::stoi(words[2])),
                                                static_cast<std::uint32_t>(std::stoi(words[3]))};
                    // A managed window is moved by the window manager, when it gets to it: the
                    // answer waits until the window has left its place. The position asked for
                    // is that of the frame around it (its top-left corner, the default gravity);
                    // a move to where the frame already stands changes nothing and is not
                    // waited for. A window manager that ignores the request only delays the answer.
                    const auto before = client.placement(window);
                    const auto extents = client.cardinals(window, "_NET_FRAME_EXTENTS");
                    const std::int32_t left = extents.size() == 4 ? static_cast<std::int32_t>(extents[0]) : 0;
                    const std::int32_t top = extents.size() == 4 ? static_cast<std::int32_t>(extents[2]) : 0;
                    xcb_configure_window(client.c(), window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, xy);
                    const bool stays = before && (*before)[0] - left == static_cast<std::int32_t>(xy[0]) &&
                                       (*before)[1] - top == static_cast<std::int32_t>(xy[1]);
                    if (!stays) {
                        client.waitUntil(
                            [&] {
                                const auto now = client.placement(window);
                                return !now || !before || (*now)[0] != (*before)[0] || (*now)[1] != (*before)[1];
                            },
                            std::chrono::seconds(10));
                    }
                } else if (command == "resize" && words.size() == 4) {
                    const std::uint32_t wh[] = {static_cast<std::uint32_t>(std::stoul(words[2])),
                                                static_cast<std::uint32_t>(std::stoul(words[3]))};
                    xcb_configure_window(client.c(), window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, wh);
                    confirmed = client.waitUntil([&] {
                        const auto now = client.placement(window);
                        return now && static_cast<std::uint32_t>((*now)[2]) == wh[0] && static_cast<std::uint32_t>((*now)[3]) == wh[1];
                    });
                } else if (command == "title" && words.size() >= 3) {
                    const std::string title = line.substr(line.find(words[2], line.find(words[1]) + words[1].size()));
                    client.setText(window, "_NET_WM_NAME", client.atom("UTF8_STRING"), title);
                    client.setText(window, "WM_NAME", XCB_ATOM_STRING, title);
                    confirmed = client.waitUntil([] { return true; });
                } else if (command == "embed" && words.size() == 5) {
                    const auto parent = static_cast<xcb_window_t>(std::stoul(words[2]));
                    xcb_reparent_window(client.c(), window, parent, static_cast<std::int16_t>(std::stoi(words[3])),
                                        static_cast<std::int16_t>(std::stoi(words[4])));
                    xcb_map_window(client.c(), window);
                } else if (command == "dock") {
                    // The tray embeds the icon and maps it when _XEMBED_INFO says mapped.
                    const std::uint32_t info[] = {0, 1};
                    client.setProperty(window, "_XEMBED_INFO", client.atom("_XEMBED_INFO"), 32, 2, info);
                    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
                        xcb_get_selection_owner_reply(client.c(), xcb_get_selection_owner(client.c(), client.atom("_NET_SYSTEM_TRAY_S0")),
                                                      nullptr),
                        std::free);
                    if (!owner || owner->owner == XCB_NONE) throw std::runtime_error("no system tray");
                    xcb_client_message_event_t event{};
                    event.response_type = XCB_CLIENT_MESSAGE;
                    event.format = 32;
                    event.window = owner->owner;
                    event.type = client.atom("_NET_SYSTEM_TRAY_OPCODE");
                    event.data.data32[0] = XCB_CURRENT_TIME;
                    event.data.data32[1] = 0;  // SYSTEM_TRAY_REQUEST_DOCK
                    event.data.data32[2] = window;
                    xcb_send_event(client.c(), 0, owner->owner, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
                    confirmed = client.waitUntil([&] {
                        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
                            xcb_query_tree_reply(client.c(), xcb_query_tree(client.c(), window), nullptr), std::free);
                        return tree && tree->parent != client.root();
                    });
                    // Trays give their icons the panel's background (ParentRelative); the icon
                    // keeps showing what it was opened with, as an icon that paints itself does.
                    if (confirmed && std::find(checkered.begin(), checkered.end(), window) != checkered.end()) {
                        const xcb_pixmap_t tile = checkerTile(client);
                        xcb_change_window_attributes(client.c(), window, XCB_CW_BACK_PIXMAP, &tile);
                        xcb_free_pixmap(client.c(), tile);
                        xcb_map_window(client.c(), window);
                        xcb_clear_area(client.c(), 1, window, 0, 0, 0, 0);
                    }
                } else if (command == "mark") {
                    const std::uint32_t normalState[] = {1, XCB_NONE};
                    client.setProperty(window, "WM_STATE", client.atom("WM_STATE"), 32, 2, normalState);
                } else if (command == "unmap") {
                    // Straight away, managed or not: an embedded window is unmapped by its client.
                    xcb_unmap_window(client.c(), window);
                } else if (command == "class" && words.size() == 3) {
                    const auto [instance, windowClass] = splitClass(words[2]);
                    client.setText(window, "WM_CLASS", XCB_ATOM_STRING, wmClassValue(instance, windowClass));
                    xcb_flush(client.c());
                } else if (command == "transient" && words.size() == 3) {
                    const auto owner = static_cast<std::uint32_t>(std::stoul(words[2]));
                    client.setProperty(window, "WM_TRANSIENT_FOR", XCB_ATOM_WINDOW, 32, 1, &owner);
                } else if (command == "close") {
                    const bool listed = client.isListed(window);
                    xcb_destroy_window(client.c(), window);
                    windows[index] = XCB_NONE;
                    // Gone from the server at once; the window manager takes its frame down later.
                    confirmed = !listed || client.waitUntil([&] { return !client.isListed(window); });
                } else {
                    throw std::runtime_error("unknown command " + command);
                }
                // A round trip makes sure the server has applied the request before the test looks.
                free(xcb_get_input_focus_reply(client.c(), xcb_get_input_focus(client.c()), nullptr));
                std::cout << (confirmed ? "ok" : "error timeout") << std::endl;
            } catch (const std::exception& error) {
                std::cout << "error " << error.what() << std::endl;
            }
        }
        // The next test starts on a screen without our windows: they are destroyed here, and the
        // process ends once the window manager has taken their frames down. The children end
        // their own windows once their input closes, meanwhile.
        for (const auto& child : children) close(child.input);
        // The next test starts without our wallpaper: the property goes if it still names it.
        if (wallpaper != XCB_NONE) {
            const auto named = client.cardinals(client.root(), "_XROOTPMAP_ID");
            if (!named.empty() && named[0] == wallpaper) xcb_delete_property(client.c(), client.root(), client.atom("_XROOTPMAP_ID"));
            xcb_free_pixmap(client.c(), wallpaper);
        }
        std::vector<xcb_window_t> listed;
        for (const auto window : windows) {
            if (window == XCB_NONE) continue;
            if (client.isListed(window)) listed.push_back(window);
            xcb_destroy_window(client.c(), window);
        }
        client.waitUntil([&] {
            return std::none_of(listed.begin(), listed.end(), [&](xcb_window_t window) { return client.isListed(window); });
        });
        for (const auto& child : children) waitpid(child.pid, nullptr, 0);
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "zentavo-test-window: " << error.what() << '\n';
        return 1;
    }
}
