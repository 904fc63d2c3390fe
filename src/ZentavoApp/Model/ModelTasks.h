#pragma once

#include "Foundation/Concurrency/MainActor.h"
#include "Foundation/Concurrency/Task.h"

#include <asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace zentavo::app {

class AppModel;

// The application model's lifetime as the closures it and its command collaborators hand out
// see it: it ends when the model (and so everything it owns) is destroyed. A closure holds it
// weakly and checks it after each wait.
using ModelLifetime = std::weak_ptr<AppModel*>;

[[nodiscard]] inline bool isAlive(const ModelLifetime& lifetime) {
    const auto self = lifetime.lock();
    return self && *self != nullptr;
}

// A task handle counts while its task runs: a task may finish before its handle is stored
// (the main actor runs it inline when the command itself runs on the main actor).
[[nodiscard]] inline bool isRunning(const std::optional<Task<>>& task) { return task && !task->isFinished(); }

// The model's work runs on the main actor, where its state lives.
inline Task<> spawnOnMain(std::function<asio::awaitable<void>()> body) {
    return Task<>::spawn(std::move(body), MainActor::shared().executor());
}

}  // namespace zentavo::app
