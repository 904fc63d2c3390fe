#pragma once

#include "Foundation/Concurrency/DrivenLoop.h"

#include <asio/awaitable.hpp>

#include <utility>

namespace zentavo::testing {

// Runs `work` to its end on a loop of its own and returns its value (or throws its error).
template <class T>
T await(asio::awaitable<T> work) {
    DrivenLoop loop;
    return loop.runToCompletion(std::move(work));
}

}  // namespace zentavo::testing
