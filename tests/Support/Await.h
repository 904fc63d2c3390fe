#pragma once

#include "Foundation/Concurrency/DrivenLoop.h"

#include <asio/awaitable.hpp>

#include <chrono>
#include <utility>

namespace zentavo::testing {

// Runs `work` to its end on a loop of its own and returns its value (or throws its error). The
// limit is a generous safety net for a loaded machine, not a measure of speed.
template <class T>
T await(asio::awaitable<T> work, std::chrono::nanoseconds limit = std::chrono::seconds(60)) {
    DrivenLoop loop;
    return loop.runToCompletion(std::move(work), limit);
}

}  // namespace zentavo::testing
