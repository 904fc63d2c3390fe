#pragma once

#include "Foundation/Concurrency/ThreadPool.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace zentavo {

// A labelled serial queue: work items run one at a time, in submission order, on the
// shared pool (or the executor given).
class SerialQueue {
public:
    explicit SerialQueue(std::string label, asio::any_io_executor base = sharedExecutor());

    [[nodiscard]] const std::string& label() const noexcept { return label_; }
    [[nodiscard]] asio::any_io_executor executor() const { return strand_; }
    [[nodiscard]] bool isCurrent() const noexcept { return strand_.running_in_this_thread(); }

    // Queues `work` without waiting.
    void post(std::function<void()> work) const;

    // Runs `work` on the queue and resumes the caller on its own executor with the
    // result (or the exception).
    template <typename Function>
    auto run(Function work) const -> asio::awaitable<std::invoke_result_t<Function&>> {
        using Result = std::invoke_result_t<Function&>;
        if constexpr (std::is_void_v<Result>) {
            co_await asio::co_spawn(strand_, runVoid(std::move(work)), asio::use_awaitable);
        } else {
            auto slot = std::make_shared<std::optional<Result>>();
            co_await asio::co_spawn(strand_, runValue(std::move(work), slot), asio::use_awaitable);
            co_return std::move(**slot);
        }
    }

private:
    template <typename Function>
    static asio::awaitable<void> runVoid(Function work) {
        work();
        co_return;
    }
    template <typename Function>
    static asio::awaitable<void> runValue(Function work, std::shared_ptr<std::optional<std::invoke_result_t<Function&>>> slot) {
        slot->emplace(work());
        co_return;
    }

    std::string label_;
    asio::strand<asio::any_io_executor> strand_;
};

}  // namespace zentavo
