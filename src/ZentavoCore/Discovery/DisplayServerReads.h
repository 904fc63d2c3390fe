#pragma once

#include "Foundation/Concurrency/Actor.h"
#include "Foundation/Concurrency/ThreadPool.h"

#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <type_traits>
#include <utility>

namespace zentavo::core {

// Runs `read`, a round trip to the display server, on the shared executor and resumes the caller
// on its own executor with its value. The read is always posted, never run inline on the
// calling thread: neither the main actor (the GUI thread) nor the caller's strand waits for the
// server, so a pause or a stop still goes through while it answers.
template <typename Read>
auto readDisplayServer(Read read) -> asio::awaitable<std::invoke_result_t<Read&>> {
    auto posted = [read = std::move(read)]() mutable -> asio::awaitable<std::invoke_result_t<Read&>> {
        co_await asio::post(asio::use_awaitable);
        co_return read();
    };
    co_return co_await callOn(sharedExecutor(), std::move(posted));
}

}  // namespace zentavo::core
