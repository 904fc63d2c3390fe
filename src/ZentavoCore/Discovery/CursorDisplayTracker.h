#pragma once

#include "Foundation/Concurrency/Actor.h"
#include "ZentavoCore/Discovery/CursorPositionProviding.h"
#include "ZentavoCore/Selection/DisplayGeometryMapper.h"
#include "ZentavoCore/Discovery/DisplayProviding.h"
#include "ZentavoCore/Discovery/DisplaySwitchDebouncer.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>

namespace zentavo::core {

// Which display the pointer is on, and when the captured display should follow it. One per
// recording session in the follow-mouse mode. An actor: the debounce state is touched by one
// operation at a time, after both reads of an evaluation (made off the main actor) have come back.
class CursorDisplayTracker : public Actor {
public:
    // The delay is in seconds; negative or NaN becomes 0.
    CursorDisplayTracker(std::shared_ptr<DisplayProviding> displayProvider,
                         std::shared_ptr<CursorPositionProviding> cursorProvider, double stabilizationDelay,
                         DisplayGeometryMapper mapper = {});

    asio::awaitable<void> reset();

    // The display under the pointer now; the debouncer is not touched.
    asio::awaitable<std::optional<DisplayDescriptor>> displayAtCursor(std::optional<std::uint32_t> preferring);

    // The display to switch the capture to, if any. When the captured display is gone, its
    // replacement is named at once: the pointer's display, else the main one, else the first.
    asio::awaitable<std::optional<DisplayDescriptor>> evaluateSwitch(std::optional<std::uint32_t> activeDisplayID,
                                                                     double timestamp);
    // The same from the displays and the pointer the caller has just read: a poll that needs
    // them for its own checks as well makes each round trip to the display server once.
    asio::awaitable<std::optional<DisplayDescriptor>> evaluateSwitch(std::optional<std::uint32_t> activeDisplayID,
                                                                     double timestamp, std::vector<DisplayDescriptor> displays,
                                                                     Point pointer);

private:
    struct Reading {
        std::vector<DisplayDescriptor> displays;
        std::optional<DisplayDescriptor> pointerDisplay;
    };
    // Runs on the tracker: two reads on the shared executor, then the mapper.
    asio::awaitable<Reading> read(std::optional<std::uint32_t> preferring);
    // Runs on the tracker.
    std::optional<DisplayDescriptor> decide(const Reading& reading, std::optional<std::uint32_t> activeDisplayID,
                                            double timestamp);

    std::shared_ptr<DisplayProviding> displayProvider_;
    std::shared_ptr<CursorPositionProviding> cursorProvider_;
    DisplayGeometryMapper mapper_;
    DisplaySwitchDebouncer debouncer_;
};

}  // namespace zentavo::core
