// The live output window's cost on the GUI thread for 1080p frames, and whether frames queue.
//
// Run on an X server for the real figure (the window's picture is flushed to the server):
//   DISPLAY=:N build/bench/bench_LiveOutputWindow
// Without DISPLAY it runs on the offscreen platform.

#include "ZentavoApp/LiveOutput/LiveOutputContentView.h"
#include "ZentavoApp/LiveOutput/LiveOutputWindowController.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

using zentavo::RationalTime;
using zentavo::app::LiveOutputWindowController;
using zentavo::core::LiveCompositedFrame;
using zentavo::core::LiveOutputEvent;

void runNow(asio::awaitable<void> operation) {
    asio::io_context context;
    asio::co_spawn(context, std::move(operation), asio::detached);
    context.run();
}

QApplication& application() {
    static int argc = 1;
    static char name[] = "bench_LiveOutputWindow";
    static char* argv[] = {name, nullptr};
    if (std::getenv("DISPLAY") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication app(argc, argv);
    return app;
}

// Runs the GUI thread until the window has drawn the newest frame and painted it.
bool settle(LiveOutputWindowController& controller, long renderedCount) {
    QDeadlineTimer deadline(5000);
    while (controller.renderedFrameCount() < renderedCount || !controller.window().content().isReadyForMoreMediaData()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

std::vector<zentavo::platform::PixelBuffer> frames1080p() {
    std::vector<zentavo::platform::PixelBuffer> pixels;
    for (std::uint32_t colour : {0xff336699u, 0xff996633u, 0xff669933u}) {
        pixels.push_back(zentavo::platform::PixelBuffer::allocate(1920, 1080));
        pixels.back().fill(colour);
    }
    return pixels;
}

// One 1080p frame from the sink to the screen: the drain draws it into the window's canvas,
// the paint puts it in the backing store and the backing store is flushed. Everything here
// runs on the GUI thread, so the time per iteration is the GUI thread's time per frame.
// Argument: the window's content width (1920: one pixel per pixel; 960: scaled to half).
void BM_LiveWindowGuiTimePerFrame(benchmark::State& state) {
    application();
    LiveOutputWindowController controller;
    runNow(controller.beginSession(1));
    const auto pixels = frames1080p();
    std::int64_t time = 1;
    controller.sink()->receive(LiveOutputEvent::frame(LiveCompositedFrame{pixels[0], RationalTime::make(time++, 600), 0, 1}));
    if (!settle(controller, 1)) state.SkipWithError("the first frame was not shown");
    const int width = static_cast<int>(state.range(0));
    controller.window().resize(width, width * 9 / 16);
    QDeadlineTimer resized(5000);
    while (controller.window().content().width() != width && !resized.hasExpired()) QCoreApplication::processEvents();
    long rendered = controller.renderedFrameCount();
    for (auto _ : state) {
        controller.sink()->receive(LiveOutputEvent::frame(
            LiveCompositedFrame{pixels[static_cast<std::size_t>(time % 3)], RationalTime::make(time, 600), 0, 1}));
        ++time;
        if (!settle(controller, ++rendered)) {
            state.SkipWithError("a frame was not shown");
            break;
        }
    }
    state.counters["content_width"] = controller.window().content().width();
    state.counters["content_height"] = controller.window().content().height();
    runNow(controller.presentEnded());
}
BENCHMARK(BM_LiveWindowGuiTimePerFrame)->Arg(1920)->Arg(960)->Unit(benchmark::kMillisecond)->UseRealTime();

// The pipeline's pace: a producer thread offers 1080p frames at the given rate for two seconds
// while the GUI thread shows them. Frames the window could not show in time are superseded,
// never queued: `waiting_max` is the most frames ever waiting between the sink and the window.
void BM_LiveWindowAtPipelinePace(benchmark::State& state) {
    application();
    const auto rate = state.range(0);
    for (auto _ : state) {
        LiveOutputWindowController controller;
        runNow(controller.beginSession(1));
        const auto pixels = frames1080p();
        std::atomic<bool> stop = false;
        std::atomic<long> offered = 0;
        std::atomic<int> waitingMax = 0;
        std::thread producer([&] {
            const auto interval = std::chrono::nanoseconds(1'000'000'000 / rate);
            auto next = std::chrono::steady_clock::now();
            for (std::int64_t t = 1; !stop; ++t) {
                controller.sink()->receive(LiveOutputEvent::frame(
                    LiveCompositedFrame{pixels[static_cast<std::size_t>(t % 3)], RationalTime::make(t, 600), 0, 1}));
                ++offered;
                // Every picture still referenced beyond ours and the window's canvas is waiting.
                long references = 0;
                for (const auto& p : pixels) references += p.useCount() - 1;
                waitingMax = std::max(waitingMax.load(), static_cast<int>(references));
                next += interval;
                std::this_thread::sleep_until(next);
            }
        });
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        stop = true;
        producer.join();
        QCoreApplication::processEvents();
        state.counters["offered"] = static_cast<double>(offered.load());
        state.counters["shown"] = static_cast<double>(controller.renderedFrameCount());
        state.counters["shown_fraction"] = static_cast<double>(controller.renderedFrameCount()) / offered.load();
        state.counters["waiting_max"] = waitingMax.load();
        runNow(controller.presentEnded());
    }
}
BENCHMARK(BM_LiveWindowAtPipelinePace)->Arg(60)->Arg(240)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
