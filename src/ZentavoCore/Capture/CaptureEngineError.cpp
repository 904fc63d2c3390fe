#include "ZentavoCore/Capture/CaptureEngineError.h"

#include "Foundation/Overloaded.h"

namespace zentavo::core {

std::string CaptureEngineError::errorDescription() const {
    return std::visit(
        Overloaded{
            [](const DisplayUnavailable& e) {
                return "Display " + std::to_string(e.displayID) + " is no longer available to the screen capture.";
            },
            [](const DisplayIdentityChanged& e) {
                return "Display " + std::to_string(e.displayID) +
                       " now identifies different hardware; capture was blocked to preserve the display allowlist.";
            },
            [](const StableDisplayIdentityUnavailable& e) {
                return "Display " + std::to_string(e.displayID) +
                       " has no stable hardware identity; capture was blocked rather than trusting its reusable "
                       "numeric ID.";
            },
            [](const WindowUnavailable& e) {
                return "Window " + std::to_string(e.windowID) + " is no longer available to the screen capture.";
            },
            [](const FilterUpdateFailed& e) { return "Could not update the capture filter: " + e.message; },
            [](const ApplicationUnavailable&) {
                return std::string("The selected application is no longer available to the screen capture.");
            },
            [](const InvalidFilterRecipe&) { return std::string("The requested capture filter is invalid."); },
            [](const StreamNotRunning&) { return std::string("The screen capture stream is not running."); },
            [](const UnsupportedOutput&) {
                return std::string("The screen capture returned an unsupported media output.");
            },
            [](const TransitionDiscarded&) {
                return std::string("A newer capture transition superseded this filter update.");
            },
            [](const ProtectedApplicationBindingIncomplete&) {
                return std::string("A protected application changed before the exclusion filter was fully bound.");
            },
        },
        case_);
}

std::string errorDescription(const std::exception_ptr& error) {
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const Error& e) {
        return e.message();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "The operation couldn’t be completed.";
}

}  // namespace zentavo::core
