#pragma once

#include "ZentavoApp/Model/AppModel.h"

#include <chrono>
#include <cstdint>

namespace zentavo::app {

// The application model's bookkeeping, for tests only (the model befriends this class).
class AppModelTestAccess {
public:
    static std::uint64_t liveOutputEpoch(const AppModel& model) { return model.sessionCommands_.liveOutputEpoch_; }
    static void setLiveOutputEpoch(AppModel& model, std::uint64_t epoch) { model.sessionCommands_.liveOutputEpoch_ = epoch; }
    static void setTerminationTimeout(AppModel& model, std::chrono::milliseconds timeout) { model.sessionCommands_.terminationTimeout_ = timeout; }
    static bool hasOverlayController(const AppModel& model) { return model.overlayController_ != nullptr; }
};

}  // namespace zentavo::app
