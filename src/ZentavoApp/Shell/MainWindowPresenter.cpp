/*
 * Decides, for each request to show the main window, whether to open one, raise the one there or
 * do nothing. The policy holds the state and picks the action; the presenter carries it out and
 * reports back when a window registers or unregisters. A request moves closed to opening, and only
 * registration moves it on to open.
 */
#include "ZentavoApp/Shell/MainWindowPresenter.h"

namespace zentavo::app {

MainWindowPresentationAction MainWindowPresentationPolicy::handle(MainWindowPresentationTrigger trigger) {
    switch (state) {
    case State::closed:
        state = State::opening;
        return MainWindowPresentationAction::openScene;
    case State::opening:
        // A second launch request while opening is dropped, but reopen and menu run the opener
        // again, so the user can retry an opening that never registered a window.
        return trigger == MainWindowPresentationTrigger::launch ? MainWindowPresentationAction::none
                                                                : MainWindowPresentationAction::openScene;
    case State::open:
        return MainWindowPresentationAction::raiseExisting;
    }
    return MainWindowPresentationAction::none;
}

MainWindowPresenter& MainWindowPresenter::shared() {
    static MainWindowPresenter presenter;
    return presenter;
}

void MainWindowPresenter::show(MainWindowPresentationTrigger trigger) {
    // The guarded pointer turns null when the window is destroyed without unregistering; the state
    // then goes back to closed, so this request opens a window instead of raising nothing.
    if (policy_.state == MainWindowPresentationPolicy::State::open && !window_) policy_.windowDidClose();
    switch (policy_.handle(trigger)) {
    case MainWindowPresentationAction::openScene:
        if (sceneOpener_) {
            sceneOpener_();
        } else {
            // One flag, not a queue: a launch and then a menu request before the opener is
            // installed lead to a single opening.
            sceneOpenInvocationPending_ = true;
        }
        break;
    case MainWindowPresentationAction::raiseExisting:
        raiseExisting();
        break;
    case MainWindowPresentationAction::none:
        break;
    }
}

void MainWindowPresenter::raiseExisting() {
    if (!window_) {
        policy_.windowDidClose();
        // The state was just set to closed, so this call takes the opening branch and can't come
        // back here.
        show(MainWindowPresentationTrigger::reopen);
        return;
    }
    if (window_->isMinimized()) window_->showNormal();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void MainWindowPresenter::registerWindow(QWidget* window) {
    window_ = window;
    policy_.windowDidOpen();
    sceneOpenInvocationPending_ = false;
    window->setObjectName(QString::fromUtf8(MainWindowPresentationPolicy::windowIdentifier.data(),
                                            static_cast<qsizetype>(MainWindowPresentationPolicy::windowIdentifier.size())));
    window->show();
    window->raise();
    window->activateWindow();
}

void MainWindowPresenter::unregisterWindow(QWidget* window) {
    // A window that has been replaced may unregister late; ignoring it keeps the state of the
    // current one.
    if (window == nullptr || window != window_.data()) return;
    window_.clear();
    policy_.windowDidClose();
    sceneOpenInvocationPending_ = false;
}

void MainWindowPresenter::installWindowOpener(std::function<void()> opener) {
    sceneOpener_ = std::move(opener);
    if (policy_.state == MainWindowPresentationPolicy::State::opening && sceneOpenInvocationPending_) {
        // Cleared before the call, since the opener may register its window, or ask to show it
        // again, before it returns.
        sceneOpenInvocationPending_ = false;
        sceneOpener_();
    }
}

// X11 has no sharing flag other clients honour; the value is kept for the window, and the
// recorder's own capture leaves its windows out through its content filter.
void MainWindowPresenter::updateSharingType(WindowSharingType type) { sharingType_ = type; }

}  // namespace zentavo::app
