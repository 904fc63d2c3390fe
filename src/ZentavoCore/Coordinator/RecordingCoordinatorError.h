/*
 * Declares a closed set of start failures, each built through a static factory and told apart by
 * its case. The start sequence throws them, and the catch in startOnActor turns them into the text
 * of the failed state through the message override.
 */
#pragma once

#include "Foundation/Error.h"

#include <string>

namespace zentavo::core {

// Why a session could not start. It never leaves the coordinator: its text becomes the
// message of the failed session state.
class RecordingCoordinatorError final : public Error {
public:
    enum class Case {
        invalidSourceConfiguration,
        screenPermissionRequired,
        microphonePermissionRequired,
        noDisplays,
        noInitialDisplay,
        liveOutputRequired,
    };

    // The caller supplies the finished sentence, since this one case covers many different faults
    // in the settings.
    static RecordingCoordinatorError invalidSourceConfiguration(std::string text);
    static RecordingCoordinatorError screenPermissionRequired() { return RecordingCoordinatorError(Case::screenPermissionRequired); }
    static RecordingCoordinatorError microphonePermissionRequired() {
        return RecordingCoordinatorError(Case::microphonePermissionRequired);
    }
    static RecordingCoordinatorError noDisplays() { return RecordingCoordinatorError(Case::noDisplays); }
    static RecordingCoordinatorError noInitialDisplay() { return RecordingCoordinatorError(Case::noInitialDisplay); }
    static RecordingCoordinatorError liveOutputRequired() { return RecordingCoordinatorError(Case::liveOutputRequired); }

    [[nodiscard]] Case errorCase() const { return case_; }
    [[nodiscard]] std::string message() const override;

private:
    // Private, so a case and its text are paired by the factories alone.
    explicit RecordingCoordinatorError(Case errorCase, std::string text = {}) : case_(errorCase), text_(std::move(text)) {}

    Case case_;
    // Empty for the cases whose wording is fixed in message().
    std::string text_;
};

}  // namespace zentavo::core
