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
#include "Platform/X11/X11Connection.h"
#include "rigs/X11Rig.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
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
    platform::X11FrameComposer composer(connection);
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
    auto composer = std::make_unique<platform::X11FrameComposer>(connection);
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

        composer = std::make_unique<platform::X11FrameComposer>(connection);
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
