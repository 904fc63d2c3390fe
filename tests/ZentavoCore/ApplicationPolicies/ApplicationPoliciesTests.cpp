/*
 * Pins down the rules that turn recording phases, permission states and capture content into what
 * the user may do or see. Most tests are tables: each row gives the inputs and the expected
 * result, and a loop feeds the rows to the policy one by one. The policies are called directly
 * with plain values, so no session, window or system permission is involved. Rows that differ in a
 * single input show which condition takes precedence.
 */
#include "ZentavoCore/ApplicationPolicies/CaptureLockPresentationPolicy.h"
#include "ZentavoCore/ApplicationPolicies/FirstRunState.h"
#include "ZentavoCore/ApplicationPolicies/OverlayVisibilityPolicy.h"
#include "ZentavoCore/ApplicationPolicies/PermissionPresentation.h"
#include "ZentavoCore/ApplicationPolicies/RecordingControlAvailability.h"

#include <gtest/gtest.h>

using namespace zentavo::core;
using P = RecordingPhase;
using S = PermissionStatus;

TEST(RecordingControlAvailability, ControlsByPhase) {
    // Each row is a phase, a pending flag and the four expected controls, which line up with
    // start, pause, resume and stop. Recording sets the second and fourth; paused sets the third
    // and fourth, but with the flag set only the fourth remains. Completed and failed give the
    // same controls as idle.
    const std::vector<std::tuple<P, bool, RecordingControlAvailability>> cases{
        {P::idle, false, {true, false, false, false}},      {P::completed, false, {true, false, false, false}},
        {P::failed, false, {true, false, false, false}},    {P::preparing, false, {false, false, false, true}},
        {P::switchingDisplay, false, {false, false, false, true}}, {P::recording, false, {false, true, false, true}},
        {P::paused, false, {false, false, true, true}},     {P::paused, true, {false, false, false, true}},
        {P::stopping, false, {false, false, false, false}}, {P::finalizing, false, {false, false, false, false}},
    };
    for (const auto& [phase, pending, expected] : cases) {
        // The message prints the phase number directly followed by 0 or 1 for the pending flag.
        EXPECT_EQ(RecordingControlAvailability(phase, pending), expected) << static_cast<int>(phase) << pending;
    }
}

TEST(PermissionPresentation, FirstMatchingRowDecides) {
    using A = PermissionPresentationAction;
    using K = PermissionKind;
    struct Case {
        K kind;
        S status;
        bool attempted;
        bool restart;
        std::string statusText;
        std::string guidance;
        A action;
    };
    // Granted wins over a needed restart, as the first row shows. A denied screen permission leads
    // to a request if none was attempted and to the settings if one was, while a denied microphone
    // leads to the settings even without an attempt. Restricted and unavailable share a status
    // text and offer no action.
    const std::vector<Case> cases{
        {K::screenRecording, S::granted, false, true, "Granted", "Zentavo can record the screen and system audio.", A::openSystemSettings},
        {K::microphone, S::granted, false, false, "Granted", "Zentavo can record the selected microphone.", A::openSystemSettings},
        {K::screenRecording, S::denied, true, true, "Needs Restart",
         "Quit Zentavo, then reopen it to use the newly granted Screen Recording access.", A::restartApplication},
        {K::microphone, S::denied, false, false, "Denied", "Microphone access was not granted. Enable it in Settings.", A::openSystemSettings},
        {K::screenRecording, S::denied, false, false, "Not Granted", "Request Screen Recording access to begin recording.", A::requestPermission},
        {K::screenRecording, S::denied, true, false, "Denied", "Screen Recording access was not granted. Enable it in Settings.", A::openSystemSettings},
        {K::microphone, S::notDetermined, true, false, "Awaiting Decision", "Complete the system permission prompt, then recheck access.", A::recheck},
        {K::microphone, S::notDetermined, false, false, "Not Requested", "The system has not asked for Microphone access yet.", A::requestPermission},
        {K::screenRecording, S::restricted, false, false, "Unavailable", "Screen Recording access is unavailable because of system restrictions.", A::none},
        {K::microphone, S::unknown, false, false, "Unknown", "Zentavo could not determine the current Microphone permission state.", A::recheck},
        {K::microphone, S::unavailable, false, false, "Unavailable", "Microphone access is not available on this computer.", A::none},
    };
    for (const auto& c : cases) {
        const PermissionPresentation p(c.kind, c.status, c.attempted, c.restart);
        // The guidance names the failing row, because status texts such as "Denied" occur in more
        // than one.
        EXPECT_EQ(p.statusText, c.statusText) << c.guidance;
        EXPECT_EQ(p.guidance, c.guidance);
        EXPECT_EQ(p.action, c.action) << c.guidance;
    }
    EXPECT_EQ(title(A::restartApplication), "Quit Zentavo");
    // An action of none has no title, so callers must handle an empty result.
    EXPECT_EQ(title(A::none), std::nullopt);
}

TEST(FirstRunAutomaticPermissionPolicy, AsksForEachPermissionOnceThenWaits) {
    using F = FirstRunAutomaticAction;
    const FirstRunAutomaticPermissionPolicy policy;
    struct Case {
        FirstRunState state;
        bool screenAttempted, micAttempted, restart;
        F expected;
    };
    // The state holds the completed flag, the screen status, the microphone status and whether the
    // microphone is required. The second row has both permissions granted but still waits, because
    // a restart is needed. The fifth completes with a denied microphone, since it is not required.
    // The sixth and seventh differ only in the microphone attempt, which turns a request into
    // waiting. The last never asks, because the microphone is already denied.
    const std::vector<Case> cases{
        {FirstRunState(true, S::denied, S::denied, true), false, false, false, F::waitForUser},
        {FirstRunState(false, S::granted, S::granted, true), false, false, true, F::waitForUser},
        {FirstRunState(false, S::denied, S::denied, false), true, false, false, F::waitForUser},
        {FirstRunState(false, S::unknown, S::denied, false), false, false, false, F::requestScreenRecording},
        {FirstRunState(false, S::granted, S::denied, false), true, false, false, F::complete},
        {FirstRunState(false, S::granted, S::notDetermined, true), true, false, false, F::requestMicrophone},
        {FirstRunState(false, S::granted, S::notDetermined, true), true, true, false, F::waitForUser},
        {FirstRunState(false, S::granted, S::denied, true), true, false, false, F::waitForUser},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        // The row index is the message, as the states have no short text of their own.
        EXPECT_EQ(policy.nextAction(c.state, c.screenAttempted, c.micAttempted, c.restart), c.expected) << i;
    }
    FirstRunState required(false, S::granted, S::denied, true);
    // complete() refuses while a required permission is missing and leaves the state not
    // completed. After the status changes, the same call succeeds.
    EXPECT_FALSE(required.complete());
    EXPECT_FALSE(required.isCompleted());
    EXPECT_EQ(required.nextRequiredPermission(), PermissionKind::microphone);
    required.microphone = S::granted;
    EXPECT_TRUE(required.complete());
    EXPECT_EQ(required.nextRequiredPermission(), std::nullopt);
    required.reset();
    EXPECT_TRUE(required.shouldPresent());
    // reset() brings the first run back but keeps the permission statuses already read.
    EXPECT_EQ(required.microphone, S::granted);
}

TEST(CaptureLockPresentationPolicy, LockingNeedsPermittedContentReleasingNever) {
    const auto display = ActiveCaptureContentState::capturingDisplay(DisplayIdentity("a", 1));
    const auto privacy = ActiveCaptureContentState::privacyScreen(PrivacyReason::excludedApplication);
    const auto application = ActiveCaptureContentState::capturingApplication(ApplicationIdentity(std::nullopt, "App"), std::nullopt);
    const auto unlocked = CaptureLockState::unlocked();
    const auto locked = CaptureLockState::locked(CaptureLockTarget::display(DisplayDescriptor()));
    EXPECT_TRUE(CaptureLockPresentationPolicy::canToggle(SourceMode::followMouse, P::recording, unlocked, display));
    EXPECT_FALSE(CaptureLockPresentationPolicy::canToggle(SourceMode::followMouse, P::recording, unlocked, privacy));
    // A locked capture can be released while the privacy screen shows; the same content refuses a
    // new lock in the line above.
    EXPECT_TRUE(CaptureLockPresentationPolicy::canToggle(SourceMode::followMouse, P::paused, locked, privacy));
    EXPECT_FALSE(CaptureLockPresentationPolicy::canToggle(SourceMode::followMouse, P::recording, unlocked, std::nullopt));
    EXPECT_TRUE(CaptureLockPresentationPolicy::canToggle(SourceMode::selectedApplications, P::recording, unlocked, application));
    // Selecting applications permits locking on an application only, so the display that served
    // followMouse is refused.
    EXPECT_FALSE(CaptureLockPresentationPolicy::canToggle(SourceMode::selectedApplications, P::recording, unlocked, display));
    // These two refuse even though the state is locked: one because of the source mode, the other
    // because of the phase.
    EXPECT_FALSE(CaptureLockPresentationPolicy::canToggle(SourceMode::fixedDisplay, P::recording, locked, display));
    EXPECT_FALSE(CaptureLockPresentationPolicy::canToggle(SourceMode::followMouse, P::switchingDisplay, locked, display));
    for (const P phase : {P::recording, P::paused, P::switchingDisplay, P::stopping, P::finalizing}) {
        EXPECT_TRUE(OverlayVisibilityPolicy::shouldShow(phase));
        // Showing the lock and being able to toggle it are separate: switchingDisplay presents it
        // here but refuses the toggle above.
        EXPECT_TRUE(CaptureLockPresentationPolicy::shouldPresent(SourceMode::selectedApplicationsAndDisplays, phase));
        EXPECT_FALSE(CaptureLockPresentationPolicy::shouldPresent(SourceMode::selectedWindow, phase));
    }
    // Preparing counts as not yet visible, although a session is already starting.
    for (const P phase : {P::idle, P::preparing, P::completed, P::failed}) EXPECT_FALSE(OverlayVisibilityPolicy::shouldShow(phase));
}
