/*
 * Checks which captured samples a guard lets through while applications that must stay out of the
 * capture may start at any moment. The guard tests drive a FakeWorkspace, whose launch,
 * termination and feed reports reach the guard once activateLifecycleObservers has run. They then
 * read the guard's admission, its state and the authorizations it issued earlier. A protected
 * launch raises the authorization epoch and stops admission; updateBinding with process
 * identifiers that cover the pending launches raises it again and reopens. An authorization is
 * tied to the epoch it was issued under, so it stays dead even after admission resumes.
 */
#include "CaptureTestSupport.h"

#include "Foundation/Time/HostClock.h"
#include "ZentavoCore/Capture/ProtectedApplicationSampleGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace protected_application_sample_guard_tests {

using namespace zentavo;
using namespace zentavo::core;
using namespace zentavo::core::testing;

namespace {

const ApplicationIdentity vault(std::optional<std::string_view>("com.example.vault"), "Vault");
const ApplicationIdentity notes(std::nullopt, "Notes");  // protected by name

// The minimum-time test needs HostClock::timescale to be fine enough that 9.999999999 s still lies
// below 10 s.
RationalTime at(double seconds) { return RationalTime::fromSeconds(seconds, HostClock::timescale); }

// True means only that the sample may pass. An accept can come without an authorization, as it
// does when nothing is protected.
bool accepts(const ProtectedApplicationSampleGuard& guard, std::optional<RationalTime> time) {
    return std::holds_alternative<ProtectedSampleAccept>(guard.admission(time));
}

// An empty result has two causes, a refusal or an accept that carries no authorization, so tests
// that go on to use the result check has_value first.
std::optional<ProtectedSampleAuthorization> authorization(const ProtectedApplicationSampleGuard& guard, RationalTime time) {
    const auto admission = guard.admission(time);
    const auto* accepted = std::get_if<ProtectedSampleAccept>(&admission);
    return accepted ? accepted->authorization : std::nullopt;
}

// The guard starts with two protected identities and an empty binding, which admits samples until
// something invalidates it. Observers are left to each test, because some must set up running
// applications or a lost feed before the guard starts watching.
struct Fixture {
    // Must stay above guard: members are initialized in declaration order, and the guard's
    // initializer reads this one.
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<ProtectedApplicationSampleGuard> guard =
        ProtectedApplicationSampleGuard::make({vault, notes}, {}, true, workspace);
};

}  // namespace

TEST(ProtectedApplicationFilterPolicy, MatchesEqualIdentitiesAndNameOnlyEntriesByName) {
    const ApplicationIdentitySet set{vault, notes};
    struct Case {
        ApplicationIdentity candidate;
        bool excluded;
    };
    // An entry with an identifier matches by identifier alone, ignoring case and surrounding
    // blanks: " COM.example.Vault " matches although its name is "Other", while
    // "com.example.vault2" does not although its name is "Vault". The entry without an identifier
    // compares whole names, so "  NOTES\n" matches even with an identifier of its own and "Notes
    // Pro" does not.
    const Case cases[] = {
        {ApplicationIdentity(std::optional<std::string_view>(" COM.example.Vault "), "Other"), true},
        {ApplicationIdentity(std::optional<std::string_view>("com.example.vault2"), "Vault"), false},
        {ApplicationIdentity(std::optional<std::string_view>("org.any.notes"), "  NOTES\n"), true},
        {ApplicationIdentity(std::nullopt, "notes"), true},
        {ApplicationIdentity(std::nullopt, "Notes Pro"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProtectedApplicationFilterPolicy::shouldExclude(c.candidate, set), c.excluded) << c.candidate.id();
    }
    // Blank names count as "Unknown Application" on both sides.
    EXPECT_TRUE(ProtectedApplicationFilterPolicy::shouldExclude(ApplicationIdentity(std::optional<std::string_view>("x.y"), " "),
                                                                {ApplicationIdentity(std::nullopt, "unknown application")}));
}

TEST(ProtectedApplicationSampleGuard, WithoutProtectedIdentitiesNeverWatchesAndAdmitsEverything) {
    auto workspace = std::make_shared<FakeWorkspace>();
    auto guard = ProtectedApplicationSampleGuard::make({}, {}, true, workspace);
    guard->activateLifecycleObservers();
    EXPECT_EQ(workspace->observerCount(), 0U);
    // The binding was empty before and stays empty, so 5 s does not become a minimum and the
    // sample at 1 s below still passes.
    guard->updateBinding({}, {}, at(5));
    // A missing or invalid time is refused once a minimum time is set; with nothing protected the
    // time plays no part.
    for (const auto& time : {std::optional<RationalTime>(), std::optional<RationalTime>(at(1)),
                             std::optional<RationalTime>(RationalTime::invalid())}) {
        const auto admission = guard->admission(time);
        ASSERT_TRUE(std::holds_alternative<ProtectedSampleAccept>(admission));
        EXPECT_FALSE(std::get<ProtectedSampleAccept>(admission).authorization.has_value());
    }
}

TEST(ProtectedApplicationSampleGuard, ProtectedApplicationRunningAtActivationMustBeBoundFirst) {
    Fixture f;
    // Has to precede activation, which is when the guard looks at what is already running. Process
    // 41 is then treated like a launch and moves the epoch from 0 to 1; process 42 is not
    // protected and leaves no trace.
    f.workspace->setRunning({trackedApplication("com.example.vault", "Vault", 41),
                             trackedApplication("org.other", "Other", 42)});
    f.guard->activateLifecycleObservers();
    f.guard->activateLifecycleObservers();  // once only
    EXPECT_EQ(f.workspace->observerCount(), 3U);  // launches, terminations and the feed itself
    auto state = f.guard->state();
    EXPECT_TRUE(state.invalidatedByLifecycleEvent);
    EXPECT_EQ(state.authorizationEpoch, 1U);
    EXPECT_EQ(state.pendingLaunchedProcessIdentifiers, ProcessIdentifierSet{41});
    EXPECT_FALSE(accepts(*f.guard, at(1)));
    // While invalidated the guard reports no binding at all, which differs from an empty set.
    EXPECT_EQ(f.guard->currentBinding(), std::nullopt);

    // The set contains the pending process 41, so the invalidation ends and the epoch goes from 1
    // to 2. Without a time there is no minimum to hold back the sample at 1 s.
    f.guard->updateBinding({vault, notes}, {41}, std::nullopt);
    state = f.guard->state();
    EXPECT_FALSE(state.invalidatedByLifecycleEvent);
    EXPECT_EQ(state.authorizationEpoch, 2U);
    EXPECT_TRUE(accepts(*f.guard, at(1)));
    EXPECT_EQ(f.guard->currentBinding(), ProcessIdentifierSet{41});
}

TEST(ProtectedApplicationSampleGuard, LaunchRevokesEarlierAuthorizationsUntilARebindingCoversIt) {
    Fixture f;
    f.guard->activateLifecycleObservers();
    int invalidations = 0;
    f.guard->setInvalidationHandler([&] { ++invalidations; });
    const auto before = authorization(*f.guard, at(1));
    ASSERT_TRUE(before.has_value());
    EXPECT_TRUE(before->isValid());
    int ran = 0;
    // The operation runs once for the whole list, not once per entry, and naming the same
    // authorization repeatedly is allowed.
    EXPECT_TRUE(before->performIfAllValid({*before, *before}, [&] { ++ran; }));

    f.workspace->launch(trackedApplication("org.unrelated", "Unrelated", 60));
    EXPECT_EQ(f.guard->state().authorizationEpoch, 0U);  // not protected: no change at all

    f.workspace->launch(trackedApplication("org.any", "notes", 61));  // protected by name
    EXPECT_EQ(invalidations, 1);
    EXPECT_FALSE(before->isValid());
    EXPECT_FALSE(before->performIfAllValid({*before, *before}, [&] { ++ran; }));
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(accepts(*f.guard, at(2)));

    // Its termination alone does not restore admission, but the next rebinding needs it no more.
    f.workspace->terminate(trackedApplication("org.any", "notes", 61));
    // The termination empties the pending set, but only updateBinding clears the invalidation
    // itself.
    EXPECT_FALSE(accepts(*f.guard, at(2)));
    EXPECT_TRUE(f.guard->state().pendingLaunchedProcessIdentifiers.empty());
    // The set equals the one bound before the launch, yet the call still takes effect because the
    // guard is invalidated. With process 61 gone from the pending set, an empty binding covers
    // everything.
    f.guard->updateBinding({vault, notes}, {}, at(3));
    EXPECT_TRUE(accepts(*f.guard, at(3)));
    EXPECT_FALSE(before->isValid());
}

TEST(ProtectedApplicationSampleGuard, RebindingThatLeavesALaunchUncoveredStaysInvalidated) {
    Fixture f;
    f.guard->activateLifecycleObservers();
    f.workspace->launch(trackedApplication("com.example.vault", "Vault", 70));
    const auto epoch = f.guard->state().authorizationEpoch;
    // Process 71 does not cover the pending 70, so the call is turned down as a whole: the epoch
    // stays, and 1 s is not recorded as a minimum time.
    f.guard->updateBinding({vault, notes}, {71}, at(1));
    const auto state = f.guard->state();
    EXPECT_TRUE(state.invalidatedByLifecycleEvent);
    EXPECT_EQ(state.authorizationEpoch, epoch);
    EXPECT_EQ(state.minimumPresentationTime, std::nullopt);

    // With no identities left the guard stays invalidated but no longer protects anything.
    f.guard->updateBinding({}, {}, at(1));
    EXPECT_TRUE(f.guard->state().invalidatedByLifecycleEvent);
    EXPECT_TRUE(accepts(*f.guard, std::nullopt));
}

// The workspace loses its launch feed (its X server went away): any protected application may
// launch unseen, so the guard reacts as to a protected launch, and no rebinding ends that while the
// feed is lost. Back, the feed reports what it finds launched; a rebinding that covers it ends it.
TEST(ProtectedApplicationSampleGuard, ALostLaunchFeedRejectsEverySampleUntilItIsBackAndRebound) {
    Fixture f;
    f.guard->activateLifecycleObservers();
    int invalidations = 0;
    f.guard->setInvalidationHandler([&] { ++invalidations; });
    f.guard->updateBinding({vault, notes}, {}, at(1));
    const auto before = authorization(*f.guard, at(1));
    ASSERT_TRUE(before.has_value());

    f.workspace->setFollowsLaunches(false);
    EXPECT_EQ(invalidations, 1);
    EXPECT_FALSE(before->isValid()) << "a write admitted before the loss may not land after it";
    EXPECT_FALSE(accepts(*f.guard, at(2)));
    EXPECT_EQ(f.guard->currentBinding(), std::nullopt);
    // The same call would reopen admission after a launch that has ended; with the feed lost it
    // has no such effect.
    f.guard->updateBinding({vault, notes}, {}, at(3));
    EXPECT_FALSE(accepts(*f.guard, at(3))) << "nothing says what launched while the feed was lost";
    f.workspace->setFollowsLaunches(false);
    EXPECT_EQ(invalidations, 1) << "told again, nothing more happens";

    f.workspace->setFollowsLaunches(true);
    EXPECT_FALSE(accepts(*f.guard, at(4))) << "back, yet nothing bound since";
    // Stands for what the returning feed finds. It makes 80 pending, so the empty set at 5 s falls
    // short and only the set holding 80 at 6 s reopens admission.
    f.workspace->launch(trackedApplication("com.example.vault", "Vault", 80));
    f.guard->updateBinding({vault, notes}, {}, at(5));
    EXPECT_FALSE(accepts(*f.guard, at(5))) << "the launch found on the feed's return is not covered";
    f.guard->updateBinding({vault, notes}, {80}, at(6));
    EXPECT_TRUE(accepts(*f.guard, at(6)));
}

// A feed lost before the guard watched (the X server was never reached) is told by nobody: the
// guard asks as it starts watching.
TEST(ProtectedApplicationSampleGuard, AFeedLostBeforeTheGuardWatchesKeepsEverySampleOut) {
    Fixture f;
    // No observer is registered yet, so this change reaches nobody and the guard can learn of it
    // only by asking during activation.
    f.workspace->setFollowsLaunches(false);
    f.guard->activateLifecycleObservers();
    f.guard->updateBinding({vault, notes}, {}, at(1));
    EXPECT_FALSE(accepts(*f.guard, at(1)));
    f.workspace->setFollowsLaunches(true);
    // Nothing was reported as launched in the meantime, so the empty set is enough once the feed
    // is back.
    f.guard->updateBinding({vault, notes}, {}, at(2));
    EXPECT_TRUE(accepts(*f.guard, at(2)));
}

TEST(ProtectedApplicationSampleGuard, ChangedBindingRejectsSamplesPresentedBeforeItsTime) {
    Fixture f;
    const auto unchanged = authorization(*f.guard, at(0));
    f.guard->updateBinding({vault, notes}, {}, at(9));  // same binding: nothing moves
    EXPECT_EQ(f.guard->state().authorizationEpoch, 0U);
    EXPECT_EQ(f.guard->state().minimumPresentationTime, std::nullopt);
    EXPECT_TRUE(unchanged->isValid());

    // Going from the empty set to {80} is a real change: the epoch rises to 1 and 10 s becomes the
    // minimum. The limit is inclusive, so a sample at exactly 10 s passes and one a nanosecond
    // earlier does not.
    f.guard->updateBinding({vault, notes}, {80}, at(10));
    EXPECT_EQ(f.guard->state().authorizationEpoch, 1U);
    EXPECT_FALSE(unchanged->isValid());
    EXPECT_TRUE(accepts(*f.guard, at(10)));
    EXPECT_FALSE(accepts(*f.guard, at(9.999999999)));
    // With a minimum set, a sample that cannot be placed in time cannot be shown to come after the
    // change, so missing, invalid and indefinite times are all refused.
    EXPECT_FALSE(accepts(*f.guard, std::nullopt));
    EXPECT_FALSE(accepts(*f.guard, RationalTime::invalid()));
    EXPECT_FALSE(accepts(*f.guard, RationalTime::indefiniteTime()));
}

TEST(ProtectedApplicationSampleGuard, AuthorizationsOutliveTheGuardOnlyAsRefusals) {
    auto workspace = std::make_shared<FakeWorkspace>();
    auto guard = ProtectedApplicationSampleGuard::make({vault}, {}, true, workspace);
    guard->activateLifecycleObservers();
    const auto issued = authorization(*guard, at(1));
    ASSERT_TRUE(issued.has_value());
    // This is the last owner: an issued authorization does not keep the guard alive, and the guard
    // takes its observers out of the workspace as it goes.
    guard.reset();
    EXPECT_EQ(workspace->observerCount(), 0U);
    EXPECT_FALSE(issued->isValid());
    EXPECT_FALSE(issued->performIfValid([] {}));
    // A launch after the guard is gone reaches nobody.
    workspace->launch(trackedApplication("com.example.vault", "Vault", 5));
}

TEST(ProtectedApplicationSampleGuard, ConcurrentLaunchesAdmissionsAndRebindingsStayConsistent) {
    Fixture f;
    f.guard->activateLifecycleObservers();
    std::atomic<bool> stop{false};
    std::atomic<int> performed{0};
    std::thread admitting([&] {
        while (!stop) {
            // A time of 100 s lies well past the 1 s minimum set below, so only the invalidation
            // decides whether an authorization is issued.
            if (const auto issued = authorization(*f.guard, at(100))) {
                if (issued->performIfValid([&] { ++performed; })) {
                    // While the operation ran the guard could not change.
                }
            }
        }
    });
    // Each round uses a new process, 1001 to 1200, so the previous binding never covers it. The
    // launch and the rebinding raise the epoch once each, which gives 2 x 200 = 400 at the end.
    for (int i = 1; i <= 200; ++i) {
        f.workspace->launch(trackedApplication("com.example.vault", "Vault", 1000 + i));
        f.guard->updateBinding({vault, notes}, {1000 + i}, at(1));
    }
    stop = true;
    // The thread uses the fixture and local variables by reference, so it has to end before they
    // go out of scope.
    admitting.join();
    EXPECT_FALSE(f.guard->state().invalidatedByLifecycleEvent);
    EXPECT_EQ(f.guard->state().authorizationEpoch, 400U);
}

TEST(ProtectedApplicationSampleGuard, ALaunchWaitsForTheWriteInProgressWhileAdmissionGoesOn) {
    Fixture f;
    f.guard->activateLifecycleObservers();
    const auto issued = authorization(*f.guard, at(1));
    ASSERT_TRUE(issued.has_value());

    // Guards the three flags below; the single condition variable announces a change to any of
    // them.
    std::mutex mutex;
    std::condition_variable changed;
    bool writing = false;
    bool finishWrite = false;
    bool launched = false;
    std::thread writer([&] {
        issued->performIfValid([&] {
            std::unique_lock lock(mutex);
            writing = true;
            changed.notify_all();
            // The write itself takes other locks and may call out; the guard's state lock is
            // not held meanwhile, so admission below does not wait for it.
            changed.wait(lock, [&] { return finishWrite; });
        });
    });
    {
        std::unique_lock lock(mutex);
        // The launch may start only once the write is inside its operation. Otherwise the launch
        // could get in first and the write would be refused instead of being waited for. The 30
        // seconds only bound a failing run.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return writing; }));
    }
    std::thread launching([&] {
        f.workspace->launch(trackedApplication("com.example.vault", "Vault", 90));
        const std::lock_guard lock(mutex);
        launched = true;
        changed.notify_all();
    });
    // The launch has not moved the epoch yet: it waits at the gate, so samples are still admitted.
    EXPECT_TRUE(accepts(*f.guard, at(2)));
    {
        std::unique_lock lock(mutex);
        // The launch cannot complete while the write it must wait for is still running.
        EXPECT_FALSE(changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return launched; }));
        // Lets the operation return, which frees the launch. The wait below gives up the mutex
        // meanwhile, since both the writer and the launching thread need it to go on.
        finishWrite = true;
        changed.notify_all();
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return launched; }));
    }
    writer.join();
    launching.join();
    // After the launch returned, no write of the old binding runs.
    int ran = 0;
    EXPECT_FALSE(issued->performIfValid([&] { ++ran; }));
    EXPECT_EQ(ran, 0);
    EXPECT_FALSE(accepts(*f.guard, at(3)));
}

}  // namespace protected_application_sample_guard_tests
