#pragma once

#include "Foundation/Concurrency/Task.h"
#include "ZentavoCore/Capture/CapturedSample.h"

#include <asio/awaitable.hpp>

#include <functional>
#include <string>

namespace zentavo::core {

// The consumer's operations that the engine calls. Each may be called from any thread; the
// engine always calls them from tasks of their own, never under a lock or on a callback queue.
using CapturedSampleHandler = std::function<asio::awaitable<void>(CapturedSample sample)>;
using CaptureSignalHandler = std::function<asio::awaitable<void>()>;
using CaptureMessageHandler = std::function<asio::awaitable<void>(std::string message)>;

// Starts `body` as a new task on `executor`. The body never begins on the starting thread:
// a task started from a pool thread would otherwise run its first steps at once, inside the
// caller's callback queue or under the caller's lock.
Task<void> startTask(std::function<asio::awaitable<void>()> body, asio::any_io_executor executor = sharedExecutor());

// Starts a task that calls `handler` with `message` (nothing when the handler is empty).
void notifyInNewTask(const CaptureMessageHandler& handler, std::string message);

}  // namespace zentavo::core
