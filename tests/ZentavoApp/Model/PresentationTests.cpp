/*
 * Checks the texts and decisions behind the interface by passing plain values to presentation
 * classes, without opening a window or starting a session. Session titles, lock controls and
 * update status are built afresh for each case, so those cases don't affect one another. The main
 * window policy is the exception: one object remembers what it was told, and its steps must run in
 * the order written.
 */
#include "ZentavoApp/Model/CaptureLockControlPresentation.h"
#include "ZentavoApp/Model/SessionModePresentation.h"
#include "ZentavoApp/Shell/MainWindowPresenter.h"
#include "ZentavoApp/Updates/SoftwareUpdateController.h"

#include <gtest/gtest.h>

using namespace zentavo::app;
using namespace zentavo::core;
using P = RecordingPhase;
using M = RecordingSessionMode;

// Neither value settles the title alone: finalizing reads "Ending Share" for liveShare but "Saving
// Recording" for recordAndLiveShare.
TEST(SessionModePresentation, StatusTitlesByPhaseAndMode) {
    const std::vector<std::tuple<P, M, std::string>> cases{
        {P::idle, M::liveShare, "Ready"},
        {P::preparing, M::recordAndLiveShare, "Preparing Recording & Live Share"},
        {P::recording, M::liveShare, "Live Sharing"},
        {P::finalizing, M::liveShare, "Ending Share"},
        {P::finalizing, M::recordAndLiveShare, "Saving Recording"},
        {P::stopping, M::record, "Stopping"},
        {P::completed, M::recordAndLiveShare, "Saved \u00B7 Sharing Ended"},
        {P::failed, M::liveShare, "Live Share Failed"},
    };
    for (const auto& [phase, mode, title] : cases) EXPECT_EQ(SessionModePresentation{mode}.statusTitle(phase), title);
}

TEST(CaptureLockControlPresentation, ExistsOnlyForSupportedRunningSessions) {
    // Each of these three differs in one input from the accepted call below: the source mode, the
    // phase, then the lock state. Any one of them is enough to get no control.
    EXPECT_FALSE(CaptureLockControlPresentation::make(CaptureLockState::unlocked(), SourceMode::fixedDisplay, P::recording, "Ctrl+Shift+9"));
    EXPECT_FALSE(CaptureLockControlPresentation::make(CaptureLockState::unlocked(), SourceMode::followMouse, P::idle, "Ctrl+Shift+9"));
    EXPECT_FALSE(CaptureLockControlPresentation::make(CaptureLockState::unsupported(), SourceMode::followMouse, P::recording, "Ctrl+Shift+9"));
    const auto following = CaptureLockControlPresentation::make(CaptureLockState::unlocked(), SourceMode::followMouse, P::recording, "Ctrl+Shift+9");
    // Stops the test here if there is no control, since the next lines dereference it.
    ASSERT_TRUE(following);
    EXPECT_EQ(following->statusText, "Following pointer");
    EXPECT_EQ(following->helpText, "Lock to Current Screen (Ctrl+Shift+9)");
    TrackedApplication editor(ApplicationIdentity(std::nullopt, "Editor"), "Editor", 7, true, 1, false, false);
    // Paused still counts as running. Once locked, the help text offers to resume following
    // instead of locking, and the title is built from the application's name, "Editor", without
    // the window number 3.
    const auto window = CaptureLockControlPresentation::make(CaptureLockState::locked(CaptureLockTarget::window(editor, 3)),
                                                            SourceMode::selectedApplications, P::paused, "Ctrl+Shift+9");
    ASSERT_TRUE(window);
    EXPECT_EQ(window->statusText, "Locked: Editor window");
    EXPECT_EQ(window->overlayTitle, "Editor window");
    EXPECT_EQ(window->systemImage, "lock.fill");
    EXPECT_EQ(window->helpText, "Resume Following (Ctrl+Shift+9)");
}

TEST(SoftwareUpdateConfiguration, NamesTheFirstMissingPieceAndNeverChecks) {
    // The feed is judged before the key. A plain http address and one without a host count as no
    // feed. The fourth row passes that step despite its upper-case scheme and surrounding
    // whitespace, then stops at a key made only of blanks.
    const std::vector<std::pair<std::map<std::string, std::string>, std::string>> cases{
        {{}, "The update server is not configured yet."},
        {{{"ZentavoUpdateFeedURL", "http://example.com/feed"}}, "The update server is not configured yet."},
        {{{"ZentavoUpdateFeedURL", "https:///feed"}}, "The update server is not configured yet."},
        {{{"ZentavoUpdateFeedURL", " \n HTTPS://example.com/feed\n"}, {"ZentavoUpdatePublicEDKey", "  "}},
         "The update signing key is missing."},
        {{{"ZentavoUpdateFeedURL", "https://example.com/feed"}, {"ZentavoUpdatePublicEDKey", "key"}},
         "Zentavo checks the signed update feed automatically."},
    };
    for (const auto& [info, text] : cases) {
        SoftwareUpdateController controller(info);
        EXPECT_EQ(controller.configuration().statusText(), text);
        EXPECT_FALSE(controller.canCheckForUpdates());
    }
}

TEST(MainWindowPresentationPolicy, ShowRequestsByState) {
    using T = MainWindowPresentationTrigger;
    using A = MainWindowPresentationAction;
    MainWindowPresentationPolicy policy;
    EXPECT_EQ(policy.handle(T::launch), A::openScene);
    // Launch is answered once; a repeat asks for nothing.
    EXPECT_EQ(policy.handle(T::launch), A::none);
    // The policy goes by windowDidOpen(), not by its own earlier answer, so until that call a menu
    // request still opens the scene.
    EXPECT_EQ(policy.handle(T::menu), A::openScene);
    policy.windowDidOpen();
    EXPECT_EQ(policy.handle(T::reopen), A::raiseExisting);
    // Forgets the open window, so the next request opens a scene instead of raising one that is
    // gone.
    policy.windowDidClose();
    EXPECT_EQ(policy.handle(T::menu), A::openScene);
}
