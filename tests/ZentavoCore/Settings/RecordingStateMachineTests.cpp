/*
 * Checks which phase changes the recording state machine accepts, what state it holds after an
 * accepted or refused step, and how a display switch finds its way back. A helper walks a new
 * machine to a starting phase by real steps, and the tests then try one more call from there.
 * Besides its current state, the machine remembers the phase to return to after a display switch,
 * and that memory outlives the switch. Machines are not shared between tests, because each
 * accepted step changes what is allowed next.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Foundation/Json/Json.h"
#include "ZentavoCore/Settings/RecordingStateMachine.h"

namespace zentavo::core {
namespace {

using P = RecordingPhase;

// Walks a fresh machine into `phase` along allowed steps only.
void drive(RecordingStateMachine& machine, P phase) {
    // The rows are indexed by the numeric value of the phase, so they must follow the order in
    // which the enumeration declares its phases. Row 4, for example, leads to switchingDisplay.
    // failed has no row, and at() throws if a new phase is added without one.
    const std::vector<std::vector<P>> paths = {
        {},
        {P::preparing},
        {P::preparing, P::recording},
        {P::preparing, P::recording, P::paused},
        {P::preparing, P::recording, P::switchingDisplay},
        {P::preparing, P::stopping},
        {P::preparing, P::stopping, P::finalizing},
        {P::preparing, P::stopping, P::finalizing, P::completed},
    };
    // A plain transition from idle to failed is refused by the table below, so this phase is
    // reached through fail(), which works from idle.
    if (phase == P::failed) {
        machine.fail("broken");
        return;
    }
    for (P step : paths.at(static_cast<std::size_t>(phase))) machine.transition(step);
    // ASSERT_EQ needs a function returning void, and on failure it leaves this helper but not the
    // calling test. It fires, for instance, if the rows and the enumeration fall out of step.
    ASSERT_EQ(machine.state().phase, phase);
}

TEST(RecordingStateMachine, AcceptsExactlyTheTransitionTable) {
    // These 25 steps are the accepted ones among 9 x 9 = 81 pairs, and the loops below expect the
    // other 56 to throw. No phase may step to itself, and idle and completed cannot go to failed
    // by a transition.
    const std::set<std::string> allowed = {
        "idle>preparing",
        "preparing>recording", "preparing>stopping", "preparing>failed",
        "recording>paused", "recording>switchingDisplay", "recording>stopping", "recording>failed",
        "paused>recording", "paused>switchingDisplay", "paused>stopping", "paused>failed",
        "switchingDisplay>recording", "switchingDisplay>paused", "switchingDisplay>stopping",
        "switchingDisplay>failed",
        "stopping>idle", "stopping>finalizing", "stopping>failed",
        "finalizing>completed", "finalizing>failed",
        "completed>idle", "completed>preparing",
        "failed>idle", "failed>preparing",
    };
    ASSERT_EQ(zentavo::allCases<P>().size(), 9u);
    for (P from : zentavo::allCases<P>()) {
        for (P to : zentavo::allCases<P>()) {
            const std::string step = std::string(zentavo::storedValue(from)) + ">" + std::string(zentavo::storedValue(to));
            SCOPED_TRACE(step);
            RecordingStateMachine fresh;
            drive(fresh, from);
            // Taken before the attempt, so that a refused step can be shown to leave phase,
            // message and path untouched.
            const RecordingState before = fresh.state();
            if (allowed.contains(step)) {
                const RecordingState after = fresh.transition(to, "note", "/tmp/out.mp4");
                EXPECT_EQ(after, RecordingState(to, "note", "/tmp/out.mp4"));
                EXPECT_EQ(fresh.state(), after);
            } else {
                try {
                    fresh.transition(to, "note");
                    ADD_FAILURE() << "accepted";
                } catch (const RecordingStateError& error) {
                    // The error carries both phases and compares by them, so a refusal that names
                    // the wrong pair fails even though the exception type is right.
                    EXPECT_EQ(error, RecordingStateError::illegalTransition(from, to));
                    EXPECT_EQ(error.message(), "Illegal recording state transition from " +
                                                   std::string(zentavo::storedValue(from)) + " to " +
                                                   std::string(zentavo::storedValue(to)) + ".");
                }
                EXPECT_EQ(fresh.state(), before);
            }
        }
    }
}

TEST(RecordingStateMachine, StartsIdleAndNamesRefusedPhasesInOrder) {
    RecordingStateMachine machine;
    EXPECT_EQ(machine.state(), RecordingState::idle());
    EXPECT_FALSE(machine.state().message.has_value());
    try {
        machine.transition(P::recording);
        FAIL();
    } catch (const RecordingStateError& error) {
        EXPECT_EQ(error.message(), "Illegal recording state transition from idle to recording.");
        // The text is also available through what(), so a handler that knows just std::exception
        // sees the same message.
        EXPECT_STREQ(error.what(), "Illegal recording state transition from idle to recording.");
    }
}

TEST(RecordingStateMachine, DisplaySwitchReturnsToThePhaseItLeft) {
    struct Case {
        P before;
        P after;
    };
    for (const Case c : {Case{P::recording, P::recording}, Case{P::paused, P::paused}}) {
        RecordingStateMachine machine;
        drive(machine, c.before);
        machine.transition(P::switchingDisplay, "switching", "/tmp/x.mp4");
        // The machine goes back to recording or paused, depending on where the switch began. The
        // expected state has no path, so "/tmp/x.mp4" from the switching step is not carried over.
        EXPECT_EQ(machine.finishDisplaySwitch("back"), RecordingState(c.after, "back"));
    }
}

TEST(RecordingStateMachine, FinishDisplaySwitchOutsideASwitchNamesTheRememberedPhase) {
    RecordingStateMachine machine;
    drive(machine, P::recording);
    try {
        machine.finishDisplaySwitch();
        FAIL();
    } catch (const RecordingStateError& error) {
        // No switch has taken place yet and the remembered phase is already recording, so the
        // error names recording as both the current and the target phase.
        EXPECT_EQ(error, RecordingStateError::illegalTransition(P::recording, P::recording));
    }

    // After a switch from paused, the remembered phase survives the switch's end.
    machine.transition(P::paused);
    machine.transition(P::switchingDisplay);
    machine.transition(P::recording);  // a direct step does not consult the remembered phase
    try {
        machine.finishDisplaySwitch();
        FAIL();
    } catch (const RecordingStateError& error) {
        // The target is paused although the machine is recording: leaving the switch by a direct
        // transition did not reset the remembered phase.
        EXPECT_EQ(error, RecordingStateError::illegalTransition(P::recording, P::paused));
    }
    EXPECT_EQ(machine.state().phase, P::recording);
}

TEST(RecordingStateMachine, ATransitionWithoutMessageClearsThePreviousOne) {
    RecordingStateMachine machine;
    machine.transition(P::preparing, "starting", "/tmp/a.mp4");
    // The expected state has neither message nor path, so both values from the preparing step are
    // gone. A caller that wants to keep them has to pass them again.
    EXPECT_EQ(machine.transition(P::recording), RecordingState(P::recording));
}

// fail() goes beyond the transition table: it also works from idle, from completed and from failed
// itself, where "disk full" replaces the "broken" set by drive().
TEST(RecordingStateMachine, FailIsAcceptedFromEveryPhase) {
    for (P from : zentavo::allCases<P>()) {
        RecordingStateMachine machine;
        drive(machine, from);
        EXPECT_EQ(machine.fail("disk full", "/tmp/a.mp4"), RecordingState(P::failed, "disk full", "/tmp/a.mp4"));
    }
}

TEST(RecordingStateMachine, PhasesReadBackFromTheirStoredValues) {
    for (P phase : zentavo::allCases<P>()) EXPECT_EQ(zentavo::fromStoredValue<P>(zentavo::storedValue(phase)), phase);
    EXPECT_EQ(zentavo::fromStoredValue<P>("Idle"), std::nullopt);
    EXPECT_EQ(zentavo::storedValue(P::switchingDisplay), "switchingDisplay");
    // Phases are written to JSON as their stored names, not as numbers, so the declaration order
    // does not affect saved text.
    EXPECT_EQ(json::encode(std::vector{P::idle, P::switchingDisplay}), R"(["idle","switchingDisplay"])");
}

}  // namespace
}  // namespace zentavo::core
