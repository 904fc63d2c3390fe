/*
 * Runs a filter transition controller against a scripted apply operation and checks the result of
 * each submission, the counters in the snapshot and the event stream. To overtake a request, a
 * test scripts a hold for its generation, submits it, waits until the apply has been called,
 * submits more, then releases the hold and reads the results. Scripts are keyed by generation, so
 * they rely on accepted submissions being numbered from 1. A held apply must be released before
 * the fixture goes away, because closing the controller waits for it.
 */
#include "CaptureTestSupport.h"

#include "ZentavoCore/Capture/CaptureEngineError.h"
#include "ZentavoCore/Capture/CaptureTransitionController.h"

#include <gtest/gtest.h>

#include <map>

namespace capture_transition_controller_tests {

using namespace zentavo;
using namespace zentavo::core;
using namespace zentavo::core::testing;

namespace {

using Controller = CaptureFilterTransitionController;
using Result = CaptureFilterTransitionResult;
using Request = CaptureTransitionRequest<CaptureFilterRecipe>;

CaptureFilterRecipe recipeFor(std::uint32_t displayID) {
    CaptureFilterRecipe recipe;
    recipe.target = capture_target::Display{displayID};
    return recipe;
}

// The display number is derived from the generation and not from the submitted recipe, so an
// output shows which apply call made it: generation 3 gives display 3.
AppliedCaptureFilter outputFor(std::uint64_t generation) {
    AppliedCaptureFilter output;
    output.generation = generation;
    output.displayID = static_cast<std::uint32_t>(generation);
    return output;
}

// Durations are measured, so results are compared with them zeroed.
Result withoutDuration(Result result) {
    std::visit(
        [](auto& value) {
            // Not every alternative has a duration. The requires test lets one lambda compile for
            // all of them and leaves those without the member unchanged.
            if constexpr (requires { value.duration; }) value.duration = {};
        },
        result);
    return result;
}

// The last duration is cleared to no value, not to zero, so that it equals an expected snapshot in
// which it was never set.
CaptureTransitionSnapshot withoutDurations(CaptureTransitionSnapshot snapshot) {
    snapshot.lastApplyDuration.reset();
    snapshot.totalApplyDuration = {};
    return snapshot;
}

// An apply operation whose every generation the test may hold or fail.
class ScriptedApply {
public:
    // Must be called before the apply for this generation begins, since the script is looked up
    // once at the start of a run. A second call for the same generation replaces the earlier hold.
    std::shared_ptr<Hold> holdAt(std::uint64_t generation) {
        std::lock_guard lock(mutex_);
        return holds_[generation] = std::make_shared<Hold>();
    }
    void failAt(std::uint64_t generation, std::string message) {
        std::lock_guard lock(mutex_);
        failures_[generation] = std::move(message);
    }
    std::vector<std::uint64_t> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    bool wasCalledWith(std::uint64_t generation) const {
        const auto all = calls();
        return std::find(all.begin(), all.end(), generation) != all.end();
    }

    // The returned operation keeps a plain pointer to this object, which therefore has to outlive
    // every use of it by the controller.
    Controller::Apply operation() {
        return [this](Request request) { return run(std::move(request)); };
    }

private:
    // The call is recorded and its script read under one lock. Once wasCalledWith returns true,
    // the hold and failure for that generation are already chosen and later scripting has no
    // effect on that run. The lock ends before the wait, so the test can still read the calls
    // while an apply is held.
    asio::awaitable<AppliedCaptureFilter> run(Request request) {
        std::shared_ptr<Hold> hold;
        std::optional<std::string> failure;
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(request.generation);
            if (holds_.contains(request.generation)) hold = holds_[request.generation];
            if (failures_.contains(request.generation)) failure = failures_[request.generation];
        }
        // The wait comes before the failure, so a generation scripted with both stays in flight
        // until released and then fails.
        if (hold) co_await hold->pass();
        if (failure) throw CaptureEngineError::filterUpdateFailed(*failure);
        co_return outputFor(request.generation);
    }

    mutable std::mutex mutex_;
    std::map<std::uint64_t, std::shared_ptr<Hold>> holds_;
    std::map<std::uint64_t, std::string> failures_;
    std::vector<std::uint64_t> calls_;
};

// The member order matters: the controller's operation points into apply, so apply is built first
// and destroyed last. The destructor drains the controller before either member goes.
struct Fixture {
    ScriptedApply apply;
    std::shared_ptr<Controller> controller = Controller::make(apply.operation());

    // Waits only until the submission is taken, not for its result, so a test can go on submitting
    // while an apply is held.
    Controller::Submission submit(std::uint32_t display) { return await(controller->submit(recipeFor(display))); }
    CaptureTransitionSnapshot snapshot() { return await(controller->snapshot()); }
    ~Fixture() { await(controller->closeAndDrain()); }
};

Result resultOf(const Controller::Submission& submission) { return withoutDuration(await(submission.result())); }

}  // namespace

TEST(CaptureTransitionController, FreshControllerReportsNothingAndHandsOutGenerationOne) {
    Fixture f;
    EXPECT_EQ(f.snapshot(), CaptureTransitionSnapshot{});
    const auto first = f.submit(1);
    EXPECT_EQ(first.generation, 1U);
    EXPECT_EQ(resultOf(first), Result(TransitionApplied<AppliedCaptureFilter>{1, outputFor(1), {}}));
    // The worker that ended after the first apply starts again for the next request.
    const auto second = f.submit(2);
    EXPECT_EQ(resultOf(second), Result(TransitionApplied<AppliedCaptureFilter>{2, outputFor(2), {}}));
}

TEST(CaptureTransitionController, NewestRequestReplacesTheWaitingOneAndOvertakesTheOneInFlight) {
    Fixture f;
    const auto holdA = f.apply.holdAt(1);
    const auto a = f.submit(1);
    // Without this wait, the next submission could replace generation 1 before its apply began,
    // and it would end as superseded instead of stale.
    ASSERT_TRUE(eventually([&] { return f.apply.wasCalledWith(1); }));
    const auto b = f.submit(2);
    const auto c = f.submit(3);
    EXPECT_EQ((std::vector<std::optional<std::uint64_t>>{a.generation, b.generation, c.generation}),
              (std::vector<std::optional<std::uint64_t>>{1, 2, 3}));
    // B is answered at once, without touching the apply.
    EXPECT_EQ(resultOf(b), Result(TransitionSupersededBeforeApply{2, 3}));
    const auto during = f.snapshot();
    EXPECT_EQ(during.inFlightGeneration, 1U);
    EXPECT_EQ(during.pendingGeneration, 3U);

    holdA->release();
    // The result names generation 3, the newest one, and not 2, which overtook it first. The
    // output is still carried, although it does not count as applied.
    EXPECT_EQ(resultOf(a), Result(TransitionStale<AppliedCaptureFilter>{1, outputFor(1), TransitionSupersededBy{3}, {}}));
    EXPECT_EQ(resultOf(c), Result(TransitionApplied<AppliedCaptureFilter>{3, outputFor(3), {}}));
    EXPECT_EQ(f.apply.calls(), (std::vector<std::uint64_t>{1, 3}));

    CaptureTransitionSnapshot expected;
    expected.latestSubmittedGeneration = 3;
    expected.lastAppliedGeneration = 3;
    expected.lastCompletedGeneration = 3;
    expected.appliedCount = 1;
    // Two requests went stale: generation 2 before its apply and generation 1 on completion. The
    // two counters below split this sum.
    expected.staleRequestCount = 2;
    expected.staleCompletionCount = 1;
    expected.supersededBeforeApplyCount = 1;
    const auto after = f.snapshot();
    EXPECT_EQ(withoutDurations(after), expected);
    ASSERT_TRUE(after.lastApplyDuration.has_value());
    EXPECT_GE(after.totalApplyDuration, *after.lastApplyDuration);
}

TEST(CaptureTransitionController, FailedApplyCarriesItsMessageAndStalenessWhenOvertaken) {
    {
        Fixture f;
        f.apply.failAt(1, "gone");
        const auto only = f.submit(1);
        EXPECT_EQ(resultOf(only),
                  Result(TransitionFailed{1, "Could not update the capture filter: gone", std::nullopt, {}}));
        const auto snapshot = f.snapshot();
        EXPECT_EQ(snapshot.failedCount, 1);
        EXPECT_EQ(snapshot.staleRequestCount, 0);
        EXPECT_EQ(snapshot.lastAppliedGeneration, std::nullopt);
        // A failure completes the generation without applying it, so the two generation marks
        // differ here.
        EXPECT_EQ(snapshot.lastCompletedGeneration, 1U);
    }
    {
        Fixture f;
        f.apply.failAt(1, "gone");
        const auto hold = f.apply.holdAt(1);
        const auto first = f.submit(1);
        ASSERT_TRUE(eventually([&] { return f.apply.wasCalledWith(1); }));
        const auto second = f.submit(2);
        hold->release();
        EXPECT_EQ(resultOf(first), Result(TransitionFailed{1, "Could not update the capture filter: gone",
                                                           TransitionSupersededBy{2}, {}}));
        EXPECT_EQ(resultOf(second), Result(TransitionApplied<AppliedCaptureFilter>{2, outputFor(2), {}}));
        const auto snapshot = f.snapshot();
        // Generation 1 counts both as failed and as a stale completion, so the counters overlap
        // and their sum is not the number of submissions.
        EXPECT_EQ(snapshot.failedCount, 1);
        EXPECT_EQ(snapshot.staleCompletionCount, 1);
        EXPECT_EQ(snapshot.staleRequestCount, 1);
        EXPECT_EQ(snapshot.appliedCount, 1);
    }
}

TEST(CaptureTransitionController, CloseDiscardsTheWaitingRequestAndWaitsForTheOneInFlight) {
    Fixture f;
    const auto hold = f.apply.holdAt(1);
    const auto inFlight = f.submit(1);
    ASSERT_TRUE(eventually([&] { return f.apply.wasCalledWith(1); }));
    const auto waiting = f.submit(2);

    // Closing runs as its own task because it cannot finish until the hold is released further
    // down. Awaiting it here would block the test.
    auto closing = Task<void>::spawn(f.controller->closeAndDrain());
    // Having this answer proves that the close has taken effect, which gives the next check its
    // meaning.
    EXPECT_EQ(resultOf(waiting), Result(TransitionDiscardedBeforeApply{2, CaptureTransitionDiscardReason::controllerClosed}));
    EXPECT_FALSE(closing.isFinished());  // the apply is still held
    hold->release();
    await(closing.value());
    // The apply succeeded, but since it finished after the close its result is stale, with the
    // closing as the reason.
    EXPECT_EQ(resultOf(inFlight),
              Result(TransitionStale<AppliedCaptureFilter>{1, outputFor(1), TransitionControllerClosed{}, {}}));
    EXPECT_EQ(f.apply.calls(), (std::vector<std::uint64_t>{1}));

    const auto snapshot = f.snapshot();
    EXPECT_TRUE(snapshot.isClosed);
    EXPECT_EQ(snapshot.inFlightGeneration, std::nullopt);
    EXPECT_EQ(snapshot.discardedBeforeApplyCount, 1);
    EXPECT_EQ(snapshot.staleRequestCount, 2);

    // Submissions after close get no generation; a second close changes nothing.
    const auto rejected = f.submit(9);
    EXPECT_EQ(rejected.generation, std::nullopt);
    EXPECT_EQ(resultOf(rejected), Result(TransitionRejectedClosed{}));
    await(f.controller->closeAndDrain());
    // Durations need no zeroing here: no apply runs between the two snapshots, so only the
    // rejection counter may differ.
    auto expected = snapshot;
    expected.rejectedSubmissionCount = 1;
    EXPECT_EQ(f.snapshot(), expected);
}

TEST(CaptureTransitionController, EveryWaiterOfOneSubmissionGetsTheSameResult) {
    Fixture f;
    const auto hold = f.apply.holdAt(1);
    const auto submission = f.submit(1);
    std::vector<Task<Result>> waiters;
    // Nothing waits for these tasks to start, so one may ask before or after the apply completes.
    // The answer has to be the same either way.
    for (int i = 0; i < 3; ++i) waiters.push_back(Task<Result>::spawn(submission.result()));
    hold->release();
    const Result expected = TransitionApplied<AppliedCaptureFilter>{1, outputFor(1), {}};
    for (const auto& waiter : waiters) EXPECT_EQ(withoutDuration(await(waiter.value())), expected);
    EXPECT_EQ(resultOf(submission), expected);  // after the fact: at once
}

TEST(CaptureTransitionController, EventsCarryOneCompletionPerRequestAndEachRejection) {
    Fixture f;
    // Taken before the first submission and read only after the close, so the stream has to keep
    // its events until they are asked for.
    auto events = f.controller->events();
    const auto hold = f.apply.holdAt(1);
    (void)f.submit(1);
    ASSERT_TRUE(eventually([&] { return f.apply.wasCalledWith(1); }));
    (void)f.submit(2);
    const auto last = f.submit(3);
    hold->release();
    (void)await(last.result());
    await(f.controller->closeAndDrain());
    (void)f.submit(4);

    std::vector<std::string> seen;
    // Four reads match four submissions: three completions and one rejection. Generation 2 comes
    // first because submitting 3 completes it while 1 is still held.
    for (int i = 0; i < 4; ++i) {
        const auto event = await(events.next());
        ASSERT_TRUE(event.has_value());
        if (const auto* completed = std::get_if<TransitionCompleted<CaptureFilterRecipe, AppliedCaptureFilter>>(&*event)) {
            seen.push_back("completed " + std::to_string(completed->request.generation) + " as " +
                           std::to_string(completed->result.index()));
        } else {
            seen.push_back("rejected");
        }
    }
    // 2 superseded (case 2), 1 stale (case 1), 3 applied (case 0), then the rejection.
    EXPECT_EQ(seen, (std::vector<std::string>{"completed 2 as 2", "completed 1 as 1", "completed 3 as 0", "rejected"}));
    // The stream has one reader.
    auto second = f.controller->events();
    // A second stream ends at once instead of sharing or repeating events.
    EXPECT_EQ(await(second.next()), std::nullopt);
}

}  // namespace capture_transition_controller_tests
