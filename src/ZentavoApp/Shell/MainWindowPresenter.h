#pragma once

#include "ZentavoApp/Model/WindowSharingType.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <string_view>

namespace zentavo::app {

enum class MainWindowPresentationTrigger { launch, reopen, menu };
enum class MainWindowPresentationAction { openScene, raiseExisting, none };

// Whether the main window is closed, being opened or open, and what a show request does.
struct MainWindowPresentationPolicy {
    enum class State { closed, opening, open };
    static constexpr std::string_view windowIdentifier = "zentavo-main-window";

    State state = State::closed;

    MainWindowPresentationAction handle(MainWindowPresentationTrigger trigger);
    void windowDidOpen() { state = State::open; }
    void windowDidClose() { state = State::closed; }
    friend bool operator==(const MainWindowPresentationPolicy&, const MainWindowPresentationPolicy&) = default;
};

// Joins the requests to show the main window (launch, reopen, the menu) with the window:
// the opener builds and shows it, the window registers itself, and a request that arrives
// before any opener exists is carried out when one is installed.
class MainWindowPresenter {
public:
    static MainWindowPresenter& shared();

    void show(MainWindowPresentationTrigger trigger);
    void registerWindow(QWidget* window);
    void unregisterWindow(QWidget* window);
    void installWindowOpener(std::function<void()> opener);
    void updateSharingType(WindowSharingType type);

    [[nodiscard]] const MainWindowPresentationPolicy& policy() const { return policy_; }
    [[nodiscard]] WindowSharingType sharingType() const { return sharingType_; }
    [[nodiscard]] QWidget* window() const { return window_.data(); }
    [[nodiscard]] bool sceneOpenInvocationPending() const { return sceneOpenInvocationPending_; }

private:
    void raiseExisting();

    MainWindowPresentationPolicy policy_;
    QPointer<QWidget> window_;
    std::function<void()> sceneOpener_;
    bool sceneOpenInvocationPending_ = false;
    WindowSharingType sharingType_ = WindowSharingType::readOnly;
};

}  // namespace zentavo::app
