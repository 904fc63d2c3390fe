/*
 * Drives ScreenCaptureFilterWorker::apply against fakes for the workspace, the shareable content
 * and the stream, and checks what a filter change leaves behind in the stream, the ingress gate
 * and the protected-application guard. The fixture opens the gate at generation 3 and the tests
 * request generation 4, so the generation found afterwards tells a completed change from one that
 * was rolled back. Where something has to happen in the middle of a change, the test holds the
 * stream script at "update", waits until the journal shows that step, acts on the workspace and
 * then releases the hold.
 */
#include "CaptureTestSupport.h"

#include "Foundation/Time/HostClock.h"
#include "ZentavoCore/Capture/CaptureEngineError.h"
#include "ZentavoCore/Capture/ScreenCaptureFilterFactory.h"
#include "ZentavoCore/Capture/ScreenCaptureFilterWorker.h"

#include <gtest/gtest.h>

#include <future>

namespace screen_capture_filter_worker_tests {

using namespace zentavo;
using namespace zentavo::core;
using namespace zentavo::core::testing;

namespace {

RationalTime at(double seconds) { return RationalTime::fromSeconds(seconds, HostClock::timescale); }

const ApplicationIdentity vault(std::optional<std::string_view>("com.example.vault"), "Vault");

// Members are initialised in declaration order and many take earlier ones as arguments: the guard
// needs the workspace, the bridge needs the consumer, queue and guard, and the worker needs the
// stream, bridge and content. Moving one above what it uses would hand over an unconstructed
// object.
struct Fixture {
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<FakeContentProvider> content = std::make_shared<FakeContentProvider>(journal);
    std::shared_ptr<StreamScript> script = std::make_shared<StreamScript>();
    std::shared_ptr<const SerialQueue> videoQueue = std::make_shared<const SerialQueue>("video");
    SampleRecorder consumer;
    std::shared_ptr<ProtectedApplicationSampleGuard> guard = ProtectedApplicationSampleGuard::make({vault}, {}, true, workspace);
    std::shared_ptr<StreamOutputBridge> bridge = std::make_shared<StreamOutputBridge>(
        BoundedSampleDispatcher::make(consumer.handler(), {}, {}), CaptureMessageHandler{},
        std::make_shared<VideoSampleIngressGate>(videoQueue), guard, CapturedMediaType::systemAudio);
    platform::CaptureContentFilter initialFilter = platform::DisplayExcludingApplications{1, {}, {}};
    std::shared_ptr<FakeStream> stream = std::make_shared<FakeStream>("Zentavo", initialFilter,
                                                                      platform::CaptureStreamConfiguration{}, bridge,
                                                                      script, journal);
    // The worker's clock is fixed at 50 seconds. A gate reopened by a successful change therefore
    // shows at(50), while one restored after a failure still shows the at(10) of the first
    // binding.
    ScreenCaptureFilterWorker worker{stream, bridge, ApplicationProcessIdentity{std::string("com.zentavo.recorder"), 100},
                                     content, [] { return at(50); }};

    Fixture() {
        // Process 100 is the recorder itself and 200 the protected application. The window list is
        // empty, so a request for a particular window has to fail.
        content->setContent({{{"Zentavo", "com.zentavo.recorder", 100}, {"Vault", "com.example.vault", 200}},
                             {},
                             {{1, {}}}});
        content->setIdentifier(1, "uuid-one");
        guard->activateLifecycleObservers();
        // The session's first binding: generation 3 from time 10 on.
        guard->updateBinding({vault}, {200}, at(10));
        // Opening the gate is awaited so that generation 3 is in place before a test applies its
        // request.
        await(bridge->videoIngressGate()->completeTransition(3, at(10)));
    }

    // The expected identity carries the same "uuid-one" that the content fake reports for display
    // 1, so the request agrees with the display it names.
    static CaptureTransitionRequest<CaptureFilterRecipe> displayRequest(std::uint64_t generation) {
        CaptureFilterRecipe recipe;
        recipe.target = capture_target::Display{1};
        recipe.expectedDisplayIdentity = DisplayIdentity("uuid-one", 1);
        recipe.protectedApplications = {vault};
        return {generation, recipe};
    }
    // Turns the outcome into text, so that a test can compare it in one line. An unexpected
    // success gives "applied", which matches none of the expected messages.
    std::string failureOf(CaptureTransitionRequest<CaptureFilterRecipe> request) {
        try {
            (void)await(worker.apply(std::move(request)));
            return "applied";
        } catch (const Error& error) {
            return error.message();
        }
    }
};

}  // namespace

TEST(ScreenCaptureFilterWorker, SuccessfulTransitionReopensTheGateUnderTheNewGeneration) {
    Fixture f;
    const auto applied = await(f.worker.apply(Fixture::displayRequest(4)));
    EXPECT_EQ(applied, (AppliedCaptureFilter{4, 1, {}, {}, {200}}));
    // The recorder's own process 100 and the protected process 200 go into separate lists of the
    // filter.
    EXPECT_EQ(f.stream->filter(), platform::CaptureContentFilter(platform::DisplayExcludingApplications{1, {100}, {}, {200}}));
    EXPECT_EQ(f.bridge->videoIngressGate()->state(), (VideoSampleIngressGate::State{true, 4, at(50), false}));
    EXPECT_EQ(f.guard->state().minimumPresentationTime, at(10));  // binding unchanged: the minimum stays
}

TEST(ScreenCaptureFilterWorker, FailureWithAnIntactBindingReopensUnderTheOldGeneration) {
    {
        Fixture f;
        // Here the failure comes from the stream's own update step, and the gate must still return
        // to generation 3 with its earlier start time.
        f.script->failures["update"] = "The compositor refused the filter.";
        EXPECT_EQ(f.failureOf(Fixture::displayRequest(4)), "The compositor refused the filter.");
        EXPECT_EQ(f.bridge->videoIngressGate()->state(), (VideoSampleIngressGate::State{true, 3, at(10), false}));
    }
    {
        Fixture f;
        auto request = Fixture::displayRequest(4);
        // Window 77 is not in the content, so the change fails before the stream is touched: the
        // filter stays the initial one and the journal has no update entry.
        request.recipe.target = capture_target::Windows{1, {77}};
        EXPECT_EQ(f.failureOf(request), "Window 77 is no longer available to the screen capture.");
        EXPECT_EQ(f.bridge->videoIngressGate()->state(), (VideoSampleIngressGate::State{true, 3, at(10), false}));
        EXPECT_EQ(f.stream->filter(), f.initialFilter);
        EXPECT_FALSE(f.journal->contains("Zentavo:update"));
    }
    {
        Fixture f;
        f.content->setFailure("The display server is gone.");
        EXPECT_EQ(f.failureOf(Fixture::displayRequest(4)), "The display server is gone.");
        EXPECT_EQ(f.bridge->videoIngressGate()->state().generation, 3U);
    }
}

TEST(ScreenCaptureFilterWorker, ProtectedLaunchDuringTheTransitionFailsItAndKeepsSamplesOut) {
    Fixture f;
    // The hold must be set before the task is spawned, or the update could run through before the
    // launch below.
    const auto hold = f.script->holdAt("update");
    auto applying = Task<AppliedCaptureFilter>::spawn(f.worker.apply(Fixture::displayRequest(4)));
    // Once the update step is in the journal, the filter has been built for process 200 alone, so
    // the launch of 201 that follows is not covered by it.
    ASSERT_TRUE(f.journal->waitFor("Zentavo:update"));
    f.workspace->launch(trackedApplication("com.example.vault", "Vault", 201));
    hold->release();
    try {
        (void)await(applying.value());
        ADD_FAILURE() << "the transition succeeded";
    } catch (const CaptureEngineError& error) {
        EXPECT_EQ(error.message(), "A protected application changed before the exclusion filter was fully bound.");
    }
    EXPECT_EQ(f.guard->currentBinding(), std::nullopt);
    // The sample at 60 is later than both the first binding's 10 and the worker's 50, so it is the
    // missing binding that rejects it and not its time.
    EXPECT_TRUE(std::holds_alternative<ProtectedSampleReject>(f.guard->admission(at(60))));
}

TEST(ScreenCaptureFilterWorker, AProtectedLaunchWhoseWindowsWentBeforeTheReadIsListedByProcess) {
    Fixture f;
    // Launched, and gone from the content before the transition reads it.
    f.workspace->launch(trackedApplication("com.example.vault", "Vault", 201));
    // A single launch outside the bound set drops the whole binding, including process 200, until
    // a later change binds again.
    ASSERT_EQ(f.guard->currentBinding(), std::nullopt);
    const auto applied = await(f.worker.apply(Fixture::displayRequest(4)));
    // The content still lists only process 200. Process 201 is known solely from the launch, yet
    // it has to reach the result, the filter and the guard's binding alike.
    EXPECT_EQ(applied.protectedProcessIdentifiers, (ProcessIdentifierSet{200, 201}));
    EXPECT_EQ(f.stream->filter(), platform::CaptureContentFilter(platform::DisplayExcludingApplications{1, {100}, {}, {200, 201}}));
    EXPECT_EQ(f.guard->currentBinding(), (ProcessIdentifierSet{200, 201}));
    EXPECT_TRUE(std::holds_alternative<ProtectedSampleAccept>(f.guard->admission(at(60))));

    // A filter for a single window protects nothing by process: nothing is added to it.
    ResolvedScreenCaptureFilter window;
    window.filter = platform::DesktopIndependentWindow{77};
    ScreenCaptureFilterFactory::excludeLaunchedProcesses(window, {201});
    EXPECT_TRUE(window.protectedProcessIdentifiers.empty());
}

TEST(ScreenCaptureFilterWorker, ResultReportsTheProcessesStillBoundAfterATermination) {
    Fixture f;
    // Clearing the binding also makes the later wait for {200} meaningful: with 200 bound from the
    // start it would pass before the new filter was bound.
    f.guard->updateBinding({vault}, {}, at(10));  // the new filter will bind process 200
    const auto hold = f.script->holdAt("update");
    auto applying = Task<AppliedCaptureFilter>::spawn(f.worker.apply(Fixture::displayRequest(4)));
    ASSERT_TRUE(f.journal->waitFor("Zentavo:update"));
    // Hold the video queue, so the gate's reopening waits while the protected application quits.
    std::promise<void> unblock;
    // A shared future can be copied into the posted lambda, where a plain future could only be
    // moved.
    auto blocker = unblock.get_future().share();
    std::atomic<bool> queueHeld{false};
    f.videoQueue->post([&queueHeld, blocker] {
        queueHeld = true;
        blocker.wait();
    });
    // The queue counts as blocked only once the lambda is running. Releasing the update earlier
    // could let the gate's work get ahead of it.
    ASSERT_TRUE(eventually([&] { return queueHeld.load(); }));
    hold->release();
    ASSERT_TRUE(eventually([&] { return f.guard->state().boundProcessIdentifiers == ProcessIdentifierSet{200}; }));
    // The order matters here: 200 is bound, then quits, and only afterwards may the queue move on.
    // The result must therefore be read from the guard's state at the end, which gives an empty
    // set and not {200}.
    f.workspace->terminate(trackedApplication("com.example.vault", "Vault", 200));
    unblock.set_value();
    const auto applied = await(applying.value());
    EXPECT_EQ(applied, (AppliedCaptureFilter{4, 1, {}, {}, {}}));
}

}  // namespace screen_capture_filter_worker_tests
