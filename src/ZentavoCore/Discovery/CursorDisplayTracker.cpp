/*
 * Turns display and pointer readings into a decision about which display to follow. The public
 * operations go through call(), which puts their work on the tracker. A Reading is gathered first,
 * and only then does decide() consult the debouncer, which is the one piece of state that changes
 * between calls. Because that state carries over, the timestamps given to successive evaluations
 * have to come from the same clock.
 */
#include "ZentavoCore/Discovery/CursorDisplayTracker.h"

#include "ZentavoCore/Discovery/DisplayServerReads.h"

#include <algorithm>

namespace zentavo::core {

CursorDisplayTracker::CursorDisplayTracker(std::shared_ptr<DisplayProviding> displayProvider,
                                           std::shared_ptr<CursorPositionProviding> cursorProvider,
                                           double stabilizationDelay, DisplayGeometryMapper mapper)
    : displayProvider_(std::move(displayProvider)), cursorProvider_(std::move(cursorProvider)), mapper_(mapper),
      debouncer_(stabilizationDelay) {}

asio::awaitable<void> CursorDisplayTracker::reset() {
    return call([this] { debouncer_.reset(); });
}

asio::awaitable<CursorDisplayTracker::Reading> CursorDisplayTracker::read(std::optional<std::uint32_t> preferring) {
    // Both are round trips to the display server, made off the main actor (the GUI thread) and
    // off the tracker's strand. The awaitables are named locals rather than temporaries of the
    // co_await expression, which GCC 12 mishandles.
    Reading reading;
    // The lambda holds its own shared pointer, so the provider stays alive on the other thread
    // without going through the tracker.
    auto displaysRead = readDisplayServer([provider = displayProvider_] { return provider->displays(); });
    reading.displays = co_await std::move(displaysRead);
    // The pointer is read after the displays have come back, so the two values are close in time
    // but not one atomic snapshot.
    auto pointerRead = readDisplayServer([cursor = cursorProvider_] { return cursor->positionWithBottomLeftOrigin(); });
    const Point pointer = co_await std::move(pointerRead);
    reading.pointerDisplay = mapper_.display(pointer, reading.displays, preferring);
    co_return reading;
}

asio::awaitable<std::optional<DisplayDescriptor>> CursorDisplayTracker::displayAtCursor(std::optional<std::uint32_t> preferring) {
    return call([this, preferring]() -> asio::awaitable<std::optional<DisplayDescriptor>> {
        Reading reading = co_await read(preferring);
        co_return reading.pointerDisplay;
    });
}

asio::awaitable<std::optional<DisplayDescriptor>> CursorDisplayTracker::evaluateSwitch(std::optional<std::uint32_t> activeDisplayID,
                                                                                       double timestamp) {
    return call([this, activeDisplayID, timestamp]() -> asio::awaitable<std::optional<DisplayDescriptor>> {
        const Reading reading = co_await read(activeDisplayID);
        // decide() is an ordinary function with no suspension point, so the check and the update
        // of the debounce state cannot be split by another evaluation.
        co_return decide(reading, activeDisplayID, timestamp);
    });
}

asio::awaitable<std::optional<DisplayDescriptor>> CursorDisplayTracker::evaluateSwitch(std::optional<std::uint32_t> activeDisplayID,
                                                                                       double timestamp,
                                                                                       std::vector<DisplayDescriptor> displays,
                                                                                       Point pointer) {
    return call([this, activeDisplayID, timestamp, displays = std::move(displays), pointer]() {
        Reading reading;
        // The lambda is not mutable, so its captured list is const and this is a copy.
        reading.displays = displays;
        reading.pointerDisplay = mapper_.display(pointer, reading.displays, activeDisplayID);
        return decide(reading, activeDisplayID, timestamp);
    });
}

std::optional<DisplayDescriptor> CursorDisplayTracker::decide(const Reading& reading, std::optional<std::uint32_t> activeDisplayID,
                                                              double timestamp) {
    const auto& displays = reading.displays;
    const auto withID = [&](std::uint32_t id) -> std::optional<DisplayDescriptor> {
        const auto it = std::find_if(displays.begin(), displays.end(), [id](const DisplayDescriptor& d) { return d.id == id; });
        if (it == displays.end()) return std::nullopt;
        return *it;
    };
    // Without an active display this branch is skipped, and the debouncer handles the pointer's
    // display like any other candidate.
    if (activeDisplayID && !withID(*activeDisplayID)) {
        // A candidate timed while the vanished display was active must not count towards the next
        // switch.
        debouncer_.reset();
        if (reading.pointerDisplay) return reading.pointerDisplay;
        const auto main = std::find_if(displays.begin(), displays.end(), [](const DisplayDescriptor& d) { return d.isMain; });
        if (main != displays.end()) return *main;
        if (!displays.empty()) return displays.front();
        // Reached only when the display list is empty and the pointer is on no display, so there
        // is nothing to switch to.
        return std::nullopt;
    }
    const std::optional<std::uint32_t> pointerID =
        reading.pointerDisplay ? std::optional<std::uint32_t>(reading.pointerDisplay->id) : std::nullopt;
    // With a delay of 0.5, display 1 active and the pointer on display 2, times 10.0 and 10.3 give
    // nothing and 10.5 gives 2. An empty pointerID clears the wait, so leaving all displays starts
    // the timing over.
    const auto target = debouncer_.observe(pointerID, activeDisplayID, timestamp);
    if (!target) return std::nullopt;
    // The debouncer deals only in numbers, so the full descriptor is looked up in the same reading
    // that produced the number.
    return withID(*target);
}

}  // namespace zentavo::core
