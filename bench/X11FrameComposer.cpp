// The cost of composing one display frame: a 1920x1080 rig display with 20 windows on it from
// test clients, one of them protected (left out of the frames), each compose() timed on its own.
//
//   still:      nothing changes between frames (the frame is found repeated)
//   one_drawing: before every frame (outside the timed part) one window is repainted, so each
//               frame copies that window again
//   unidentified_owners: still, with the owners screened as in a session that protects an
//               application, and ten more processes whose windows carry no class: each is kept
//               out and asked about again every 250 ms, which reads every window on the display
//   screened:   the same screen without the ten, for comparison
//
// judge_swarm/N: what judging the windows costs when one protected process maps N override-redirect
// 2x2 windows of its class (as a program that floods the screen with them does), screened as in a
// session that protects it. Counters, each the wall time of compose() calls:
//   swarm_ms / swarm_max_ms: all passes while the windows are mapped, 50 between two passes, and
//               the longest of them; grows with the windows mapped, not with windows x windows
//   first_pass_ms: a new composer's first frame, which reads and judges all N
//   still_ms:   a pass with nothing changed (median of 20)
//   renamed_1_ms, renamed_10_ms, renamed_100_ms: a pass after that many windows took another
//               class (median of 5); only the renamed windows are judged again
//   protected_pixels: the protected colour in the last frame (must be 0)
//
// busy_swarm/N: a session's steady frames with such a swarm on screen: N override-redirect 2x2
// windows of one protected process mapped, a managed window of another protected process that
// moves before every frame, and an ordinary full-screen window repainted before every frame. The
// protected processes are started through a shell, as from a launcher, and the composer has the
// application's watch of left-behind pictures, as in a session. Counters, each the wall time of one compose() call (the moves and repaints are not timed):
//   mapping_max_ms: the longest frame while the swarm maps (a frame every 140 windows)
//   steady_median_ms, steady_max_ms: frames once the swarm is mapped and judged
//   renamed_ms: the pass after the moving window takes xterm's class
//   after_rename_median_ms, after_rename_max_ms: the frames that follow it
//   protected_pixels: the protected colour in the last frame (must be 0)
//
// Needs a running rig (its state folder holds `display` and `server.pid`) and the test tools:
//   tests/rigs/x11-rig.sh start xvfb /tmp/rig <build>/tests/tools
//   ZENTAVO_RIG_STATE=/tmp/rig ZENTAVO_BINARY_DIR=<build> <build>/bench/bench_X11FrameComposer
// ZENTAVO_BENCH_FRAMES sets how many frames each case composes (3000 by default),
// ZENTAVO_BENCH_FRAME_INTERVAL_MS the pause before each (none by default).
//
// Counters: median_ms, p90_ms, p99_ms and max_ms of one compose() call; protected_pixels counts
// the protected window's colour in the last frame (must be 0); server_ms_per_frame is the X
// server's CPU per composed frame, less (for one_drawing) what the repaints alone cost it,
// measured in a run of as many repaints without composing (repaint_server_ms_per_frame).
#include "Support/BenchProcess.h"
#include "Adapters/Capture/X11ApplicationScreen.h"
#include "Platform/X11/Capture/X11FrameComposer.h"
#include "Platform/X11/Capture/X11LeftBehindWatch.h"
#include "Platform/X11/X11Connection.h"
#include "rigs/X11Rig.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace zentavo;

namespace {

constexpr std::uint32_t protectedColour = 0x00ff00;

// ZENTAVO_BENCH_FRAME_INTERVAL_MS paces the frames as a session does (16 for 60 frames a
// second); by default they follow one another at once.
std::chrono::milliseconds frameInterval() {
    const char* text = std::getenv("ZENTAVO_BENCH_FRAME_INTERVAL_MS");
    return std::chrono::milliseconds(text != nullptr ? std::max(0, std::atoi(text)) : 0);
}

int frameCount() {
    const char* text = std::getenv("ZENTAVO_BENCH_FRAMES");
    const int frames = text != nullptr ? std::atoi(text) : 3000;
    return std::max(frames, 10);
}

// 19 windows of one client in a cascade over the screen, a protected one in the middle of the
// stack, and one window of our own that the bench repaints.
struct Desktop {
    std::unique_ptr<test::TestWindowProcess> windows;
    std::unique_ptr<test::TestWindowProcess> protectedWindow;
    std::shared_ptr<platform::X11Connection> painter;
    xcb_window_t painted = XCB_NONE;
    std::uint32_t colour = 0x808080;

    explicit Desktop(const std::string& display) {
        const auto geometry = [](int i) {
            return std::to_string(500) + "x" + std::to_string(350) + "+" + std::to_string(40 + (i % 10) * 130) + "+" +
                   std::to_string(40 + (i % 10) * 50 + (i / 10) * 200);
        };
        windows = std::make_unique<test::TestWindowProcess>(display, std::vector<std::string>{"--color", "cc3333", "--geometry", geometry(0)});
        for (int i = 1; i < 9; ++i) windows->command("open --color 3333cc --geometry " + geometry(i));
        protectedWindow = std::make_unique<test::TestWindowProcess>(display, std::vector<std::string>{"--color", "00ff00", "--geometry", "600x400+600+300"});
        for (int i = 9; i < 18; ++i) windows->command("open --color cccc33 --geometry " + geometry(i));

        painter = platform::X11Connection::open(display);
        xcb_connection_t* c = painter->raw();
        painted = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, painted, painter->root(), 900, 500, 640, 480, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, &colour);
        std::uint32_t hints[18] = {1U | 2U, 900, 500, 640, 480};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, painted, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
        xcb_map_window(c, painted);
        sync();
    }

    // Repaints our window and waits until the server has done it.
    void repaint() {
        xcb_connection_t* c = painter->raw();
        colour = (colour + 0x050301U) & 0x7f7f7fU;  // never the protected colour
        xcb_change_window_attributes(c, painted, XCB_CW_BACK_PIXEL, &colour);
        xcb_clear_area(c, 0, painted, 0, 0, 0, 0);
        sync();
    }

    void sync() const {
        xcb_connection_t* c = painter->raw();
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
};

std::size_t countColour(const platform::X11ComposedFrame& frame, std::uint32_t rgb) {
    std::size_t count = 0;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            std::uint32_t value = 0;
            std::memcpy(&value, frame.pixels + frame.stride * static_cast<std::size_t>(y) + static_cast<std::size_t>(x) * 4, 4);
            count += (value & 0xffffff) == rgb ? 1 : 0;
        }
    }
    return count;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    return values[index];
}

void composeFrames(benchmark::State& state, bool oneDrawing, int classlessOwners = 0, bool screened = false, bool classed = false) {
    const auto found = bench::rig();
    if (!found) {
        state.SkipWithError("set ZENTAVO_RIG_STATE to a running rig's state folder");
        return;
    }
    Desktop desktop(found->display);
    std::vector<std::unique_ptr<test::TestWindowProcess>> classless;
    for (int i = 0; i < classlessOwners; ++i) {
        const std::string geometry = "200x150+" + std::to_string(60 + i * 170) + "+" + std::to_string(800 - (i % 2) * 60);
        std::vector<std::string> options{"--color", "3366cc", "--geometry", geometry};
        if (classed) {
            options.insert(options.end(), {"--class", "ordinary" + std::to_string(i) + ",Ordinary" + std::to_string(i)});
        } else {
            options.push_back("--no-class");
        }
        classless.push_back(std::make_unique<test::TestWindowProcess>(found->display, options));
    }
    std::unique_ptr<platform::X11ApplicationScreen> screen;
    if (screened) {
        screen = std::make_unique<platform::X11ApplicationScreen>([](const platform::CaptureShownApplication&) { return true; },
                                                                  found->display);
    }
    auto connection = platform::X11Connection::open(found->display);
    const auto watch = std::make_shared<platform::X11LeftBehindWatch>(found->display);
    platform::X11FrameComposer composer(connection, watch);
    if (composer.monitors().empty()) {
        state.SkipWithError("the rig has no monitor");
        return;
    }
    const platform::X11CaptureScope scope{platform::X11CaptureScope::Kind::displayExcludingProcesses,
                                          composer.monitors().front().id,
                                          {desktop.protectedWindow->pid()},
                                          {},
                                          false};
    // The window manager places and decorates in its own time: wait for a settled screen.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int repeats = 0;
    while (repeats < 20 && std::chrono::steady_clock::now() < deadline) {
        repeats = composer.compose(scope, true, screen.get()).repeated ? repeats + 1 : 0;
    }

    const int frames = frameCount();
    const auto interval = frameInterval();
    // What the server spends on the repaints themselves, to be taken out of its share below.
    double repaintServerMs = 0;
    if (oneDrawing) {
        const double before = bench::processCpu(found->server);
        for (int i = 0; i < frames; ++i) desktop.repaint();
        repaintServerMs = (bench::processCpu(found->server) - before) * 1000.0 / frames;
    }
    const double serverBefore = bench::processCpu(found->server);
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(frames));
    platform::X11ComposedFrame last;
    for (auto _ : state) {
        double total = 0;
        for (int i = 0; i < frames; ++i) {
            if (oneDrawing) desktop.repaint();
            if (interval.count() > 0) std::this_thread::sleep_for(interval);
            const auto start = std::chrono::steady_clock::now();
            last = composer.compose(scope, true, screen.get());
            const auto end = std::chrono::steady_clock::now();
            const double ms = std::chrono::duration<double, std::milli>(end - start).count();
            times.push_back(ms);
            total += ms;
        }
        state.SetIterationTime(total / 1000.0);
    }
    const double serverMs = (bench::processCpu(found->server) - serverBefore) * 1000.0 / static_cast<double>(times.size());
    state.counters["server_ms_per_frame"] = serverMs - repaintServerMs;
    state.counters["repaint_server_ms_per_frame"] = repaintServerMs;
    state.counters["median_ms"] = percentile(times, 0.5);
    state.counters["p90_ms"] = percentile(times, 0.9);
    state.counters["p99_ms"] = percentile(times, 0.99);
    state.counters["max_ms"] = percentile(times, 1.0);
    state.counters["frames"] = static_cast<double>(times.size());
    state.counters["protected_pixels"] =
        last.status == platform::X11FrameStatus::complete ? static_cast<double>(countColour(last, protectedColour)) : -1.0;
}

constexpr const char* swarmClass = "protectedswarm,ProtectedSwarm";

// The options of the swarm's window `index`: 2x2, spread over the screen.
std::string swarmWindow(int index) {
    return std::string("--override-redirect --no-title --color 00ff00 --class ") + swarmClass + " --geometry 2x2+" +
           std::to_string(20 + (index * 37) % 1880) + "+" + std::to_string(20 + (index * 53) % 1040);
}

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> split;
    std::istringstream stream(line);
    for (std::string word; stream >> word;) split.push_back(word);
    return split;
}

double millisecondsOf(const std::function<void()>& pass) {
    const auto start = std::chrono::steady_clock::now();
    pass();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void judgeSwarm(benchmark::State& state) {
    const auto found = bench::rig();
    if (!found) {
        state.SkipWithError("set ZENTAVO_RIG_STATE to a running rig's state folder");
        return;
    }
    const int windows = static_cast<int>(state.range(0));
    platform::X11ApplicationScreen screen(
        [](const platform::CaptureShownApplication& shown) { return shown.bundleIdentifier != "protectedswarm"; }, found->display);
    auto connection = platform::X11Connection::open(found->display);
    const auto watch = std::make_shared<platform::X11LeftBehindWatch>(found->display);
    auto composer = std::make_unique<platform::X11FrameComposer>(connection, watch);
    if (composer->monitors().empty()) {
        state.SkipWithError("the rig has no monitor");
        return;
    }
    const platform::X11CaptureScope scope{platform::X11CaptureScope::Kind::displayExcludingProcesses, composer->monitors().front().id, {}, {},
                                          false};
    platform::X11ComposedFrame last;
    const auto compose = [&] { last = composer->compose(scope, true, &screen); };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int repeats = 0; repeats < 20 && std::chrono::steady_clock::now() < deadline;) {
        compose();
        repeats = last.repeated ? repeats + 1 : 0;
    }

    for (auto _ : state) {
        test::TestWindowProcess swarm(found->display, words(swarmWindow(0)));
        constexpr int betweenPasses = 50;
        double swarmMs = 0;
        double swarmMaxMs = 0;
        for (int i = 1; i < windows; ++i) {
            swarm.command("open " + swarmWindow(i));
            if (i % betweenPasses != 0 && i + 1 != windows) continue;
            const double ms = millisecondsOf(compose);
            swarmMs += ms;
            swarmMaxMs = std::max(swarmMaxMs, ms);
        }
        state.counters["swarm_ms"] = swarmMs;
        state.counters["swarm_max_ms"] = swarmMaxMs;

        composer = std::make_unique<platform::X11FrameComposer>(connection, watch);
        state.counters["first_pass_ms"] = millisecondsOf(compose);
        std::vector<double> still;
        for (int i = 0; i < 20; ++i) still.push_back(millisecondsOf(compose));
        state.counters["still_ms"] = percentile(still, 0.5);

        int renamedSoFar = 0;
        for (const int renamed : {1, 10, 100}) {
            std::vector<double> passes;
            for (int round = 0; round < 5; ++round) {
                for (int k = 0; k < renamed; ++k) swarm.command("class " + std::to_string(renamedSoFar++ % windows) + " xterm,XTerm");
                passes.push_back(millisecondsOf(compose));
            }
            state.counters["renamed_" + std::to_string(renamed) + "_ms"] = percentile(passes, 0.5);
        }
        state.SetIterationTime(swarmMs / 1000.0);
    }
    state.counters["windows"] = windows;
    state.counters["protected_pixels"] =
        last.status == platform::X11FrameStatus::complete ? static_cast<double>(countColour(last, protectedColour)) : -1.0;
}

// An ordinary window of our own over the whole screen, named so the screen admits it, that the
// bench repaints.
struct FullScreenPainter {
    std::shared_ptr<platform::X11Connection> connection;
    xcb_window_t window = XCB_NONE;
    std::uint32_t colour = 0x808080;

    explicit FullScreenPainter(const std::string& display) : connection(platform::X11Connection::open(display)) {
        xcb_connection_t* c = connection->raw();
        window = xcb_generate_id(c);
        const std::uint32_t values[] = {colour, 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, connection->root(), 0, 0, 1920, 1080, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        constexpr char windowClass[] = "ordinary\0Ordinary";
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof windowClass, windowClass);
        const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, connection->atoms().netWmPid, XCB_ATOM_CARDINAL, 32, 1, &pid);
        xcb_map_window(c, window);
        sync();
    }

    void repaint() {
        xcb_connection_t* c = connection->raw();
        colour = (colour + 0x050301U) & 0x7f7f7fU;  // never the protected colour
        xcb_change_window_attributes(c, window, XCB_CW_BACK_PIXEL, &colour);
        xcb_clear_area(c, 0, window, 0, 0, 0, 0);
        sync();
    }

    void sync() const {
        xcb_connection_t* c = connection->raw();
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
};

// Test windows started through a shell that stays their parent, as a desktop launcher or a
// terminal starts a program: the process has an ancestor outside the recorder's session, so
// judging it reads the names of every window on the display. While alive, ZENTAVO_BINARY_DIR
// names a folder whose test window tool is that shell script.
class LaunchedThroughShell {
public:
    LaunchedThroughShell() {
        const char* binaryDir = std::getenv("ZENTAVO_BINARY_DIR");
        original_ = binaryDir != nullptr ? binaryDir : ".";
        char folder[] = "/tmp/zentavo-launcher-XXXXXX";
        if (::mkdtemp(folder) == nullptr) return;
        folder_ = folder;
        std::filesystem::create_directories(folder_ + "/tests/tools");
        const std::string script = folder_ + "/tests/tools/zentavo-test-window";
        {
            std::ofstream out(script);
            // Not exec'd: the shell stays the program's parent.
            out << "#!/bin/sh\n\"" << std::filesystem::absolute(test::toolPath("zentavo-test-window")).string() << "\" \"$@\"\nexit $?\n";
        }
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        ::setenv("ZENTAVO_BINARY_DIR", folder_.c_str(), 1);
    }
    LaunchedThroughShell(const LaunchedThroughShell&) = delete;
    LaunchedThroughShell& operator=(const LaunchedThroughShell&) = delete;
    ~LaunchedThroughShell() {
        ::setenv("ZENTAVO_BINARY_DIR", original_.c_str(), 1);
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }

private:
    std::string original_;
    std::string folder_;
};

void busySwarm(benchmark::State& state) {
    const auto found = bench::rig();
    if (!found) {
        state.SkipWithError("set ZENTAVO_RIG_STATE to a running rig's state folder");
        return;
    }
    const int windows = static_cast<int>(state.range(0));
    platform::X11ApplicationScreen screen(
        [](const platform::CaptureShownApplication& shown) { return shown.bundleIdentifier != "protectedswarm"; }, found->display);
    FullScreenPainter painter(found->display);
    const LaunchedThroughShell launcher;
    test::TestWindowProcess moving(found->display, words(std::string("--color 00ff00 --class ") + swarmClass + " --geometry 400x300+100+100"));
    // As the application composes: with its watch of what windows leave behind, which owns the
    // record of refusals.
    const auto watch = std::make_shared<platform::X11LeftBehindWatch>(found->display);
    auto connection = platform::X11Connection::open(found->display);
    platform::X11FrameComposer composer(connection, watch);
    if (composer.monitors().empty()) {
        state.SkipWithError("the rig has no monitor");
        return;
    }
    const platform::X11CaptureScope scope{platform::X11CaptureScope::Kind::displayExcludingProcesses, composer.monitors().front().id, {}, {},
                                          false};
    platform::X11ComposedFrame last;
    const auto compose = [&] { last = composer.compose(scope, true, &screen); };
    int step = 0;
    const auto interval = frameInterval();
    // One frame of the session: the protected window moves, the ordinary one repaints (untimed).
    const auto frame = [&] {
        ++step;
        moving.command("move 0 " + std::to_string(100 + (step % 40) * 10) + " " + std::to_string(100 + (step % 25) * 10));
        painter.repaint();
        if (interval.count() > 0) std::this_thread::sleep_for(interval);
        return millisecondsOf(compose);
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int repeats = 0; repeats < 20 && std::chrono::steady_clock::now() < deadline;) {
        compose();
        repeats = last.repeated ? repeats + 1 : 0;
    }
    const int frames = std::min(frameCount(), 200);
    for (auto _ : state) {
        test::TestWindowProcess swarm(found->display, words(swarmWindow(0)));
        // Frames go on while the swarm maps, as a session's do: about 4,000 windows a second.
        double mappingMaxMs = 0;
        for (int i = 1; i < windows; ++i) {
            swarm.command("open " + swarmWindow(i));
            if (i % 140 == 0) mappingMaxMs = std::max(mappingMaxMs, frame());
        }
        state.counters["mapping_max_ms"] = mappingMaxMs;
        // Judged once: what follows is the session's steady state.
        for (int i = 0; i < 5; ++i) frame();
        std::vector<double> steady;
        for (int i = 0; i < frames; ++i) steady.push_back(frame());
        state.counters["steady_median_ms"] = percentile(steady, 0.5);
        state.counters["steady_max_ms"] = percentile(steady, 1.0);

        moving.command("class 0 xterm,XTerm");
        state.counters["renamed_ms"] = frame();
        std::vector<double> after;
        for (int i = 0; i < frames; ++i) after.push_back(frame());
        state.counters["after_rename_median_ms"] = percentile(after, 0.5);
        state.counters["after_rename_max_ms"] = percentile(after, 1.0);
        double total = 0;
        for (const double ms : steady) total += ms;
        state.SetIterationTime(total / 1000.0);
    }
    state.counters["windows"] = windows;
    state.counters["protected_pixels"] =
        last.status == platform::X11FrameStatus::complete ? static_cast<double>(countColour(last, protectedColour)) : -1.0;
}

void BM_ComposeStill(benchmark::State& state) { composeFrames(state, false); }
void BM_ComposeOneWindowDrawing(benchmark::State& state) { composeFrames(state, true); }
void BM_ComposeScreened(benchmark::State& state) { composeFrames(state, false, 0, true); }
void BM_ComposeUnidentifiedOwners(benchmark::State& state) { composeFrames(state, false, 10, true); }
void BM_ComposeTwentyUnnamed(benchmark::State& state) { composeFrames(state, false, 20, true); }
void BM_ComposeTwentyNamed(benchmark::State& state) { composeFrames(state, false, 20, true, true); }

}  // namespace

BENCHMARK(BM_ComposeStill)->Name("compose/still")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeOneWindowDrawing)->Name("compose/one_drawing")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeScreened)->Name("compose/screened")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeUnidentifiedOwners)->Name("compose/unidentified_owners")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeTwentyUnnamed)->Name("compose/twenty_unnamed")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeTwentyNamed)->Name("compose/twenty_named")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(judgeSwarm)->Name("judge_swarm")->Arg(1000)->Arg(5000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(busySwarm)->Name("busy_swarm")->Arg(200)->Arg(4200)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
