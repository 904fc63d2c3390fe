/*
 * Runs a real controller with its window on the GUI thread and follows events from the sink
 * through the mailbox to the painted pixels. State changes are coroutines that runNow completes,
 * whereas frames and end markers take effect only once the event loop runs, so a test offers first
 * and processes events afterwards. Waiting for a rendered count proves that something happened;
 * processing the pending events before an assertion gives an unwanted effect its chance to show.
 * Frames have to carry the epoch given to beginSession.
 */
#include "ZentavoApp/LiveOutput/LiveOutputContentView.h"
#include "ZentavoApp/LiveOutput/LiveOutputSurfaceSizing.h"
#include "ZentavoApp/LiveOutput/LiveOutputWindowController.h"
#include "ZentavoApp/Support/LiveWindowPixels.h"
#include "ZentavoApp/Support/QtTestApplication.h"

#include "Platform/Graphics/GraphicsError.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zentavo::app {

namespace live_output_window_controller_tests {
namespace {

using core::LiveCompositedFrame;
using core::LiveOutputEvent;
using State = LiveOutputPresentationState;
using test::processEventsUntil;
using test::processPendingEvents;
using test::runNow;

// The colour is one word with alpha in its top byte and blue in its lowest: 0xff2060c0 is opaque,
// with red 0x20, green 0x60 and blue 0xc0. A fresh buffer for each call lets a test read from its
// use count whether the controller still holds the frame.
LiveCompositedFrame frame(std::uint64_t epoch, std::int64_t time, std::uint32_t bgra = 0xff2060c0u, int width = 1280,
                          int height = 720) {
    auto pixels = platform::PixelBuffer::allocate(width, height);
    pixels.fill(bgra);
    return LiveCompositedFrame{pixels, RationalTime::make(time, 600), 0, epoch};
}

class LiveOutputWindowControllerTest : public ::testing::Test {
protected:
    // Takes the path of a real producer and returns before anything is drawn; the picture appears
    // when events are processed.
    void offer(const LiveCompositedFrame& f) { controller->sink()->receive(LiveOutputEvent::frame(f)); }
    // The count is a total since the controller was made, across pauses and sessions, so a test
    // passes the sum it expects so far and not the number of new frames.
    bool waitForRendered(long count) {
        return processEventsUntil([&] { return controller->renderedFrameCount() >= count; });
    }
    // A frame colour as the window shows it, read back from the window's own rendering.
    QColor shownCentre() {
        // Grabbing makes the widgets paint into an image, so the result does not depend on what
        // covers the window on the screen. The centre is inside the picture even when bars
        // surround it.
        const QImage image = controller->window().grab().toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    }

    // Scaling onto the window's size may round each channel by a step or two.
    static void expectColourNear(const QColor& shown, const QColor& expected) {
        EXPECT_NEAR(shown.red(), expected.red(), 3) << shown.name().toStdString();
        EXPECT_NEAR(shown.green(), expected.green(), 3) << shown.name().toStdString();
        EXPECT_NEAR(shown.blue(), expected.blue(), 3) << shown.name().toStdString();
    }

    // Each test gets its own controller, with no epoch, count or window size left from another
    // test. A test that needs its own frame preparer replaces it before beginning a session.
    std::unique_ptr<LiveOutputWindowController> controller = std::make_unique<LiveOutputWindowController>();
};

TEST_F(LiveOutputWindowControllerTest, WindowIsTheNamedShareableWindowAndStartsHiddenWithTheIdleSlate) {
    auto& window = controller->window();
    EXPECT_EQ(window.windowTitle(), "Zentavo Live");
    EXPECT_EQ(window.windowRole(), "zentavo-live-output-window");
    EXPECT_EQ(window.accessibleName(), "Zentavo Live sharing output");
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.size(), QSize(960, 540));
    EXPECT_EQ(window.minimumSize(), QSize(640, 360));
    EXPECT_EQ(controller->presentationState(), State::idle());
    EXPECT_EQ(window.content().slateView().content().title, "Zentavo Live");
    EXPECT_FALSE(controller->isLive());
}

TEST_F(LiveOutputWindowControllerTest, FirstFrameAfterTheReadySlateTurnsTheWindowLive) {
    runNow(controller->beginSession(1));
    EXPECT_TRUE(controller->window().isVisible());
    // An open epoch is enough for isLive; the presentation state stays ready until the first frame
    // is rendered.
    EXPECT_TRUE(controller->isLive());
    EXPECT_EQ(controller->presentationState(), State::ready());
    EXPECT_EQ(controller->window().content().slateView().content().title, "Ready to share");
    EXPECT_EQ(shownCentre(), QColor(Qt::black)) << "the slate is black";

    offer(frame(2, 1));  // another epoch
    offer(frame(1, 2, 0xff2060c0u));
    ASSERT_TRUE(waitForRendered(1));
    EXPECT_EQ(controller->presentationState(), State::live());
    EXPECT_FALSE(controller->window().content().slateView().isVisible());
    EXPECT_EQ(controller->lastRenderedPresentationTime(), RationalTime::make(2, 600));
    expectColourNear(shownCentre(), QColor(0x20, 0x60, 0xc0));  // BGRA bytes c0 60 20 ff
}

TEST_F(LiveOutputWindowControllerTest, TwoFramesBeforeTheDrainShowOnlyTheSecond) {
    runNow(controller->beginSession(1));
    const auto first = frame(1, 1, 0xffff0000u);
    // No events run between the two offers, so no drain can take the first frame before the second
    // replaces it.
    offer(first);
    offer(frame(1, 2, 0xff0000ffu));
    EXPECT_EQ(first.pixelBuffer.useCount(), 1) << "the superseded frame is released at once";
    ASSERT_TRUE(waitForRendered(1));
    // A second drain for the replaced frame would raise the count here, so it gets its chance
    // before the count is checked.
    processPendingEvents();
    EXPECT_EQ(controller->renderedFrameCount(), 1);
    EXPECT_EQ(controller->lastRenderedPresentationTime(), RationalTime::make(2, 600));
    expectColourNear(shownCentre(), QColor(0, 0, 0xff));  // the word 0xff0000ff is opaque blue
}

TEST_F(LiveOutputWindowControllerTest, PausedRefusesFramesAndResumingAcceptsFromTheResumeTimeOn) {
    runNow(controller->beginSession(1));
    offer(frame(1, 1));
    ASSERT_TRUE(waitForRendered(1));

    runNow(controller->presentPaused());
    EXPECT_EQ(controller->presentationState(), State::paused());
    EXPECT_TRUE(controller->window().content().slateView().isVisible());
    EXPECT_FALSE(controller->window().content().hasDisplayedImage()) << "the last picture is dropped";
    // Time 600 is later than the last rendered frame's 1, so only the pause can be what keeps this
    // frame out.
    offer(frame(1, 600));
    processPendingEvents();
    EXPECT_EQ(controller->renderedFrameCount(), 1);

    // The resume time is an inclusive floor: 1199 stays out and 1200, two seconds, gets in. The
    // resuming slate remains until such a frame is rendered, not merely until frames are accepted
    // again.
    runNow(controller->presentResuming(RationalTime::make(1200, 600)));
    EXPECT_EQ(controller->presentationState(), State::resuming());
    offer(frame(1, 1199));
    processPendingEvents();
    EXPECT_EQ(controller->renderedFrameCount(), 1) << "older than the resume time";
    EXPECT_EQ(controller->presentationState(), State::resuming());
    offer(frame(1, 1200));
    ASSERT_TRUE(waitForRendered(2));
    EXPECT_EQ(controller->presentationState(), State::live());
}

TEST_F(LiveOutputWindowControllerTest, ResumingWithoutALiveEpochChangesNothing) {
    // With no open epoch, no frame could ever replace a resuming slate, so the call must leave the
    // state alone both before the first session and after the last.
    runNow(controller->presentResuming(RationalTime::make(1, 600)));
    EXPECT_EQ(controller->presentationState(), State::idle());
    runNow(controller->beginSession(1));
    runNow(controller->presentEnded());
    runNow(controller->presentResuming(RationalTime::make(1, 600)));
    EXPECT_EQ(controller->presentationState(), State::ended());
}

TEST_F(LiveOutputWindowControllerTest, EndMarkerWhileAFrameWaitsEndsTheEpoch) {
    runNow(controller->beginSession(5));
    offer(frame(5, 1));
    // The frame and all the markers arrive before the event loop runs, so the marker finds the
    // frame still waiting and drops it instead of queueing behind it.
    controller->sink()->receive(LiveOutputEvent::ended(5));
    controller->sink()->receive(LiveOutputEvent::ended(5));  // refused
    controller->sink()->receive(LiveOutputEvent::ended(6));  // refused
    ASSERT_TRUE(processEventsUntil([&] { return !controller->isLive(); }));
    processPendingEvents();
    EXPECT_EQ(controller->renderedFrameCount(), 0) << "the waiting frame was dropped";
    EXPECT_EQ(controller->presentationState(), State::ended());
    EXPECT_EQ(controller->window().content().slateView().content().title, "Zentavo sharing has ended");
    // The epoch's number outlives its end, so isLive, and not the number, tells whether the epoch
    // is open.
    EXPECT_EQ(controller->currentEpoch(), 5u);
}

TEST_F(LiveOutputWindowControllerTest, ErrorSlateStaysThroughEndedAndTheEndMarker) {
    runNow(controller->beginSession(1));
    runNow(controller->presentFailure("The capture stopped."));
    EXPECT_EQ(controller->presentationState(), State::error("The capture stopped."));
    EXPECT_FALSE(controller->isLive());
    // A failure is usually followed by the ordinary end of the session, which must not replace the
    // reason on the slate with the general ended text.
    runNow(controller->presentEnded());
    controller->sink()->receive(LiveOutputEvent::ended(1));
    processPendingEvents();
    EXPECT_EQ(controller->presentationState(), State::error("The capture stopped."));
    EXPECT_EQ(controller->window().content().slateView().content().detail, "The capture stopped.");
}

TEST_F(LiveOutputWindowControllerTest, UnrenderableFrameShowsTheErrorSlateAndCallsTheHandlerOnce) {
    std::atomic<bool> failNext = true;
    // The preparer gets a frame before it is shown, so throwing from it plays the part of a
    // picture that the graphics cannot take.
    controller = std::make_unique<LiveOutputWindowController>(
        QSize(960, 540), [&](const LiveCompositedFrame& f) {
            if (failNext) throw platform::GraphicsError("no");
            LiveOutputWindowController::defaultFramePreparer(f);
        });
    std::vector<std::string> failures;
    // The handler receives the message meant for the user, the same as on the slate, and not the
    // exception's own text.
    controller->failureHandler = [&](std::string message) -> asio::awaitable<void> {
        failures.push_back(std::move(message));
        co_return;
    };
    runNow(controller->beginSession(1));
    offer(frame(1, 1));
    // This frame replaces the one before it, so a single preparation fails. The third frame comes
    // after the failure has closed the epoch and is refused, which keeps the handler at one call.
    offer(frame(1, 2));
    ASSERT_TRUE(processEventsUntil([&] { return !failures.empty(); }));
    processPendingEvents();
    offer(frame(1, 3));
    processPendingEvents();
    EXPECT_EQ(failures, std::vector<std::string>{"Zentavo could not render the live video output."});
    EXPECT_EQ(controller->presentationState(), State::error("Zentavo could not render the live video output."));
    EXPECT_FALSE(controller->isLive());

    // The next session works normally.
    failNext = false;
    // A new epoch clears the error slate. Failed frames were not counted, so the total is still
    // zero and waiting for 1 waits for this session's frame.
    runNow(controller->beginSession(2));
    offer(frame(2, 1));
    ASSERT_TRUE(waitForRendered(1));
    EXPECT_EQ(controller->presentationState(), State::live());
    EXPECT_EQ(failures.size(), 1u);
}

// Every pixel of the window comes from the frame or the black fill: a kept-out rectangle, the
// letterbox bars of a frame of another shape, a window resized between frames. The window is
// drawn over a colour nothing paints (magenta), without the window's own background, so a
// pixel the content leaves unpainted shows.
TEST_F(LiveOutputWindowControllerTest, EveryPixelIsPaintedFromTheFrameOrTheFill) {
    const QColor colour(0x20, 0xc0, 0x40);
    auto& window = controller->window();
    const auto painted = [&window] {
        QImage image(window.size(), QImage::Format_RGB32);
        image.fill(QColor(255, 0, 255));
        window.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    runNow(controller->beginSession(1));
    // A slate has no frame, so white takes the place of the frame's colour beside the black fill.
    EXPECT_EQ(test::strayPixels(painted(), QColor(Qt::white)), 0) << "the ready slate";

    // The kept-out rectangle is given as left, top, width and height in the frame's own pixels:
    // 3000 + 840 reaches exactly the right edge of the 3840 wide picture.
    const struct {
        const char* name;
        int width;
        int height;
        platform::PixelRect keptOut;
    } cases[] = {
        {"a display with a window kept out", 1920, 1080, {600, 300, 400, 300}},
        {"a tall window: bars left and right", 800, 1200, {0, 0, 800, 200}},
        {"a wide picture: bars above and below", 3840, 1080, {3000, 0, 840, 1080}},
        {"a picture smaller than the window", 64, 36, {10, 10, 10, 10}},
        {"all of it kept out", 1280, 720, {0, 0, 1280, 720}},
    };
    // Serves as both the frame's time and the expected total, so each case offers a later frame
    // and waits for that very one.
    long rendered = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        offer(test::keptOutFrame(1, ++rendered, c.width, c.height, c.keptOut, colour));
        ASSERT_TRUE(waitForRendered(rendered));
        const QImage image = painted();
        EXPECT_EQ(test::strayPixels(image, colour), 0);
        // Resized by the user between two frames: the last one still covers the window.
        window.resize(window.width() + 37, window.height() + 11);
        // No new frame is offered after the resize, so the content has to fit the picture it
        // already holds to the new size.
        processPendingEvents();
        EXPECT_EQ(test::strayPixels(painted(), colour), 0) << "resized";
    }
    runNow(controller->presentPaused());
    EXPECT_EQ(test::strayPixels(painted(), QColor(Qt::white)), 0) << "the paused slate";
}

TEST_F(LiveOutputWindowControllerTest, WindowRefusesToCloseWhileLive) {
    runNow(controller->beginSession(1));
    // QWidget::close returns false when the window ignores the close event, and the window then
    // stays visible. Ending the session lifts the refusal.
    EXPECT_FALSE(controller->window().close());
    EXPECT_TRUE(controller->window().isVisible());
    runNow(controller->presentEnded());
    EXPECT_TRUE(controller->window().close());
    EXPECT_FALSE(controller->window().isVisible());
}

TEST_F(LiveOutputWindowControllerTest, FirstFrameSizesTheWindowOncePerPixelSize) {
    const QScreen* screen = controller->window().screen();
    ASSERT_NE(screen, nullptr);
    // The expected size comes from the screen the test runs on, since its pixel ratio and free
    // area vary: with enough room, 1280x720 gives 1280x720 at ratio 1 and 640x360 at ratio 2.
    const auto expected = LiveOutputSurfaceSizing::contentSize(QSizeF(1280, 720), screen->devicePixelRatio(),
                                                               QSizeF(screen->availableGeometry().size()));
    ASSERT_TRUE(expected);
    runNow(controller->beginSession(1));
    offer(frame(1, 1, 0xff102030u, 1280, 720));
    ASSERT_TRUE(waitForRendered(1));
    // The window cannot go below its minimum, so each side is the larger of the computed size and
    // 640x360.
    EXPECT_EQ(controller->window().size(), expected->toSize().expandedTo(QSize(640, 360)));

    // The user's own size is kept while frames of the same size follow.
    controller->window().resize(700, 394);
    processPendingEvents();
    // The pixel size is unchanged, so this frame must not size the window again; 700x394 would
    // otherwise be lost.
    offer(frame(1, 2, 0xff102030u, 1280, 720));
    ASSERT_TRUE(waitForRendered(2));
    EXPECT_EQ(controller->window().size(), QSize(700, 394));
}

TEST_F(LiveOutputWindowControllerTest, FramesFromAnotherThreadNeverQueueBehindEachOther) {
    runNow(controller->beginSession(1));
    // A burst the GUI thread cannot answer in between: only the newest is ever shown.
    std::thread burst([&] {
        for (std::int64_t t = 1; t <= 50; ++t) offer(frame(1, t));
    });
    // Joining before any events run puts all 50 offers ahead of the first drain, which makes
    // exactly one rendered frame, the one at time 50, a certain result and not a matter of timing.
    burst.join();
    ASSERT_TRUE(waitForRendered(1));
    processPendingEvents();
    EXPECT_EQ(controller->renderedFrameCount(), 1);
    EXPECT_EQ(controller->lastRenderedPresentationTime(), RationalTime::make(50, 600));

    // A producer racing the renderer: whatever was skipped, the last frame offered is the one
    // on screen once it stops, and nothing is left waiting.
    std::atomic<bool> stop = false;
    // Written after the sink has returned, so once the producer is joined it names the last frame
    // that was offered.
    std::atomic<std::int64_t> last = 0;
    std::thread producer([&] {
        // All the frames share this buffer and differ only in time, so the producer neither
        // allocates nor fills a full HD picture for each offer.
        auto pixels = platform::PixelBuffer::allocate(1920, 1080);
        pixels.fill(0xff336699u);
        for (std::int64_t t = 100; !stop; ++t) {
            controller->sink()->receive(LiveOutputEvent::frame(LiveCompositedFrame{pixels, RationalTime::make(t, 600), 0, 1}));
            last = t;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // The result is kept and asserted only after the join: a failed ASSERT returns from the test
    // at once, and destroying a thread that is still joinable ends the whole program.
    const bool rendered = waitForRendered(20);
    stop = true;
    producer.join();
    ASSERT_TRUE(rendered);
    // The final frame may still be waiting when the producer stops. It has no successor to replace
    // it, so it must reach the window.
    EXPECT_TRUE(processEventsUntil([&] { return controller->lastRenderedPresentationTime() == RationalTime::make(last.load(), 600); }));
    EXPECT_FALSE(controller->mailbox().hasPendingFrame());
}

}  // namespace
}  // namespace live_output_window_controller_tests

}  // namespace zentavo::app
